#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "tracking/detection.h"

namespace trailscope {

// The robust method's blob search: the foreground as the classic method makes it, without the
// pixels outside the arena; its quarter-size 4-connected components larger than the birth area;
// and for each the full-resolution foreground pixels of its quarter cells. Working pictures are
// its own, so it can run for the next frame on another thread.
class DetectionFinder {
 public:
  // background: 8-bit BGR; arena: 0/255 of the same size (arenaMask), or empty for none;
  // threshold: 0 to 254; birthArea: a component needs more quarter-size pixels than this.
  DetectionFinder(const cv::Mat& background, const cv::Mat& arena, double threshold,
                  int birthArea);

  // The detections of one frame (8-bit BGR, the background's size) into `out`, replacing its
  // content; the pixel lists of `out` are reused. Throws Error naming the frame when it does not
  // match the background.
  void find(const cv::Mat& frame, int frameNumber, std::vector<Detection>& out);

  // The full-resolution foreground of the latest frame (0/255).
  const cv::Mat& foreground() const { return gray_; }

 private:
  cv::Mat background_, arena_;
  double threshold_;
  int birthArea_;
  cv::Mat diff_, gray_, small_, label_, components_, stats_, centroids_;
  std::vector<int> slotOf_;
};

}  // namespace trailscope
