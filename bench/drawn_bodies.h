// Blobs of touching animals drawn as filled ellipses, for the benchmarks of the robust method's
// blob steps.
#pragma once

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <vector>

namespace trailscope::bench {

// The pixels of a filled ellipse: centre, semi-axes, axis direction (radians).
inline std::vector<cv::Point> ellipsePixels(cv::Point2d centre, double a, double b, double axis) {
  std::vector<cv::Point> pixels;
  const double c = std::cos(axis), s = std::sin(axis);
  const int r = static_cast<int>(std::ceil(std::max(a, b)));
  for (int y = static_cast<int>(centre.y) - r - 1; y <= static_cast<int>(centre.y) + r + 1; ++y) {
    for (int x = static_cast<int>(centre.x) - r - 1; x <= static_cast<int>(centre.x) + r + 1; ++x) {
      const double dx = x - centre.x, dy = y - centre.y;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      if (u * u / (a * a) + v * v / (b * b) <= 1.0) pixels.emplace_back(x, y);
    }
  }
  return pixels;
}

// Overlapping bodies' pixels as one blob: each pixel once, in row order (as detections hold them).
inline void toRowOrder(std::vector<cv::Point>& pixels) {
  std::sort(pixels.begin(), pixels.end(), [](const cv::Point& p, const cv::Point& q) {
    return p.y != q.y ? p.y < q.y : p.x < q.x;
  });
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
}

}  // namespace trailscope::bench
