#include "tracking/robust/body_placement.h"

#include <algorithm>
#include <cmath>

namespace trailscope {

namespace {

// The blob's pixels an ellipse centred at `centre` can cover, in the order of the blob's pixels:
// with the rows known, only those of the rows within the ellipse's reach and, in each, those
// within its reach in x (one pixel of margin either way, so that no pixel the test in placeOne
// would take is left out by rounding); otherwise, or about a centre that is not a number (which
// the test compares with nothing), all of them.
template <typename Visit>
void forPixelsNear(const Detection& blob, cv::Point2d centre, cv::Point2d reach, Visit visit) {
  if (blob.rowStart.empty() || !std::isfinite(centre.x) || !std::isfinite(centre.y)) {
    for (const cv::Point& p : blob.pixels) visit(p);
    return;
  }
  const int first = std::max(blob.box.y, static_cast<int>(std::floor(centre.y - reach.y)) - 1);
  const int last = std::min(blob.box.y + blob.box.height - 1,
                            static_cast<int>(std::ceil(centre.y + reach.y)) + 1);
  const double left = centre.x - reach.x - 1.0, right = centre.x + reach.x + 1.0;
  for (int y = first; y <= last; ++y) {
    const auto end = blob.pixels.begin() + blob.rowStart[y - blob.box.y + 1];
    auto p = std::lower_bound(blob.pixels.begin() + blob.rowStart[y - blob.box.y], end, left,
                              [](const cv::Point& q, double x) { return q.x < x; });
    for (; p != end && p->x <= right; ++p) visit(*p);
  }
}

cv::Point2d placeOne(const Detection& blob, const BodyPlacement& start, double along,
                     double across, int rounds) {
  const double c = std::cos(start.axis), s = std::sin(start.axis);
  const double ia = 1.0 / (along * along), ib = 1.0 / (across * across);
  // Half the width and half the height of the ellipse's bounding box.
  const cv::Point2d reach(std::sqrt(along * along * c * c + across * across * s * s),
                          std::sqrt(along * along * s * s + across * across * c * c));
  cv::Point2d centre = start.centre;
  for (int round = 0; round < rounds; ++round) {
    cv::Point2d sum(0.0, 0.0);
    int count = 0;
    forPixelsNear(blob, centre, reach, [&](const cv::Point& p) {
      const double dx = p.x - centre.x, dy = p.y - centre.y;
      const double u = dx * c + dy * s;
      const double v = -dx * s + dy * c;
      if (u * u * ia + v * v * ib > 1.0) return;
      sum += cv::Point2d(p.x, p.y);
      ++count;
    });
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

void placeInBlob(const Detection& blob, std::vector<BodyPlacement>& bodies, double along,
                 double across, int rounds) {
  // Each from where its share put it, on the pixels as they were: a body's place depends on its
  // own start only, so the order does not matter.
  for (BodyPlacement& b : bodies) b.centre = placeOne(blob, b, along, across, rounds);
}

}  // namespace trailscope
