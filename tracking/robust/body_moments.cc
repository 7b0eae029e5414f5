/*
 * Reduces a pixel set to centre, axis, spreads and skew in three passes, since offsets need the
 * finished centre and projections the finished axis.
 */
#include "tracking/robust/body_moments.h"

#include <cmath>

namespace trailscope {

BodyMoments bodyMoments(const std::vector<cv::Point>& pixels) {
  BodyMoments m;
  m.count = static_cast<int>(pixels.size());
  // An empty set keeps the zero defaults, avoiding a division by n = 0.
  if (pixels.empty()) return m;
  const double n = static_cast<double>(pixels.size());
  double sx = 0.0, sy = 0.0;
  for (const cv::Point& p : pixels) {
    sx += p.x;
    sy += p.y;
  }
  m.centre = {sx / n, sy / n};
  double xx = 0.0, yy = 0.0, xy = 0.0;
  for (const cv::Point& p : pixels) {
    const double dx = p.x - m.centre.x, dy = p.y - m.centre.y;
    xx += dx * dx;
    yy += dy * dy;
    xy += dx * dy;
  }
  m.axis = longAxis(xx, yy, xy, n);
  const double c = std::cos(m.axis), s = std::sin(m.axis);
  double m2 = 0.0, m3 = 0.0, across = 0.0;
  for (const cv::Point& p : pixels) {
    const double dx = p.x - m.centre.x, dy = p.y - m.centre.y;
    const double u = dx * c + dy * s;
    const double v = -dx * s + dy * c;
    m2 += u * u;
    m3 += u * u * u;
    across += v * v;
  }
  m2 /= n;
  m3 /= n;
  m.spreadAlong = std::sqrt(m2);
  m.spreadAcross = std::sqrt(across / n);
  // A single pixel has m2 = 0, so its skew is set to 0 instead of 0/0.
  m.skew = m2 > 0.0 ? m3 / (m2 * m.spreadAlong) : 0.0;
  return m;
}

double longAxis(double xx, double yy, double xy, double n) {
  xx /= n;
  yy /= n;
  xy /= n;
  // Pixels on the diagonal dx = dy give atan2(2xy, 0) = pi/2, halved to pi/4.
  return 0.5 * std::atan2(2.0 * xy, xx - yy);
}

}  // namespace trailscope
