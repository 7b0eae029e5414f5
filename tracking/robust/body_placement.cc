#include "tracking/robust/body_placement.h"

#include <cmath>

namespace trailscope {

namespace {

cv::Point2d placeOne(const std::vector<cv::Point>& pixels, const BodyPlacement& start,
                     double along, double across, int rounds) {
  const double c = std::cos(start.axis), s = std::sin(start.axis);
  const double ia = 1.0 / (along * along), ib = 1.0 / (across * across);
  cv::Point2d centre = start.centre;
  for (int round = 0; round < rounds; ++round) {
    cv::Point2d sum(0.0, 0.0);
    int count = 0;
    for (const cv::Point& p : pixels) {
      const double dx = p.x - centre.x, dy = p.y - centre.y;
      const double u = dx * c + dy * s;
      const double v = -dx * s + dy * c;
      if (u * u * ia + v * v * ib > 1.0) continue;
      sum += cv::Point2d(p.x, p.y);
      ++count;
    }
    // Too few pixels under the body to say more: it stays where it is.
    if (count < 8) break;
    const cv::Point2d next = sum / count;
    const bool settled = std::abs(next.x - centre.x) + std::abs(next.y - centre.y) < 0.05;
    centre = next;
    if (settled) break;
  }
  return centre;
}

}  // namespace

void placeInBlob(const std::vector<cv::Point>& pixels, std::vector<BodyPlacement>& bodies,
                 double along, double across, int rounds) {
  // Each from where its share put it, on the pixels as they were: the order does not matter.
  std::vector<cv::Point2d> placed;
  placed.reserve(bodies.size());
  for (const BodyPlacement& b : bodies) placed.push_back(placeOne(pixels, b, along, across, rounds));
  for (size_t i = 0; i < bodies.size(); ++i) bodies[i].centre = placed[i];
}

}  // namespace trailscope
