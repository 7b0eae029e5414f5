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

// The chamfer weights of cv::distanceTransform's 5x5 mask for DIST_L2 (1, 1.4, 2.1969 in 16-bit
// fixed point, rounded as OpenCV rounds them), so that ties fall as they fall there.
constexpr int kDistanceShift = 16;
const unsigned kStraight = static_cast<unsigned>(cvRound(1.0f * (1 << kDistanceShift)));
const unsigned kDiagonal = static_cast<unsigned>(cvRound(1.4f * (1 << kDistanceShift)));
const unsigned kKnight = static_cast<unsigned>(cvRound(2.1969f * (1 << kDistanceShift)));
// Beyond the picture: never nearer than anything inside, and no overflow when a weight is added.
const unsigned kFar = UINT_MAX - kKnight;
// The border the 5x5 mask reads around the picture.
constexpr int kBorder = 2;

struct Step {
  int dy, dx;
  unsigned weight;
};
// The neighbours of the forward pass (rows above, the pixel to the left) and of the backward pass
// (rows below, the pixel to the right), each in the order a tie is decided in.
const Step kForward[8] = {{-2, -1, kKnight},  {-2, 1, kKnight},   {-1, -2, kKnight},
                          {-1, -1, kDiagonal}, {-1, 0, kStraight}, {-1, 1, kDiagonal},
                          {-1, 2, kKnight},   {0, -1, kStraight}};
const Step kBackward[8] = {{2, 1, kKnight},   {2, -1, kKnight},    {1, 2, kKnight},
                           {1, 1, kDiagonal},  {1, 0, kStraight},   {1, -1, kDiagonal},
                           {1, -2, kKnight},   {0, 1, kStraight}};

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
  const int span = 2 * n + 1;
  const size_t size = static_cast<size_t>(width_) * height_;
  // Along the rows first: a pixel whose 2n + 1 neighbours in its row are all set.
  across_.assign(size, 0);
  for (int y = 0; y < height_; ++y) {
    const unsigned char* in = &blob_[static_cast<size_t>(y) * width_];
    unsigned char* out = &across_[static_cast<size_t>(y) * width_];
    int run = 0;
    for (int x = 0; x < width_; ++x) {
      run = in[x] ? run + 1 : 0;
      if (run >= span) out[x - n] = 1;
    }
  }
  // Then down the columns of that.
  eroded_.assign(size, 0);
  run_.assign(static_cast<size_t>(width_), 0);
  for (int y = 0; y < height_; ++y) {
    const unsigned char* in = &across_[static_cast<size_t>(y) * width_];
    for (int x = 0; x < width_; ++x) {
      run_[x] = in[x] ? run_[x] + 1 : 0;
      if (run_[x] >= span) eroded_[static_cast<size_t>(y - n) * width_ + x] = 1;
    }
  }
}

int BlobEroder::labelCores(int minArea) {
  component_.assign(eroded_.size(), -1);
  components_.clear();
  const int blocksPerRow = (width_ + 1) / 2;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const size_t at = static_cast<size_t>(y) * width_ + x;
      if (!eroded_[at] || component_[at] >= 0) continue;
      const int label = static_cast<int>(components_.size());
      Component& c = components_.emplace_back();
      c.firstBlock = static_cast<long long>(y / 2) * blocksPerRow + x / 2;
      component_[at] = label;
      stack_.clear();
      stack_.emplace_back(x, y);
      while (!stack_.empty()) {
        const cv::Point p = stack_.back();
        stack_.pop_back();
        ++c.area;
        c.firstBlock =
            std::min(c.firstBlock, static_cast<long long>(p.y / 2) * blocksPerRow + p.x / 2);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = p.x + dx, ny = p.y + dy;
            if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
            const size_t next = static_cast<size_t>(ny) * width_ + nx;
            if (!eroded_[next] || component_[next] >= 0) continue;
            component_[next] = label;
            stack_.emplace_back(nx, ny);
          }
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
  core_.assign(eroded_.size(), 0);
  for (size_t at = 0; at < core_.size(); ++at) {
    if (component_[at] >= 0) core_[at] = components_[component_[at]].core + 1;
  }
  return static_cast<int>(order_.size());
}

