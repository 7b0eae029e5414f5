#pragma once

#include <opencv2/core.hpp>

#include "track/point_list.h"

namespace trailscope {

// One 4-connected foreground component of the current frame; lives for one step.
struct Blob {
  double area = 0.0;  // pixels filled, at quarter resolution
  cv::Rect rect;      // bounding rectangle, quarter-resolution pixels
  cv::Point centre;   // centre of rect, quarter-resolution pixels
  PointList points;   // the foreground pixels, full-resolution (top-left of each 4x4 block)
  bool matched = false;
};

}  // namespace trailscope
