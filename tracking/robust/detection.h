#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace trailscope {

// One candidate animal, or a group of touching ones, with its foreground pixels at full
// resolution (pixel centres at integer coordinates).
struct Detection {
  std::vector<cv::Point> pixels;
  cv::Point2d centroid;  // mean of the pixels
  cv::Rect box;          // bounding rectangle of the pixels
  // How dark the body is: the grey of its darker half over the background's under it, times
  // 255 (255: as light as the floor), with the scene's overall brightness taken out so that a
  // flickering light does not change it. 0 when unknown (a core cut out of a group).
  double grey = 0.0;

  double area() const { return static_cast<double>(pixels.size()); }
  // Sets centroid and box from the pixels.
  void summarise();
};

}  // namespace trailscope