void BlobEroder::nearestCores() {
  // A two-pass chamfer transform over the picture and a border of kBorder; each pixel carries
  // the label of the core its distance came from.
  const int stride = width_ + 2 * kBorder;
  const size_t size = static_cast<size_t>(stride) * (height_ + 2 * kBorder);
  distance_.assign(size, kFar);
  nearest_.assign(size, 0);
  const auto at = [&](int x, int y) {
    return static_cast<size_t>(y + kBorder) * stride + (x + kBorder);
  };
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const int core = core_[static_cast<size_t>(y) * width_ + x];
      const size_t here = at(x, y);
      if (core > 0) {
        distance_[here] = 0;
        nearest_[here] = core;
        continue;
      }
      unsigned best = kFar;
      int label = 0;
      for (const Step& s : kForward) {
        const size_t from = here + static_cast<ptrdiff_t>(s.dy) * stride + s.dx;
        const unsigned t = distance_[from] + s.weight;
        if (best > t) {
          best = t;
          label = nearest_[from];
        }
      }
      distance_[here] = best;
      nearest_[here] = label;
    }
  }
  for (int y = height_ - 1; y >= 0; --y) {
    for (int x = width_ - 1; x >= 0; --x) {
      const size_t here = at(x, y);
      unsigned best = distance_[here];
      if (best <= kStraight) continue;
      int label = nearest_[here];
      for (const Step& s : kBackward) {
        const size_t from = here + static_cast<ptrdiff_t>(s.dy) * stride + s.dx;
        const unsigned t = distance_[from] + s.weight;
        if (best > t) {
          best = t;
          label = nearest_[from];
        }
      }
      distance_[here] = best;
      nearest_[here] = label;
    }
  }
}

void BlobEroder::erodedCore(const std::vector<cv::Point>& pixels, int erosions,
                            std::vector<cv::Point>& core) {
  core.clear();
  if (pixels.empty()) return;
  draw(pixels);
  erode(erosions);
  for (const cv::Point& p : pixels) {
    if (eroded_[static_cast<size_t>(p.y - origin_.y) * width_ + (p.x - origin_.x)]) {
      core.push_back(p);
    }
  }
}

int BlobEroder::splitByErosion(const std::vector<cv::Point>& pixels, int erosions,
                               int minCoreArea, std::vector<std::vector<cv::Point>>& parts) {
  for (auto& part : parts) part.clear();
  if (pixels.empty()) {
    parts.clear();
    return 0;
  }
  draw(pixels);
  erode(erosions);
  const int kept = labelCores(minCoreArea);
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
    const int label = nearest_[static_cast<size_t>(y + kBorder) * stride + (x + kBorder)];
    if (label > 0) parts[label - 1].push_back(p);
  }
  return kept;
}

void splitAmongBodies(const std::vector<cv::Point>& pixels, double along, double across, int rounds,
                      std::vector<BodyPlacement>& bodies,
                      std::vector<std::vector<cv::Point>>& shares) {
  const size_t k = bodies.size();
  shares.resize(k);
  const double ia = 1.0 / (along * along), ib = 1.0 / (across * across);
  for (int round = 0; round < std::max(1, rounds); ++round) {
    for (auto& share : shares) share.clear();
    std::vector<double> c(k), s(k);
    for (size_t b = 0; b < k; ++b) {
      c[b] = std::cos(bodies[b].axis);
      s[b] = std::sin(bodies[b].axis);
    }
    for (const cv::Point& p : pixels) {
      size_t best = 0;
      double bestDistance = INFINITY;
      for (size_t b = 0; b < k; ++b) {
        const double dx = p.x - bodies[b].centre.x, dy = p.y - bodies[b].centre.y;
        const double u = dx * c[b] + dy * s[b];
        const double v = -dx * s[b] + dy * c[b];
        const double d = u * u * ia + v * v * ib;
        if (d < bestDistance) {
          bestDistance = d;
          best = b;
        }
      }
      shares[best].push_back(p);
    }
    for (size_t b = 0; b < k; ++b) {
      // A share too small to say where its body lies leaves the body where it was.
      if (shares[b].size() < 8) continue;
      const BodyMoments m = bodyMoments(shares[b]);
      bodies[b].centre = m.centre;
      bodies[b].axis = m.axis;
    }
  }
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
