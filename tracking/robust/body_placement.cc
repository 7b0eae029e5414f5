#include "tracking/robust/body_placement.h"

#include <algorithm>
#include <cmath>

namespace trailscope {

BodyPlacer::RowShape::RowShape(const BodyPlacement& pose, const BodySize& size)
    : cx(pose.centre.x), cy(pose.centre.y) {
  const double c = std::cos(pose.axis), s = std::sin(pose.axis);
  const double ia = 1.0 / (size.along * size.along), ib = 1.0 / (size.across * size.across);
  a = ia * c * c + ib * s * s;
  bPerY = 2.0 * c * s * (ia - ib);
  kyy = ia * s * s + ib * c * c;
  half = 0.5 / a;
  reachY = std::sqrt(size.along * size.along * s * s + size.across * size.across * c * c);
}

BodyPlacer::RowShape BodyPlacer::RowShape::movedTo(cv::Point2d centre) const {
  RowShape moved = *this;
  moved.cx = centre.x;
  moved.cy = centre.y;
  return moved;
}

bool BodyPlacer::RowShape::chord(int y, double& from, double& to) const {
  const double dy = y - cy;
  const double b = bPerY * dy;
  const double disc = b * b - 4.0 * a * (kyy * dy * dy - 1.0);
  if (!(disc > 0.0)) return false;
  const double root = std::sqrt(disc);
  from = cx + (-b - root) * half;
  to = cx + (-b + root) * half;
  return true;
}

double BodyPlacer::blobUpTo(int row, double x) const {
  // Pixel j of the box covers [j - 0.5, j + 0.5) about its centre.
  const double t = x + 0.5 - box_.x;
  const double* counts = &counts_[static_cast<size_t>(row) * static_cast<size_t>(box_.width + 1)];
  if (!(t > 0.0)) return 0.0;
  if (t >= box_.width) return counts[box_.width];
  const int j = static_cast<int>(t);
  return counts[j] + (t - j) * (counts[j + 1] - counts[j]);
}

double BodyPlacer::blobLength(int y, double from, double to) const {
  const int row = y - box_.y;
  if (row < 0 || row >= box_.height || !(to > from)) return 0.0;
  return blobUpTo(row, to) - blobUpTo(row, from);
}

void BodyPlacer::gatherOthers(size_t i, const BodyPlacement& pose) {
  // Rows the body can reach in its search: it moves a few pixels at most.
  const BodySize& size = (*sizes_)[i];
  const double reach = std::max(size.along, size.across) + 8.0;
  othersFirstRow_ = static_cast<int>(std::floor(pose.centre.y - reach));
  const int last = static_cast<int>(std::ceil(pose.centre.y + reach));
  otherChords_.clear();
  otherStart_.clear();
  for (int y = othersFirstRow_; y <= last; ++y) {
    otherStart_.push_back(static_cast<int>(otherChords_.size()));
    for (size_t j = 0; j < shapes_.size(); ++j) {
      Chord other{};
      if (j != i && shapes_[j].chord(y, other.from, other.to)) otherChords_.push_back(other);
    }
    std::sort(otherChords_.begin() + otherStart_.back(), otherChords_.end(),
              [](const Chord& p, const Chord& q) { return p.from < q.from; });
  }
  otherStart_.push_back(static_cast<int>(otherChords_.size()));
}

double BodyPlacer::gain(const RowShape& shape) const {
  double total = 0.0;
  const int first = static_cast<int>(std::ceil(shape.cy - shape.reachY));
  const int last = static_cast<int>(std::floor(shape.cy + shape.reachY));
  const int rows = static_cast<int>(otherStart_.size()) - 1;
  for (int y = first; y <= last; ++y) {
    double from = 0.0, to = 0.0;
    if (!shape.chord(y, from, to)) continue;
    const auto add = [&](double x0, double x1) {
      if (x1 > x0) total += (1.0 + outsideCost_) * blobLength(y, x0, x1) - outsideCost_ * (x1 - x0);
    };
    // The parts of the chord under none of the other bodies (sorted by where they begin).
    const int r = y - othersFirstRow_;
    double at = from;
    if (r >= 0 && r < rows) {
      for (int c = otherStart_[r]; c < otherStart_[r + 1]; ++c) {
        const Chord& other = otherChords_[static_cast<size_t>(c)];
        if (other.to <= at) continue;
        if (other.from >= to) break;
        add(at, other.from);
        at = std::max(at, other.to);
        if (at >= to) break;
      }
    }
    add(at, to);
  }
  return total;
}

double BodyPlacer::hiddenLength(const RowShape& shape) const {
  double total = 0.0;
  const int first = static_cast<int>(std::ceil(shape.cy - shape.reachY));
  const int last = static_cast<int>(std::floor(shape.cy + shape.reachY));
  const int rows = static_cast<int>(otherStart_.size()) - 1;
  for (int y = first; y <= last; ++y) {
    double from = 0.0, to = 0.0;
    const int r = y - othersFirstRow_;
    if (r < 0 || r >= rows || !shape.chord(y, from, to)) continue;
    for (int c = otherStart_[r]; c < otherStart_[r + 1]; ++c) {
      const Chord& other = otherChords_[static_cast<size_t>(c)];
      total += std::max(0.0, std::min(to, other.to) - std::max(from, other.from));
    }
  }
  return total;
}

bool BodyPlacer::overlap(const std::vector<BodyPlacement>& bodies, double minHidden) {
  hidden_.assign(bodies.size(), false);
  bool any = false;
  for (size_t i = 0; i < bodies.size(); ++i) {
    gatherOthers(i, bodies[i]);
    hidden_[i] = minHidden < 0.0 || hiddenLength(shapes_[i]) > minHidden;
    any = any || hidden_[i];
  }
  return any;
}

void BodyPlacer::takeBlob(const Detection& blob, int erosions) {
  box_ = blob.box;
  const size_t width = static_cast<size_t>(box_.width), height = static_cast<size_t>(box_.height);
  // Stripped as an animal alone is measured.
  const std::vector<cv::Point>& kept =
      eroder_.strip(blob.pixels, erosions, core_) ? core_ : blob.pixels;
  filled_.assign(width * height, 0);
  for (const cv::Point& p : kept) {
    filled_[static_cast<size_t>(p.y - box_.y) * width + static_cast<size_t>(p.x - box_.x)] = 1;
  }
  const size_t stride = width + 1;
  counts_.resize(stride * height);
  for (size_t r = 0; r < height; ++r) {
    double* counts = &counts_[r * stride];
    const unsigned char* row = &filled_[r * width];
    counts[0] = 0.0;
    for (size_t x = 0; x < width; ++x) counts[x + 1] = counts[x] + row[x];
  }
}

void BodyPlacer::place(const Detection& blob, std::vector<BodyPlacement>& bodies,
                       const std::vector<BodySize>& sizes, const PlacementSettings& settings) {
  hidden_.clear();
  if (settings.rounds <= 0 || bodies.empty() || blob.pixels.empty()) return;
  sizes_ = &sizes;
  shapes_.clear();
  for (size_t i = 0; i < bodies.size(); ++i) shapes_.emplace_back(bodies[i], sizes[i]);
  // Bodies that lie under none of the others keep their places, and the blob is not read at all
  // when none does.
  if (!overlap(bodies, settings.minHidden)) {
    sizes_ = nullptr;
    return;
  }
  takeBlob(blob, settings.erosions);
  outsideCost_ = settings.outsideCost;

  // From a pixel down to a quarter; later rounds start finer, the bodies being near already.
  constexpr double kFinest = 0.25;
  constexpr double kMinGain = 1e-9;
  constexpr int kMaxTries = 5;
  for (int round = 0; round < settings.rounds; ++round) {
    bool moved = false;
    const double firstStep = round == 0 ? 1.0 : kFinest;
    for (size_t i = 0; i < bodies.size(); ++i) {
      if (!hidden_[i]) continue;
      BodyPlacement& body = bodies[i];
      gatherOthers(i, body);
      double best = gain(shapes_[i]);
      double step = firstStep;
      double turn = round == 0 ? settings.turn : 0.25 * settings.turn;
      // Of the steps that gain, the best is taken; none gaining, the steps are halved. After a
      // step the one back (candidates pair up: 0 and 1, 2 and 3, 4 and 5) returns to where the
      // body was, to within rounding, and that was beaten by kMinGain: it is not tried.
      int back = -1;
      for (int tries = 0; tries < kMaxTries && step >= kFinest; ++tries) {
        const cv::Point2d along(std::cos(body.axis), std::sin(body.axis));
        const cv::Point2d across(-along.y, along.x);
        const BodyPlacement candidates[6] = {
            {body.centre + step * along, body.axis},  {body.centre - step * along, body.axis},
            {body.centre + step * across, body.axis}, {body.centre - step * across, body.axis},
            {body.centre, body.axis + turn},          {body.centre, body.axis - turn}};
        const int count = turn > 0.0 ? 6 : 4;
        int chosen = -1;
        for (int c = 0; c < count; ++c) {
          if (c == back) continue;
          // A step along or across keeps the axis: the body's shape moved, no new sine and cosine.
          const double g = gain(c < 4 ? shapes_[i].movedTo(candidates[c].centre)
                                      : RowShape(candidates[c], sizes[i]));
          if (g > best + kMinGain) {
            best = g;
            chosen = c;
          }
        }
        if (chosen >= 0) {
          body = candidates[chosen];
          shapes_[i] = RowShape(body, sizes[i]);
          moved = true;
          back = chosen ^ 1;
        } else {
          step *= 0.5;
          turn *= 0.5;
          back = -1;
        }
      }
    }
    // Settled: no body gains by any step.
    if (!moved) break;
  }
  sizes_ = nullptr;
}

}  // namespace trailscope
