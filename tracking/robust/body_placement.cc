#include "tracking/robust/body_placement.h"

#include <algorithm>
#include <cmath>

namespace trailscope {

namespace {

// A body's ellipse about a centre.
struct Ellipse {
  cv::Point2d centre;
  double c, s;    // cos and sin of its axis
  double ia, ib;  // 1 / along², 1 / across²

  // Whether pixel p lies in it: the test every pixel of the blob is put to.
  bool covers(const cv::Point& p) const {
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    const double u = dx * c + dy * s;
    const double v = -dx * s + dy * c;
    return !(u * u * ia + v * v * ib > 1.0);
  }
};

// The pixels an ellipse covers: their number and the sums of their coordinates. The sums are of
// integers, exact in any order, so they can be taken a run at a time.
struct Covered {
  long long count = 0, sumX = 0, sumY = 0;
  void add(const cv::Point& p) {
    ++count;
    sumX += p.x;
    sumY += p.y;
  }
};

// The pixels of one row of the blob (in x order, [begin, end), row y) that the ellipse covers,
// into `out`. The test is a quadratic f(x) = 1 on the row, with roots xa < xb; f = 1 - A (x - xa)
// (xb - x) there, A >= 1 / along². With the roots at least 2 apart, pixels 1 or more inside
// both roots are covered with a margin of A over any rounding and are counted a run at a time;
// pixels 1 or more outside are not; the test decides only the pixels within 1 of a root. Rows
// the ellipse misses or barely touches put every pixel within its reach to the test.
void coverRow(const cv::Point* begin, const cv::Point* end, int y, const Ellipse& e,
              double reachX, Covered& out) {
  if (begin == end) return;
  // The first pixel from `first` on at x >= v (`after`: x > v). A row without gaps (the most) is
  // indexed directly.
  const bool run = (end - 1)->x - begin->x == end - begin - 1;
  const auto from = [&](const cv::Point* first, double v, bool after = false) {
    if (run) {
      const double at = after ? std::floor(v) + 1.0 : std::ceil(v);
      const double offset = std::clamp(at - first->x, 0.0, static_cast<double>(end - first));
      return first + static_cast<long>(offset);
    }
    return after ? std::upper_bound(first, end, v,
                                    [](double w, const cv::Point& q) { return w < q.x; })
                 : std::lower_bound(first, end, v,
                                    [](const cv::Point& q, double w) { return q.x < w; });
  };
  const double dy = y - e.centre.y;
  const double a = e.ia * e.c * e.c + e.ib * e.s * e.s;
  const double b = 2.0 * dy * e.c * e.s * (e.ia - e.ib);
  const double k = dy * dy * (e.ia * e.s * e.s + e.ib * e.c * e.c) - 1.0;
  const double disc = b * b - 4.0 * a * k;
  if (!(disc > 0.0) || !(a > 1e-12) || std::sqrt(disc) / a < 2.0) {
    for (const cv::Point* p = from(begin, e.centre.x - reachX - 1.0);
         p != end && p->x <= e.centre.x + reachX + 1.0; ++p) {
      if (e.covers(*p)) out.add(*p);
    }
    return;
  }
  const double root = std::sqrt(disc);
  const double xa = e.centre.x + (-b - root) / (2.0 * a);
  const double xb = e.centre.x + (-b + root) / (2.0 * a);
  const cv::Point* p = from(begin, xa - 1.0);
  for (; p != end && p->x < xa + 1.0; ++p) {
    if (e.covers(*p)) out.add(*p);
  }
  const cv::Point* inside = p == end ? end : from(p, xb - 1.0, true);
  const long long n = inside - p;
  if (n > 0) {
    out.count += n;
    out.sumY += n * y;
    if ((inside - 1)->x - p->x == n - 1) {
      out.sumX += n * (p->x + (inside - 1)->x) / 2;  // a run without gaps
    } else {
      for (const cv::Point* q = p; q != inside; ++q) out.sumX += q->x;
    }
  }
  for (p = inside; p != end && p->x <= xb + 1.0; ++p) {
    if (e.covers(*p)) out.add(*p);
  }
}

// The blob's pixels the ellipse covers: with the rows known, only the rows within its reach
// (one row of margin either way); otherwise, or about a centre that is not a number (which the
// test compares with nothing), every pixel put to the test.
Covered cover(const Detection& blob, const Ellipse& e, cv::Point2d reach) {
  Covered out;
  if (blob.rowStart.empty() || !std::isfinite(e.centre.x) || !std::isfinite(e.centre.y)) {
    for (const cv::Point& p : blob.pixels) {
      if (e.covers(p)) out.add(p);
    }
    return out;
  }
  const int first = std::max(blob.box.y, static_cast<int>(std::floor(e.centre.y - reach.y)) - 1);
  const int last = std::min(blob.box.y + blob.box.height - 1,
                            static_cast<int>(std::ceil(e.centre.y + reach.y)) + 1);
  const cv::Point* pixels = blob.pixels.data();
  for (int y = first; y <= last; ++y) {
    coverRow(pixels + blob.rowStart[y - blob.box.y], pixels + blob.rowStart[y - blob.box.y + 1], y,
             e, reach.x, out);
  }
  return out;
}

cv::Point2d placeOne(const Detection& blob, const BodyPlacement& start, double along,
                     double across, int rounds) {
  const double c = std::cos(start.axis), s = std::sin(start.axis);
  Ellipse e{start.centre, c, s, 1.0 / (along * along), 1.0 / (across * across)};
  // Half the width and half the height of the ellipse's bounding box.
  const cv::Point2d reach(std::sqrt(along * along * c * c + across * across * s * s),
                          std::sqrt(along * along * s * s + across * across * c * c));
  for (int round = 0; round < rounds; ++round) {
    const Covered covered = cover(blob, e, reach);
    // Too few pixels under the body to say more: it stays where it is.
    if (covered.count < 8) break;
    const double count = static_cast<double>(covered.count);
    const cv::Point2d next(static_cast<double>(covered.sumX) / count,
                           static_cast<double>(covered.sumY) / count);
    const bool settled = std::abs(next.x - e.centre.x) + std::abs(next.y - e.centre.y) < 0.05;
    e.centre = next;
    if (settled) break;
  }
  return e.centre;
}

}  // namespace

void placeInBlob(const Detection& blob, std::vector<BodyPlacement>& bodies, double along,
                 double across, int rounds) {
  // Each from where its share put it, on the pixels as they were: a body's place depends on its
  // own start only, so the order does not matter.
  for (BodyPlacement& b : bodies) b.centre = placeOne(blob, b, along, across, rounds);
}

}  // namespace trailscope
