#include "tracking/robust/body_template.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "tracking/robust/round_half_away.h"

namespace trailscope {

namespace {

constexpr double kAlongStep = 2.0 * BodyTemplate::kAlongReach / (BodyTemplate::kAlongCells - 1);
constexpr double kAcrossStep =
    2.0 * BodyTemplate::kAcrossReach / (BodyTemplate::kAcrossCells - 1);
// Places seen in fewer animals than this are left out of the fit: noise and stray legs.
constexpr double kCellFloor = 0.02;
// The fit reads every second place each way: half a pixel apart is finer than it needs.
constexpr int kFitStride = 2;

}  // namespace

void BodyTemplate::learn(const std::vector<cv::Point>& core, cv::Point2d centre, double heading,
                         const BodySize& size) {
  if (core.empty()) return;
  cv::Rect box = cv::boundingRect(core);
  mask_.assign(static_cast<size_t>(box.width) * static_cast<size_t>(box.height), 0);
  for (const cv::Point& p : core) {
    mask_[static_cast<size_t>(p.y - box.y) * static_cast<size_t>(box.width) +
          static_cast<size_t>(p.x - box.x)] = 1;
  }
  const cv::Point2d forward(std::cos(heading), std::sin(heading));
  const cv::Point2d left(-forward.y, forward.x);
  for (int i = 0; i < kAlongCells; ++i) {
    const cv::Point2d alongAt = centre + (-kAlongReach + i * kAlongStep) * size.along * forward;
    for (int j = 0; j < kAcrossCells; ++j) {
      const cv::Point2d at = alongAt + (-kAcrossReach + j * kAcrossStep) * size.across * left;
      const int x = static_cast<int>(roundHalfAway(at.x)) - box.x;
      const int y = static_cast<int>(roundHalfAway(at.y)) - box.y;
      if (x < 0 || y < 0 || x >= box.width || y >= box.height) continue;
      if (mask_[static_cast<size_t>(y) * static_cast<size_t>(box.width) + static_cast<size_t>(x)]) {
        counts_[static_cast<size_t>(i) * kAcrossCells + static_cast<size_t>(j)] += 1.0;
      }
    }
  }
  ++samples_;
}

const std::vector<BodyTemplate::Cell>& BodyTemplate::cells() {
  if (cellsFrom_ == samples_) return cells_;
  cells_.clear();
  alongExtent_ = acrossExtent_ = 0.0;
  cellsFrom_ = samples_;
  if (samples_ == 0) return cells_;
  shares_.resize(counts_.size());
  for (size_t k = 0; k < counts_.size(); ++k) shares_[k] = static_cast<float>(counts_[k] / samples_);
  for (int i = 0; i < kAlongCells; i += kFitStride) {
    for (int j = 0; j < kAcrossCells; j += kFitStride) {
      const double share = counts_[static_cast<size_t>(i) * kAcrossCells + static_cast<size_t>(j)] /
                           samples_;
      if (share > kCellFloor) {
        cells_.push_back({-kAlongReach + i * kAlongStep, -kAcrossReach + j * kAcrossStep, share});
        alongExtent_ = std::max(alongExtent_, std::abs(cells_.back().along) + kAlongStep);
        acrossExtent_ = std::max(acrossExtent_, std::abs(cells_.back().across) + kAcrossStep);
      }
    }
  }
  return cells_;
}

cv::Point2d BodyTemplate::extent(const BodySize& size) {
  cells();
  return {alongExtent_ * size.along, acrossExtent_ * size.across};
}

cv::Point2d BodyTemplate::reach(const BodySize& size, double axis) {
  cells();
  const double c = std::abs(std::cos(axis)), s = std::abs(std::sin(axis));
  const double along = alongExtent_ * size.along, across = acrossExtent_ * size.across;
  return {along * c + across * s, along * s + across * c};
}

double BodyTemplate::at(double along, double across) const {
  double share = 0.0;
  at(&along, &across, 1, &share);
  return share;
}

void BodyTemplate::at(const double* along, const double* across, size_t n, double* share) const {
  // In blocks of places: their places in the grid and the blends of the four cells around them
  // in loops the compiler runs on vectors, the cells read place by place between them.
  constexpr size_t kBlock = 64;
  double u[kBlock], v[kBlock], fu[kBlock], fv[kBlock], inside[kBlock];
  float c00[kBlock], c01[kBlock], c10[kBlock], c11[kBlock];
  for (size_t first = 0; first < n; first += kBlock) {
    const size_t m = std::min(kBlock, n - first);
    for (size_t k = 0; k < m; ++k) {
      u[k] = (along[first + k] + kAlongReach) * (1.0 / kAlongStep);
      v[k] = (across[first + k] + kAcrossReach) * (1.0 / kAcrossStep);
    }
    for (size_t k = 0; k < m; ++k) {
      const bool in =
          u[k] >= 0.0 && v[k] >= 0.0 && u[k] < kAlongCells - 1 && v[k] < kAcrossCells - 1;
      // A place outside reads cell (0, 0) and is given 0.
      const double cu = in ? u[k] : 0.0, cv = in ? v[k] : 0.0;
      const int i = static_cast<int>(cu), j = static_cast<int>(cv);
      fu[k] = cu - i;
      fv[k] = cv - j;
      inside[k] = in ? 1.0 : 0.0;
      const float* row = &shares_[static_cast<size_t>(i) * kAcrossCells + static_cast<size_t>(j)];
      const float* next = row + kAcrossCells;
      c00[k] = row[0];
      c01[k] = row[1];
      c10[k] = next[0];
      c11[k] = next[1];
    }
    for (size_t k = 0; k < m; ++k) {
      const double blend = (1.0 - fu[k]) * (c00[k] + fv[k] * (c01[k] - c00[k])) +
                           fu[k] * (c10[k] + fv[k] * (c11[k] - c10[k]));
      // Exactly the blend inside and 0 outside: the blend is finite and never negative.
      share[first + k] = blend * inside[k];
    }
  }
}

cv::Rect TemplatePlacer::searchBox(const BodyPlacement& body, const BodySize& size,
                                  BodyTemplate& shape) const {
  // Room for the search: a body moves a few pixels at most in one call.
  constexpr double kRoom = 6.0;
  const cv::Point2d half = shape.reach(size, body.axis) + cv::Point2d(kRoom, kRoom);
  const int x0 = static_cast<int>(std::floor(body.centre.x - half.x));
  const int y0 = static_cast<int>(std::floor(body.centre.y - half.y));
  const int x1 = static_cast<int>(std::ceil(body.centre.x + half.x));
  const int y1 = static_cast<int>(std::ceil(body.centre.y + half.y));
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void TemplatePlacer::gatherOthers(size_t i, const cv::Rect& reach,
                                  const std::vector<BodyPlacement>& bodies,
                                  const std::vector<BodySize>& sizes, BodyTemplate& shape) {
  region_ = reach & area_;
  const size_t count = static_cast<size_t>(region_.width) * static_cast<size_t>(region_.height);
  free_.assign(count, 1.0);
  for (size_t j = 0; j < bodies.size(); ++j) {
    if (j == i) continue;
    const cv::Point2d half = shape.reach(sizes[j], bodies[j].axis);
    const cv::Point2d c = bodies[j].centre;
    const int boxX0 = static_cast<int>(std::floor(c.x - half.x));
    const int boxX1 = static_cast<int>(std::ceil(c.x + half.x));
    const int boxY0 = static_cast<int>(std::floor(c.y - half.y));
    const int boxY1 = static_cast<int>(std::ceil(c.y + half.y));
    const int x0 = std::max(region_.x, boxX0);
    const int x1 = std::min(region_.x + region_.width - 1, boxX1);
    const int y0 = std::max(region_.y, boxY0);
    const int y1 = std::min(region_.y + region_.height - 1, boxY1);
    const double cs = std::cos(bodies[j].axis), sn = std::sin(bodies[j].axis);
    const double ia = 1.0 / sizes[j].along, ib = 1.0 / sizes[j].across;
    const cv::Point2d extent = shape.extent(sizes[j]);
    Drawing& drawing = drawings_[j];
    if (!drawing.current) {
      drawing.box = {boxX0, boxY0, boxX1 - boxX0 + 1, boxY1 - boxY0 + 1};
      drawing.uncovered.resize(static_cast<size_t>(drawing.box.area()));
      drawing.drawn.assign(static_cast<size_t>(drawing.box.height), {0, -1});
      drawing.current = true;
    }
    // Pixels [from, to] of row y of the drawing: (1 - share) at each.
    const auto draw = [&](int y, int from, int to) {
      const double dy = y - c.y;
      double* uncovered = &drawing.uncovered[static_cast<size_t>(y - boxY0) *
                                                 static_cast<size_t>(drawing.box.width)];
      // In blocks of pixels: their places in the body's frame, then the shares there.
      constexpr int kBlock = 64;
      double along[kBlock], across[kBlock], share[kBlock];
      for (int start = from; start <= to; start += kBlock) {
        const int m = std::min(kBlock, to - start + 1);
        for (int k = 0; k < m; ++k) {
          const double dx = (start + k) - c.x;
          along[k] = (dx * cs + dy * sn) * ia;
          across[k] = (-dx * sn + dy * cs) * ib;
        }
        shape.at(along, across, static_cast<size_t>(m), share);
        double* out = uncovered + (start - boxX0);
        for (int k = 0; k < m; ++k) out[k] = 1.0 - share[k];
      }
    };
    for (int y = y0; y <= y1; ++y) {
      double* row = &free_[static_cast<size_t>(y - region_.y) * static_cast<size_t>(region_.width)];
      const double dy = y - c.y;
      // The row's stretch inside the body's rectangle: |dx cs + dy sn| <= along extent and
      // |-dx sn + dy cs| <= across extent.
      double from = x0 - c.x, to = x1 - c.x;
      const auto within = [&](double slope, double offset, double limit) {
        if (std::abs(slope) < 1e-9) {
          if (std::abs(offset) > limit) to = from - 1.0;
          return;
        }
        const double a = (-limit - offset) / slope, b = (limit - offset) / slope;
        from = std::max(from, std::min(a, b));
        to = std::min(to, std::max(a, b));
      };
      within(cs, dy * sn, extent.x);
      within(-sn, dy * cs, extent.y);
      if (to < from) continue;
      const int first = std::max(x0, static_cast<int>(std::floor(c.x + from)));
      const int last = std::min(x1, static_cast<int>(std::ceil(c.x + to)));
      if (first > last) continue;
      // The drawing's row holds one run of drawn pixels; it grows to hold this stretch.
      Drawing::Run& drawn = drawing.drawn[static_cast<size_t>(y - boxY0)];
      if (drawn.first > drawn.last) {
        draw(y, first, last);
        drawn = {first, last};
      } else {
        if (first < drawn.first) draw(y, first, drawn.first - 1);
        if (last > drawn.last) draw(y, drawn.last + 1, last);
        drawn = {std::min(first, drawn.first), std::max(last, drawn.last)};
      }
      const double* uncovered = &drawing.uncovered[static_cast<size_t>(y - boxY0) *
                                                       static_cast<size_t>(drawing.box.width) +
                                                   static_cast<size_t>(first - boxX0)];
      double* out = row + (first - region_.x);
      for (int k = 0; k <= last - first; ++k) out[k] *= uncovered[k];
    }
  }
  gainAt_.resize(count);
  for (int y = 0; y < region_.height; ++y) {
    const double* worth = &worth_[static_cast<size_t>(y + region_.y - area_.y) *
                                      static_cast<size_t>(area_.width) +
                                  static_cast<size_t>(region_.x - area_.x)];
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(region_.width);
    for (int x = 0; x < region_.width; ++x) {
      gainAt_[row + x] = static_cast<float>(worth[x] * free_[row + x]);
    }
  }
}

void TemplatePlacer::takeCells(const std::vector<BodyTemplate::Cell>& cells, const BodySize& size) {
  cellAlong_.clear();
  cellAcross_.clear();
  cellShare_.clear();
  for (const BodyTemplate::Cell& cell : cells) {
    cellAlong_.push_back(static_cast<float>(cell.along * size.along));
    cellAcross_.push_back(static_cast<float>(cell.across * size.across));
    cellShare_.push_back(static_cast<float>(cell.share));
  }
}

double TemplatePlacer::gainSlope(const BodyPlacement& pose, cv::Point3d& slope) const {
  const float cs = static_cast<float>(std::cos(pose.axis));
  const float sn = static_cast<float>(std::sin(pose.axis));
  const float ox = static_cast<float>(pose.centre.x - region_.x);
  const float oy = static_cast<float>(pose.centre.y - region_.y);
  const int width = region_.width;
  // Cells beyond the search box read its edge: background nothing else covers, as the box
  // leaves room around the body.
  const float maxX = static_cast<float>(region_.width - 1) - 1e-3f;
  const float maxY = static_cast<float>(region_.height - 1) - 1e-3f;
  const size_t n = cellAlong_.size();
  const float* u = cellAlong_.data();
  const float* v = cellAcross_.data();
  const float* w = cellShare_.data();
  const float* map = gainAt_.data();
  // In blocks of cells: where each falls and what it adds, in loops the compiler runs on
  // vectors, the map read cell by cell between them; then the sums, cell by cell in order, so
  // that they round as one running sum would.
  constexpr size_t kBlock = 64;
  float rx[kBlock], ry[kBlock], fx[kBlock], fy[kBlock];
  int at[kBlock];
  float c00[kBlock], c01[kBlock], c10[kBlock], c11[kBlock];
  float add[kBlock], addX[kBlock], addY[kBlock], addT[kBlock];
  float total = 0.0f, sx = 0.0f, sy = 0.0f, st = 0.0f;
  for (size_t first = 0; first < n; first += kBlock) {
    const size_t m = std::min(kBlock, n - first);
    const float* bu = u + first;
    const float* bv = v + first;
    const float* bw = w + first;
    for (size_t k = 0; k < m; ++k) {
      rx[k] = bu[k] * cs - bv[k] * sn;
      ry[k] = bu[k] * sn + bv[k] * cs;
      const float x = std::clamp(ox + rx[k], 0.0f, maxX);
      const float y = std::clamp(oy + ry[k], 0.0f, maxY);
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      fx[k] = x - static_cast<float>(ix);
      fy[k] = y - static_cast<float>(iy);
      at[k] = iy * width + ix;
    }
    for (size_t k = 0; k < m; ++k) {
      const float* row = map + at[k];
      const float* next = row + width;
      c00[k] = row[0];
      c01[k] = row[1];
      c10[k] = next[0];
      c11[k] = next[1];
    }
    for (size_t k = 0; k < m; ++k) {
      const float top = c00[k] + fx[k] * (c01[k] - c00[k]);
      const float bottom = c10[k] + fx[k] * (c11[k] - c10[k]);
      const float dx = bw[k] * ((1.0f - fy[k]) * (c01[k] - c00[k]) + fy[k] * (c11[k] - c10[k]));
      const float dy = bw[k] * (bottom - top);
      add[k] = bw[k] * (top + fy[k] * (bottom - top));
      addX[k] = dx;
      addY[k] = dy;
      // Turning moves the cell by (-ry, rx) per radian.
      addT[k] = -ry[k] * dx + rx[k] * dy;
    }
    for (size_t k = 0; k < m; ++k) {
      total += add[k];
      sx += addX[k];
      sy += addY[k];
      st += addT[k];
    }
  }
  slope = {sx, sy, st};
  return total;
}

void TemplatePlacer::place(const Detection& blob, std::vector<BodyPlacement>& bodies,
                           const std::vector<BodySize>& sizes, BodyTemplate& shape,
                           const PlacementSettings& settings,
                           const std::vector<BodyPlacement>& alternatives) {
  if (settings.rounds <= 0 || bodies.empty() || blob.pixels.empty()) return;
  const std::vector<BodyTemplate::Cell>& cells = shape.cells();
  if (cells.empty()) return;
  outsideCost_ = settings.outsideCost;

  // The work area: the blob and wherever a body can reach in its search.
  cv::Rect area = blob.box;
  for (size_t i = 0; i < bodies.size(); ++i) {
    area |= searchBox(bodies[i], sizes[i], shape);
    if (i < alternatives.size()) area |= searchBox(alternatives[i], sizes[i], shape);
  }
  area_ = area;
  // Every body has moved since the last call.
  if (drawings_.size() < bodies.size()) drawings_.resize(bodies.size());
  for (Drawing& drawing : drawings_) drawing.current = false;
  worth_.assign(static_cast<size_t>(area.width) * static_cast<size_t>(area.height), -outsideCost_);
  // Stripped as an animal alone is measured.
  const std::vector<cv::Point>& kept =
      eroder_.strip(blob.pixels, settings.erosions, core_) ? core_ : blob.pixels;
  for (const cv::Point& p : kept) {
    worth_[static_cast<size_t>(p.y - area.y) * static_cast<size_t>(area.width) +
           static_cast<size_t>(p.x - area.x)] = 1.0;
  }

  // Each body in turn climbs the slope of its gain, the others held: a step of `step` pixels
  // the way the gain rises fastest, turning counted as far as it moves a point half a semi-axis
  // from the centre; a step that does not gain is halved, down to the finest.
  constexpr double kFirstStep = 1.0;
  constexpr double kFinest = 0.25;
  constexpr double kMinGain = 1e-9;
  constexpr int kMaxTries = 12;
  for (int round = 0; round < settings.rounds; ++round) {
    bool moved = false;
    for (size_t i = 0; i < bodies.size(); ++i) {
      BodyPlacement& body = bodies[i];
      const bool withAlternative = round == 0 && i < alternatives.size();
      cv::Rect reach = searchBox(body, sizes[i], shape);
      if (withAlternative) reach |= searchBox(alternatives[i], sizes[i], shape);
      gatherOthers(i, reach, bodies, sizes, shape);
      takeCells(cells, sizes[i]);
      cv::Point3d slope;
      double best = gainSlope(body, slope);
      // The body moves to `pose` if it gains there.
      const auto tryPose = [&](const BodyPlacement& pose) {
        cv::Point3d poseSlope;
        const double g = gainSlope(pose, poseSlope);
        if (!(g > best + kMinGain)) return false;
        best = g;
        body = pose;
        drawings_[i].current = false;
        slope = poseSlope;
        return true;
      };
      if (withAlternative) tryPose(alternatives[i]);
      const double lever = 0.5 * sizes[i].along;
      double step = round == 0 ? kFirstStep : 0.5 * kFirstStep;
      for (int tries = 0; tries < kMaxTries && step >= kFinest; ++tries) {
        const double turn = slope.z / lever;
        const double norm = std::sqrt(slope.x * slope.x + slope.y * slope.y + turn * turn);
        if (!(norm > kMinGain)) break;
        const BodyPlacement next{body.centre + (step / norm) * cv::Point2d(slope.x, slope.y),
                                 body.axis + step * turn / norm / lever};
        if (tryPose(next)) {
          moved = true;
        } else {
          step *= 0.5;
        }
      }
    }
    // Settled: no body gains by any step.
    if (!moved) break;
  }
}

}  // namespace trailscope
