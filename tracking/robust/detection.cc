#include "tracking/robust/detection.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace trailscope {

void Detection::summarise() {
  // Integer sums: exactly the double sums of these integers (below 2^53), without a chain of
  // floating-point additions.
  long long sx = 0, sy = 0;
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  const cv::Point* p = pixels.data();
  const size_t n = pixels.size();
  for (size_t i = 0; i < n; ++i) {
    sx += p[i].x;
    sy += p[i].y;
    left = std::min(left, p[i].x);
    right = std::max(right, p[i].x);
    top = std::min(top, p[i].y);
    bottom = std::max(bottom, p[i].y);
  }
  // Any pixel not after the one before, in a loop the compiler runs on vectors: an integer
  // or-ed over the pixels, where a flag cleared on the way would need a branch per pixel.
  int outOfOrder = 0;
  for (size_t i = 1; i < n; ++i) {
    outOfOrder |= (p[i].y < p[i - 1].y) | ((p[i].y == p[i - 1].y) & (p[i].x <= p[i - 1].x));
  }
  const bool rowOrder = outOfOrder == 0;
  rowStart.clear();
  if (pixels.empty()) {
    centroid = {};
    box = {};
    return;
  }
  centroid = {static_cast<double>(sx) / static_cast<double>(pixels.size()),
              static_cast<double>(sy) / static_cast<double>(pixels.size())};
  box = cv::Rect(left, top, right - left + 1, bottom - top + 1);
  if (!rowOrder) return;
  rowStart.resize(static_cast<size_t>(box.height) + 1);
  size_t i = 0;
  for (int r = 0; r < box.height; ++r) {
    rowStart[r] = static_cast<int>(i);
    while (i < pixels.size() && pixels[i].y == box.y + r) ++i;
  }
  rowStart[box.height] = static_cast<int>(i);
}

double Detection::nearestPixelDistance(cv::Point2d p, double limit) const {
  // Nothing is near a position that is not a number (every comparison below would fail).
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return INFINITY;
  const double bx = std::max({box.x - p.x, 0.0, p.x - (box.x + box.width - 1)});
  const double by = std::max({box.y - p.y, 0.0, p.y - (box.y + box.height - 1)});
  if (bx * bx + by * by > limit * limit) return INFINITY;
  double best = limit * limit;
  bool found = false;
  const auto consider = [&](cv::Point q) {
    const double dx = q.x - p.x, dy = q.y - p.y;
    const double d2 = dx * dx + dy * dy;
    if (d2 <= best) {
      best = d2;
      found = true;
    }
  };
  if (rowStart.empty()) {
    for (const cv::Point& q : pixels) consider(q);
    return found ? std::sqrt(best) : INFINITY;
  }
  // The same least squared distance as over every pixel: in a row, the squared distance grows
  // with the distance in x, so the pixels either side of p.x are the row's nearest.
  const auto scanRow = [&](int y) {
    const auto begin = pixels.begin() + rowStart[y - box.y];
    const auto end = pixels.begin() + rowStart[y - box.y + 1];
    if (begin == end) return;
    const auto right =
        std::lower_bound(begin, end, p.x, [](cv::Point q, double x) { return q.x < x; });
    if (right != end) consider(*right);
    if (right != begin) consider(*(right - 1));
  };
  // Rows outward from p's, each way until a row lies further than the nearest pixel found: no
  // pixel of it or beyond can be as near.
  const int first = std::max(box.y, static_cast<int>(std::ceil(p.y - limit)));
  const int last = std::min(box.y + box.height - 1, static_cast<int>(std::floor(p.y + limit)));
  const int below = std::clamp(static_cast<int>(std::ceil(p.y)), first, last + 1);
  for (int y = below; y <= last && (y - p.y) * (y - p.y) <= best; ++y) scanRow(y);
  for (int y = below - 1; y >= first && (p.y - y) * (p.y - y) <= best; --y) scanRow(y);
  return found ? std::sqrt(best) : INFINITY;
}

double darkerHalfGrey(std::vector<float>& shades) {
  if (shades.empty()) return -1.0;
  const auto half = shades.begin() + static_cast<long>(shades.size() / 2);
  std::nth_element(shades.begin(), half, shades.end());
  double sum = 0.0;
  int clipped = 0;
  for (auto g = shades.begin(); g <= half; ++g) {
    if (*g < 0.0F) {
      ++clipped;
    } else {
      sum += *g;
    }
  }
  return darkerHalfMean(sum, clipped, static_cast<int>(half - shades.begin() + 1));
}

double darkerHalfMean(double sum, int black, int count) {
  // Under a light so dim that the body reads black, its grey says nothing of the animal.
  if (black * 10 > count) return -1.0;
  return sum / (count - black);
}

}  // namespace trailscope
