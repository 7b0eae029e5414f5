#pragma once

#include <vector>

namespace trailscope {

// A point in full-resolution pixels.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// Ordered: searches that meet equal distances keep the earlier point.
using PointList = std::vector<Point>;

}  // namespace trailscope
