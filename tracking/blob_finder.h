#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "tracking/blob.h"
#include "tracking/tracker.h"

namespace trailscope {

// Foreground and blob extraction (stages 1 and 2) with working pictures of its own, so that they
// can run for the next frame on another thread while the tracker associates the current one.
// It uses the tracker's background and its thresholds as they were when it was made; it only
// reads what never changes after the tracker's construction.
class BlobFinder {
 public:
  explicit BlobFinder(const Tracker& tracker);

  // The blobs of one frame, exactly as processFrame would find them; throws Error like it for a
  // frame that does not match the background.
  void find(const cv::Mat& frame, int frameNumber, std::vector<Blob>& blobs);

 private:
  const Tracker& tracker_;
  double threshold_;
  int birthAreaThreshold_;
  cv::Mat diff_, gray_, small_, label_;
  std::vector<cv::Point> fillStack_;
};

}  // namespace trailscope
