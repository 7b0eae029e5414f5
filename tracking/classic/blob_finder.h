#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "tracking/classic/blob.h"
#include "tracking/foreground.h"
#include "tracking/method.h"
#include "tracking/tracker_options.h"
#include "tracking/tracker_setup.h"

namespace trailscope {

// The classic method's findings: the blobs of one frame.
struct BlobFindings : Findings {
  std::vector<Blob> blobs;
  size_t count() const override { return blobs.size(); }
};

// Foreground and blob extraction (stages 1 and 2) with working pictures of its own. It reads only
// the shared, immutable setup and its own copy of the threshold and birth area, so a pipeline can
// run one for the next frame on another thread while the tracker associates the current one.
class BlobFinder : public FrameSearch {
 public:
  // `options` must be resolved (TrackerOptions::resolvedFor): its birth area is used as it is.
  BlobFinder(std::shared_ptr<const TrackerSetup> setup, const TrackerOptions& options);

  // The blobs of one frame, appended to `blobs` in the row-major order of their first pixel;
  // throws Error for a frame that does not match the background.
  void find(const cv::Mat& frame, int frameNumber, std::vector<Blob>& blobs);

  std::unique_ptr<Findings> makeFindings() const override;
  void find(const cv::Mat& frame, int frameNumber, Findings& out) override;

  // The working pictures of the latest frame: the foreground at full size (0/255), the quarter
  // picture the blobs were found in, and that picture after the blob search erased it.
  const cv::Mat& foreground() const override { return gray_; }
  const cv::Mat& quarter() const override { return small_; }
  const cv::Mat& erased() const override { return label_; }

 private:
  std::shared_ptr<const TrackerSetup> setup_;
  int threshold_;
  int birthArea_;
  cv::Mat arena_;  // empty unless the mask is applied
  ForegroundWork work_;
  cv::Mat gray_, small_, label_;
  std::vector<cv::Point> fillStack_;  // reused by the flood fill of every frame
};

}  // namespace trailscope
