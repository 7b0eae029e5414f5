#include "tracking/robust/blob_split.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <numeric>
#include <opencv2/imgproc.hpp>

#include "tracking/robust/body_moments.h"

namespace trailscope {

namespace {

// The chamfer weights of cv::distanceTransform's 5x5 mask for DIST_L2 (1, 1.4f and 2.1969f in
// 16-bit fixed point, rounded as OpenCV rounds them: 65536, 91750.398 and 143976.03), so that
// ties fall as they fall there.
constexpr unsigned kStraight = 65536;
constexpr unsigned kDiagonal = 91750;
constexpr unsigned kKnight = 143976;
// Beyond the picture: never nearer than anything inside, and no overflow when a weight is added.
constexpr unsigned kFar = UINT_MAX - kKnight;
// The border the 5x5 mask reads around the picture.
constexpr int kBorder = 2;

}  // namespace

void BlobEroder::draw(const std::vector<cv::Point>& pixels) {
  int left = pixels[0].x, right = left, top = pixels[0].y, bottom = top;
  for (const cv::Point& p : pixels) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  origin_ = cv::Point(left - 1, top - 1);
  width_ = right - left + 3;
  height_ = bottom - top + 3;
  blob_.assign(static_cast<size_t>(width_) * height_, 0);
  for (const cv::Point& p : pixels) {
    blob_[static_cast<size_t>(p.y - origin_.y) * width_ + (p.x - origin_.x)] = 1;
  }
}

void BlobEroder::erode(int n) {
  // A 3x3 erosion n times is the blob's AND over 2n + 1 columns, then over 2n + 1 rows. The
  // picture is read as one long row: a window that would cross from one row into the next
  // takes in the empty margin column, so it is empty as the picture's edge makes it.
  const size_t size = blob_.size();
  across_.assign(blob_.begin(), blob_.end());
  scratch_.resize(size);
  for (int k = 0; k < n; ++k) {
    const unsigned char* from = across_.data();
    unsigned char* to = scratch_.data();
    to[0] = 0;
    to[size - 1] = 0;
    for (size_t i = 1; i + 1 < size; ++i) to[i] = from[i - 1] & from[i] & from[i + 1];
    across_.swap(scratch_);
  }
  eroded_.assign(size, 0);
  const size_t width = static_cast<size_t>(width_);
  if (height_ <= 2 * n) return;
  // Rows n to height - n - 1: each window of rows lies in the picture.
  const size_t begin = static_cast<size_t>(n) * width, end = size - begin;
  unsigned char* out = eroded_.data();
  const unsigned char* in = across_.data();
  std::copy(in + begin - static_cast<size_t>(n) * width, in + end - static_cast<size_t>(n) * width,
            out + begin);
  for (int dy = -n + 1; dy <= n; ++dy) {
    const unsigned char* shifted = in + static_cast<ptrdiff_t>(dy) * static_cast<ptrdiff_t>(width);
    for (size_t i = begin; i < end; ++i) out[i] &= shifted[i];
  }
}

bool BlobEroder::survives(int x, int y) const {
  return eroded_[static_cast<size_t>(y) * width_ + x] != 0;
}

int BlobEroder::labelCores(const std::vector<cv::Point>& pixels, int n, int minArea) {
  // component_: -1 outside the eroded blob, -2 eroded and not yet labelled, else the component.
  component_.assign(blob_.size(), -1);
  survivors_.clear();
  erode(n);
  for (const cv::Point& p : pixels) {
    const int x = p.x - origin_.x, y = p.y - origin_.y;
    if (!survives(x, y)) continue;
    component_[static_cast<size_t>(y) * width_ + x] = -2;
    survivors_.emplace_back(x, y);
  }
  components_.clear();
  const int blocksPerRow = (width_ + 1) / 2;
  const auto blockOf = [&](cv::Point p) {
    return static_cast<long long>(p.y / 2) * blocksPerRow + p.x / 2;
  };
  for (const cv::Point& seed : survivors_) {
    const size_t at = static_cast<size_t>(seed.y) * width_ + seed.x;
    if (component_[at] >= 0) continue;
    const int label = static_cast<int>(components_.size());
    Component& c = components_.emplace_back();
    c.firstBlock = blockOf(seed);
    component_[at] = label;
    stack_.clear();
    stack_.push_back(seed);
    while (!stack_.empty()) {
      const cv::Point p = stack_.back();
      stack_.pop_back();
      ++c.area;
      c.firstBlock = std::min(c.firstBlock, blockOf(p));
      // Survivors lie n >= 1 pixels inside the picture: their neighbours are all in it.
      for (int dy = -1; dy <= 1; ++dy) {
        int* row = &component_[static_cast<size_t>(p.y + dy) * width_ + p.x];
        for (int dx = -1; dx <= 1; ++dx) {
          if (row[dx] != -2) continue;
          row[dx] = label;
          stack_.emplace_back(p.x + dx, p.y + dy);
        }
      }
    }
  }
  // cv::connectedComponents numbers the components by the first 2x2 block it meets them in.
  order_.clear();
  for (size_t i = 0; i < components_.size(); ++i) {
    if (components_[i].area >= minArea) order_.push_back(static_cast<int>(i));
  }
  std::sort(order_.begin(), order_.end(), [&](int a, int b) {
    return components_[a].firstBlock < components_[b].firstBlock;
  });
  for (size_t k = 0; k < order_.size(); ++k) components_[order_[k]].core = static_cast<int>(k);
  core_.assign(blob_.size(), 0);
  for (const cv::Point& p : survivors_) {
    const size_t at = static_cast<size_t>(p.y) * width_ + p.x;
    core_[at] = components_[component_[at]].core + 1;
  }
  return static_cast<int>(order_.size());
}

namespace {

// The seven neighbours of every pixel of a row that lie in rows already done (`side` -1: the
// two rows above, forwards; 1: the two below, backwards), in OpenCV's order, each winning only
// when strictly nearer, so ties fall as there; from what rowDistance and rowCore hold. Every
// value is read before the choices, which the compiler turns into vector blends.
void tryRowsDone(const unsigned* __restrict distance, const int* __restrict core, ptrdiff_t stride,
                 int side, int width, unsigned* __restrict rowDistance, int* __restrict rowCore) {
  const ptrdiff_t s = side * stride, d = side;
  const ptrdiff_t offsets[7] = {2 * s + d, 2 * s - d, s + 2 * d, s + d, s, s - d, s - 2 * d};
  constexpr unsigned kWeights[7] = {kKnight,   kKnight,   kKnight, kDiagonal,
                                    kStraight, kDiagonal, kKnight};
  const unsigned *d0 = distance + offsets[0], *d1 = distance + offsets[1],
                 *d2 = distance + offsets[2], *d3 = distance + offsets[3],
                 *d4 = distance + offsets[4], *d5 = distance + offsets[5],
                 *d6 = distance + offsets[6];
  const int *c0 = core + offsets[0], *c1 = core + offsets[1], *c2 = core + offsets[2],
            *c3 = core + offsets[3], *c4 = core + offsets[4], *c5 = core + offsets[5],
            *c6 = core + offsets[6];
  for (int x = 0; x < width; ++x) {
    unsigned best = rowDistance[x];
    int label = rowCore[x];
    const auto consider = [&](unsigned neighbour, int neighbourCore, unsigned weight) {
      const unsigned t = neighbour + weight;
      const bool nearer = t < best;
      best = nearer ? t : best;
      label = nearer ? neighbourCore : label;
    };
    consider(d0[x], c0[x], kWeights[0]);
    consider(d1[x], c1[x], kWeights[1]);
    consider(d2[x], c2[x], kWeights[2]);
    consider(d3[x], c3[x], kWeights[3]);
    consider(d4[x], c4[x], kWeights[4]);
    consider(d5[x], c5[x], kWeights[5]);
    consider(d6[x], c6[x], kWeights[6]);
    rowDistance[x] = best;
    rowCore[x] = label;
  }
}

}  // namespace

void BlobEroder::nearestCores() {
  // A two-pass chamfer transform over the picture and a border of kBorder; each pixel carries
  // the label of the core its distance came from. The neighbours are tried in the order OpenCV
  // tries them: the first strictly nearer one wins a tie. In each pass the seven neighbours in
  // the rows already done are tried for a whole row first; the last, the one before along the
  // row, depends on the pixel just done and is tried pixel by pixel after them.
  const ptrdiff_t stride = width_ + 2 * kBorder;
  const size_t size = static_cast<size_t>(stride) * (height_ + 2 * kBorder);
  distance_.assign(size, kFar);
  label_.assign(size, 0);
  rowDistance_.resize(static_cast<size_t>(width_));
  rowCore_.resize(static_cast<size_t>(width_));
  unsigned* distance = distance_.data();
  int* label = label_.data();
  unsigned* rowDistance = rowDistance_.data();
  int* rowCore = rowCore_.data();
  for (int y = 0; y < height_; ++y) {
    const int* cores = &core_[static_cast<size_t>(y) * width_];
    const size_t start = static_cast<size_t>(y + kBorder) * stride + kBorder;
    std::fill(rowDistance, rowDistance + width_, kFar);
    std::fill(rowCore, rowCore + width_, 0);
    tryRowsDone(distance + start, label + start, stride, -1, width_, rowDistance, rowCore);
    for (int x = 0; x < width_; ++x) {
      const size_t here = start + x;
      if (cores[x] > 0) {
        distance[here] = 0;
        label[here] = cores[x];
        continue;
      }
      unsigned best = rowDistance[x];
      int core = rowCore[x];
      const unsigned t = distance[here - 1] + kStraight;
      if (t < best) {
        best = t;
        core = label[here - 1];
      }
      distance[here] = best;
      label[here] = core;
    }
  }
  // Backwards each pixel starts from what it holds; a core pixel (distance 0) and one next to a
  // core (kStraight at most) are never beaten, every weight being kStraight at least.
  for (int y = height_ - 1; y >= 0; --y) {
    const size_t start = static_cast<size_t>(y + kBorder) * stride + kBorder;
    std::copy(distance + start, distance + start + width_, rowDistance);
    std::copy(label + start, label + start + width_, rowCore);
    tryRowsDone(distance + start, label + start, stride, 1, width_, rowDistance, rowCore);
    for (int x = width_ - 1; x >= 0; --x) {
      const size_t here = start + x;
      unsigned best = rowDistance[x];
      int core = rowCore[x];
      const unsigned t = distance[here + 1] + kStraight;
      if (t < best) {
        best = t;
        core = label[here + 1];
      }
      distance[here] = best;
      label[here] = core;
    }
  }
}

void BlobEroder::erodedCore(const std::vector<cv::Point>& pixels, int erosions,
                            std::vector<cv::Point>& core) {
  core.clear();
  if (pixels.empty()) return;
  draw(pixels);
  erode(erosions);
  // Every pixel written, the write position moved on past the survivors only: no branch on each
  // pixel, whose outcome the edges of the body make unpredictable.
  core.resize(pixels.size());
  const unsigned char* eroded = eroded_.data();
  const cv::Point origin = origin_;
  const size_t width = static_cast<size_t>(width_);
  cv::Point* kept = core.data();
  for (const cv::Point& p : pixels) {
    *kept = p;
    const size_t at =
        static_cast<size_t>(p.y - origin.y) * width + static_cast<size_t>(p.x - origin.x);
    kept += eroded[at] != 0 ? 1 : 0;
  }
  core.resize(static_cast<size_t>(kept - core.data()));
}

bool BlobEroder::strip(const std::vector<cv::Point>& pixels, int erosions,
                       std::vector<cv::Point>& core) {
  if (erosions <= 0) return false;
  erodedCore(pixels, erosions, core);
  return core.size() * 3 >= pixels.size();
}

int BlobEroder::splitByErosion(const std::vector<cv::Point>& pixels, int erosions,
                               int minCoreArea, std::vector<std::vector<cv::Point>>& parts) {
  for (auto& part : parts) part.clear();
  if (pixels.empty()) {
    parts.clear();
    return 0;
  }
  draw(pixels);
  const int kept = labelCores(pixels, erosions, minCoreArea);
  if (kept < 2) {
    parts.clear();
    return kept;
  }
  nearestCores();
  // The pixel lists of earlier calls are kept for their memory.
  parts.resize(static_cast<size_t>(kept));
  const int stride = width_ + 2 * kBorder;
  for (const cv::Point& p : pixels) {
    const int x = p.x - origin_.x, y = p.y - origin_.y;
    const int label = label_[static_cast<size_t>(y + kBorder) * stride + (x + kBorder)];
    if (label > 0) parts[label - 1].push_back(p);
  }
  return kept;
}

void BodySplitter::split(const std::vector<cv::Point>& pixels, double along, double across,
                         int rounds, std::vector<BodyPlacement>& bodies,
                         std::vector<std::vector<cv::Point>>& shares) {
  const size_t k = bodies.size();
  const size_t n = pixels.size();
  shares.resize(k);
  const double ia = 1.0 / (along * along), ib = 1.0 / (across * across);
  xs_.resize(n);
  ys_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    xs_[i] = pixels[i].x;
    ys_[i] = pixels[i].y;
  }
  for (int round = 0; round < std::max(1, rounds); ++round) {
    // Body by body over all pixels, each pixel keeping the first body of least distance: the
    // same choice as trying the bodies in turn for each pixel, in loops without branches.
    // The owner is held as a double beside the distance, so that the loop runs on pairs of
    // pixels in vector registers (the same arithmetic per pixel).
    best_.assign(n, INFINITY);
    ownerTag_.assign(n, 0.0);
    for (size_t b = 0; b < k; ++b) {
      const double c = std::cos(bodies[b].axis), s = std::sin(bodies[b].axis);
      const double cx = bodies[b].centre.x, cy = bodies[b].centre.y;
      const double body = static_cast<double>(b);
      double* best = best_.data();
      double* tag = ownerTag_.data();
      const double* xs = xs_.data();
      const double* ys = ys_.data();
      for (size_t i = 0; i < n; ++i) {
        const double dx = xs[i] - cx, dy = ys[i] - cy;
        const double u = dx * c + dy * s;
        const double v = -dx * s + dy * c;
        const double d = u * u * ia + v * v * ib;
        // std::isless is d < best[i] without the trap on NaN that keeps the compiler from
        // turning the choice into a vector blend.
        const double held = best[i], heldTag = tag[i];
        const bool nearer = std::isless(d, held);
        best[i] = nearer ? d : held;
        tag[i] = nearer ? body : heldTag;
      }
    }
    owner_.resize(n);
    for (size_t i = 0; i < n; ++i) owner_[i] = static_cast<int>(ownerTag_[i]);
    // Each body moves to the centre and axis of its share, the sums taken body by body in the
    // order of the pixels, as bodyMoments takes them over the share; only the last round makes
    // the shares. Coordinates are integers, so their sums are exact in integers and convert to
    // the same doubles. The products are summed in each body's own running total, held in
    // registers over a run of pixels of one owner (row order makes runs long) instead of read
    // and written back at every pixel: the same additions in the same order.
    sums_.assign(k, Sums{});
    const int* owner = owner_.data();
    for (size_t i = 0; i < n;) {
      const size_t start = i;
      const int body = owner[i];
      long long x = 0, y = 0;
      for (; i < n && owner[i] == body; ++i) {
        x += pixels[i].x;
        y += pixels[i].y;
      }
      Sums& sum = sums_[body];
      sum.count += static_cast<long long>(i - start);
      sum.sumX += x;
      sum.sumY += y;
    }
    for (Sums& sum : sums_) {
      const double count = static_cast<double>(sum.count);
      sum.x = static_cast<double>(sum.sumX) / count;
      sum.y = static_cast<double>(sum.sumY) / count;
    }
    for (size_t i = 0; i < n;) {
      Sums& sum = sums_[owner[i]];
      const double mx = sum.x, my = sum.y;
      double xx = sum.xx, yy = sum.yy, xy = sum.xy;
      const int body = owner[i];
      for (; i < n && owner[i] == body; ++i) {
        const double dx = xs_[i] - mx, dy = ys_[i] - my;
        xx += dx * dx;
        yy += dy * dy;
        xy += dx * dy;
      }
      sum.xx = xx;
      sum.yy = yy;
      sum.xy = xy;
    }
    for (size_t b = 0; b < k; ++b) {
      const Sums& sum = sums_[b];
      // A share too small to say where its body lies leaves the body where it was.
      if (sum.count < 8) continue;
      bodies[b].centre = {sum.x, sum.y};
      bodies[b].axis = longAxis(sum.xx, sum.yy, sum.xy, static_cast<double>(sum.count));
    }
  }
  for (auto& share : shares) share.clear();
  for (size_t i = 0; i < n; ++i) shares[owner_[i]].push_back(pixels[i]);
}

void splitAlongAxis(const std::vector<cv::Point>& pixels, int k,
                    std::vector<std::vector<cv::Point>>& parts) {
  parts.assign(static_cast<size_t>(std::max(k, 1)), {});
  if (k <= 1) {
    parts[0] = pixels;
    return;
  }
  const BodyMoments m = bodyMoments(pixels);
  const double c = std::cos(m.axis), s = std::sin(m.axis);
  std::vector<double> along(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) along[i] = pixels[i].x * c + pixels[i].y * s;
  std::vector<size_t> order(pixels.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return along[a] < along[b]; });
  for (size_t r = 0; r < order.size(); ++r) {
    parts[r * static_cast<size_t>(k) / order.size()].push_back(pixels[order[r]]);
  }
}

}  // namespace trailscope
