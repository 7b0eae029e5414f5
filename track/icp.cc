#include "track/icp.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

namespace trailscope {

namespace {

constexpr double kNoMatchDistance = 1000000.0;
// Query positions remembered beyond the points' box on each side, in pixels: a template placed
// on its blob reaches about half its length past it.
constexpr int kRememberedMargin = 24;
// The grid a blob's points lie on: one point per 4x4 block of the frame.
constexpr int kGridStep = 4;
// Points scattered more thinly than this over the cells of their box are left to the row scan
// alone: the table would cost more to fill than it saves.
constexpr long long kMostGridCellsPerPoint = 16;

// What an iteration of a fit found from one set of points.
struct Visit {
  std::uint64_t hash;  // pointsHash of its points
  double totalError;
  PoseMatrix step;
};

// fitPose's working memory.
struct FitMemory {
  NearestPointIndex blob;
  PointList placed, working;
  // The points of every visit, one template's worth after another, in the order of `visits`.
  PointList visitedPoints;
  std::vector<Visit> visits;
  std::vector<int> matchIndex;
  std::vector<double> weights;
};

// A cheap fingerprint of a point list, so that most lists that differ are told apart without
// comparing them point by point.
std::uint64_t pointsHash(const PointList& points) {
  std::uint64_t hash = 0;
  for (const Point& p : points) {
    const std::uint64_t packed =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) |
        static_cast<std::uint32_t>(p.y);
    hash = (hash ^ packed) * 0x9E3779B97F4A7C15ull;
  }
  return hash;
}

}  // namespace

double findCorrespondencesExhaustive(const PointList& blobPoints, const PointList& templatePoints,
                                     std::vector<int>& matchIndex) {
  matchIndex.clear();
  double total = 0.0;
  for (const Point& t : templatePoints) {
    double best = kNoMatchDistance;
    int index = -1;
    for (size_t b = 0; b < blobPoints.size(); ++b) {
      const double d = squaredDistance(t, blobPoints[b]);
      if (d < best) {
        best = d;
        index = static_cast<int>(b);
      }
    }
    matchIndex.push_back(index);
    total += best;
  }
  return total;
}

void NearestPointIndex::reset(const PointList& points) {
  sorted_.clear();
  rows_.clear();
  grid_.clear();
  gridColumns_ = gridRows_ = 0;
  left_ = top_ = width_ = height_ = 0;
  // A new number outdates every answer kept; at the wrap they are cleared once.
  if (++points_ == 0) {
    std::fill(answers_.begin(), answers_.end(), Answer{});
    points_ = 1;
  }
  sorted_.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    sorted_.push_back({points[i].y, points[i].x, static_cast<int>(i)});
  }
  // Blob points arrive in row order already; only other lists need sorting. Equal points keep
  // their list order.
  const auto rowMajor = [](const Entry& a, const Entry& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  };
  if (!std::is_sorted(sorted_.begin(), sorted_.end(), rowMajor)) {
    std::stable_sort(sorted_.begin(), sorted_.end(), rowMajor);
  }
  if (sorted_.empty()) return;
  int right = sorted_[0].x, bottom = sorted_.back().y;
  left_ = right;
  top_ = sorted_[0].y;
  for (const Entry& e : sorted_) {
    left_ = std::min(left_, e.x);
    right = std::max(right, e.x);
  }
  buildGrid(left_, top_, right, bottom);
  // Points on the grid are searched over its cells alone.
  if (grid_.empty()) {
    for (int i = 0; i < static_cast<int>(sorted_.size()); ++i) {
      if (rows_.empty() || rows_.back().y != sorted_[i].y) rows_.push_back({sorted_[i].y, i, i});
      rows_.back().end = i + 1;
    }
  }
  left_ -= kRememberedMargin;
  top_ -= kRememberedMargin;
  width_ = right + kRememberedMargin - left_ + 1;
  height_ = bottom + kRememberedMargin - top_ + 1;
}

void NearestPointIndex::buildGrid(int left, int top, int right, int bottom) {
  const auto offGrid = [&](const Entry& e) {
    return (static_cast<long long>(e.x) - left) % kGridStep != 0 ||
           (static_cast<long long>(e.y) - top) % kGridStep != 0;
  };
  if (std::any_of(sorted_.begin(), sorted_.end(), offGrid)) return;
  const long long columns = (static_cast<long long>(right) - left) / kGridStep + 1;
  const long long rows = (static_cast<long long>(bottom) - top) / kGridStep + 1;
  if (columns * rows > kMostGridCellsPerPoint * static_cast<long long>(sorted_.size())) return;
  gridLeft_ = left;
  gridTop_ = top;
  gridColumns_ = static_cast<int>(columns);
  gridRows_ = static_cast<int>(rows);
  grid_.assign(static_cast<size_t>(columns * rows), -1);
  // Equal points stand in sorted_ in their list order: the first of them is the earliest.
  for (int i = static_cast<int>(sorted_.size()) - 1; i >= 0; --i) {
    const Entry& e = sorted_[static_cast<size_t>(i)];
    grid_[static_cast<size_t>((e.y - top) / kGridStep) * gridColumns_ + (e.x - left) / kGridStep] =
        i;
  }
}

const NearestPointIndex::Entry* NearestPointIndex::nearestOnGrid(const Point& query) const {
  // Per axis, the nearest grid lines: the one below the query's offset within its cell is
  // nearer when the offset is under half a step, the one above when it is over, both at half.
  const auto nearestLines = [](long long offset, int& first, int& second) {
    const long long below =
        offset >= 0 ? offset / kGridStep : -((-offset + kGridStep - 1) / kGridStep);
    const long long within = offset - below * kGridStep;
    const long long lo = 2 * within <= kGridStep ? below : below + 1;
    const long long hi = 2 * within < kGridStep ? below : below + 1;
    first = static_cast<int>(std::clamp<long long>(lo, -1, 1 << 30));
    second = static_cast<int>(std::clamp<long long>(hi, -1, 1 << 30));
  };
  int column0, column1, row0, row1;
  nearestLines(static_cast<long long>(query.x) - gridLeft_, column0, column1);
  nearestLines(static_cast<long long>(query.y) - gridTop_, row0, row1);
  const Entry* found = nullptr;
  for (int row = row0; row <= row1; ++row) {
    if (row < 0 || row >= gridRows_) continue;
    for (int column = column0; column <= column1; ++column) {
      if (column < 0 || column >= gridColumns_) continue;
      const int position = grid_[static_cast<size_t>(row) * gridColumns_ + column];
      if (position < 0) continue;
      const Entry* e = &sorted_[static_cast<size_t>(position)];
      if (found == nullptr || e->index < found->index) found = e;
    }
  }
  return found;
}

void NearestPointIndex::consider(const Entry& e, const Point& query, double& best,
                                 const Entry*& found) {
  const double d = squaredDistance(query, Point{e.x, e.y});
  if (d < best || (d == best && found != nullptr && e.index < found->index)) {
    best = d;
    found = &e;
  }
}

const NearestPointIndex::Entry* NearestPointIndex::scanGrid(const Point& query,
                                                            double& best) const {
  // The rows scan of nearestEntry over the grid's cells: rows and columns are found by
  // arithmetic instead of by search, and empty cells are passed over.
  const auto firstAtOrAfter = [](long long offset, int count) {
    const long long line = offset <= 0 ? 0 : (offset + kGridStep - 1) / kGridStep;
    return static_cast<int>(std::min<long long>(line, count));
  };
  const int startRow = firstAtOrAfter(static_cast<long long>(query.y) - gridTop_, gridRows_);
  const int startColumn = firstAtOrAfter(static_cast<long long>(query.x) - gridLeft_, gridColumns_);
  const Entry* found = nullptr;
  const auto scanGridRow = [&](int row, double dy2) {
    const int* cells = grid_.data() + static_cast<size_t>(row) * gridColumns_;
    for (int column = startColumn; column < gridColumns_; ++column) {
      const double dx = static_cast<double>(gridLeft_) + kGridStep * column - query.x;
      if (dx * dx + dy2 > best) break;
      if (cells[column] >= 0)
        consider(sorted_[static_cast<size_t>(cells[column])], query, best, found);
    }
    for (int column = startColumn - 1; column >= 0; --column) {
      const double dx =
          static_cast<double>(query.x) - (static_cast<double>(gridLeft_) + kGridStep * column);
      if (dx * dx + dy2 > best) break;
      if (cells[column] >= 0)
        consider(sorted_[static_cast<size_t>(cells[column])], query, best, found);
    }
  };
  for (int row = startRow; row < gridRows_; ++row) {
    const double dy = static_cast<double>(gridTop_) + kGridStep * row - query.y;
    if (dy * dy > best) break;
    scanGridRow(row, dy * dy);
  }
  for (int row = startRow - 1; row >= 0; --row) {
    const double dy =
        static_cast<double>(query.y) - (static_cast<double>(gridTop_) + kGridStep * row);
    if (dy * dy > best) break;
    scanGridRow(row, dy * dy);
  }
  return found;
}

void NearestPointIndex::scanRow(const Row& row, const Point& query, double dy2, double& best,
                                const Entry*& found) const {
  const auto consider = [&](const Entry& e) { NearestPointIndex::consider(e, query, best, found); };
  const Entry* first = sorted_.data() + row.begin;
  const Entry* last = sorted_.data() + row.end;
  const Entry* start =
      std::lower_bound(first, last, query.x, [](const Entry& e, int x) { return e.x < x; });
  // Points further along the row only get further away. Below squared distance 1000000 the
  // single-precision squares are exact, so this bound is exact too; at equality a point with an
  // earlier position can still tie, so the scan stops only past it.
  for (const Entry* e = start; e != last; ++e) {
    const double dx = static_cast<double>(e->x) - query.x;
    if (dx * dx + dy2 > best) break;
    consider(*e);
  }
  for (const Entry* e = start; e != first;) {
    --e;
    const double dx = static_cast<double>(query.x) - e->x;
    if (dx * dx + dy2 > best) break;
    consider(*e);
  }
}

const NearestPointIndex::Entry* NearestPointIndex::nearestEntry(const Point& query,
                                                               double& best) const {
  if (!grid_.empty()) {
    // No point can be nearer than the grid positions nearest to the query, and every point as
    // near stands on one of them.
    if (const Entry* e = nearestOnGrid(query)) {
      const double d = squaredDistance(query, Point{e->x, e->y});
      if (!(d < best)) return nullptr;
      best = d;
      return e;
    }
    return scanGrid(query, best);
  }
  const Entry* found = nullptr;
  // Rows further from the query's row only get further away, by the same argument as in a row.
  const auto start = std::lower_bound(rows_.begin(), rows_.end(), query.y,
                                      [](const Row& r, int y) { return r.y < y; });
  for (auto row = start; row != rows_.end(); ++row) {
    const double dy = static_cast<double>(row->y) - query.y;
    if (dy * dy > best) break;
    scanRow(*row, query, dy * dy, best, found);
  }
  for (auto row = start; row != rows_.begin();) {
    --row;
    const double dy = static_cast<double>(query.y) - row->y;
    if (dy * dy > best) break;
    scanRow(*row, query, dy * dy, best, found);
  }
  return found;
}

int NearestPointIndex::nearest(const Point& query, double& best) const {
  const Entry* found = nearestEntry(query, best);
  return found != nullptr ? found->index : -1;
}

int NearestPointIndex::nearestRemembered(const Point& query, double& best) {
  best = kNoMatchDistance;
  const int x = query.x - left_, y = query.y - top_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return nearest(query, best);
  const size_t area = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (answers_.size() < area) answers_.resize(area);
  Answer& answer = answers_[static_cast<size_t>(y) * width_ + x];
  if (answer.points != points_) {
    const Entry* found = nearestEntry(query, best);
    answer = {points_, found != nullptr ? static_cast<int>(found - sorted_.data()) : -1};
    return found != nullptr ? found->index : -1;
  }
  if (answer.position < 0) return -1;
  const Entry& e = sorted_[static_cast<size_t>(answer.position)];
  best = squaredDistance(query, Point{e.x, e.y});
  return e.index;
}

namespace {

// findCorrespondences, also writing each matched pair's squared distance into `pairDistances`
// in pair order (template order, unmatched points left out), as fitRigidTransform measures it.
double findMatchesAndDistances(NearestPointIndex& blob, const PointList& templatePoints,
                               std::vector<int>& matchIndex, std::vector<double>& pairDistances) {
  matchIndex.clear();
  pairDistances.clear();
  double total = 0.0;
  for (const Point& t : templatePoints) {
    double best;
    const int match = blob.nearestRemembered(t, best);
    matchIndex.push_back(match);
    if (match != -1) pairDistances.push_back(best);
    total += best;
  }
  return total;
}

// fitRigidTransform once each pair's squared distance is in `weights` (pair order); they become
// the pairs' weights.
PoseMatrix fitFromPairDistances(const PointList& blobPoints, const PointList& templatePoints,
                                const std::vector<int>& matchIndex, std::vector<double>& weights);

}  // namespace

double findCorrespondences(NearestPointIndex& blob, const PointList& templatePoints,
                           std::vector<int>& matchIndex) {
  matchIndex.clear();
  double total = 0.0;
  for (const Point& t : templatePoints) {
    double best;
    matchIndex.push_back(blob.nearestRemembered(t, best));
    total += best;
  }
  return total;
}

double findCorrespondences(const PointList& blobPoints, const PointList& templatePoints,
                           std::vector<int>& matchIndex) {
  NearestPointIndex index(blobPoints);
  return findCorrespondences(index, templatePoints, matchIndex);
}

PoseMatrix fitRigidTransform(const PointList& blobPoints, const PointList& templatePoints,
                             const std::vector<int>& matchIndex) {
  std::vector<double> weights;
  return fitRigidTransform(blobPoints, templatePoints, matchIndex, weights);
}

PoseMatrix fitRigidTransform(const PointList& blobPoints, const PointList& templatePoints,
                             const std::vector<int>& matchIndex, std::vector<double>& weights) {
  weights.clear();
  for (size_t i = 0; i < templatePoints.size(); ++i) {
    const int m = matchIndex[i];
    if (m != -1) {
      weights.push_back(squaredDistance(templatePoints[i], blobPoints[static_cast<size_t>(m)]));
    }
  }
  return fitFromPairDistances(blobPoints, templatePoints, matchIndex, weights);
}

namespace {

PoseMatrix fitFromPairDistances(const PointList& blobPoints, const PointList& templatePoints,
                                const std::vector<int>& matchIndex, std::vector<double>& weights) {
  // The pairs are walked twice more (weighted sums, cross-covariance) instead of being stored;
  // each pair's squared distance, then its weight, is kept in `weights`.
  const auto forEachPair = [&](auto&& visit) {
    size_t k = 0;
    for (size_t i = 0; i < templatePoints.size(); ++i) {
      const int m = matchIndex[i];
      if (m != -1) visit(templatePoints[i], blobPoints[static_cast<size_t>(m)], weights[k++]);
    }
  };

  double dmax = 0.0;
  for (const double d : weights) {
    if (d > dmax) dmax = d;
  }
  // No pairs, or all at distance 0: the template already lies on the blob.
  if (dmax == 0.0) return PoseMatrix::identity();

  // Weighted sums kept as ints, truncated after every step: each step may lose up to one unit.
  int sumTx = 0, sumTy = 0, sumBx = 0, sumBy = 0;
  double weightSum = 0.0;
  forEachPair([&](const Point& t, const Point& b, double& kept) {
    const double w = 1.0 - kept / dmax;
    kept = w;
    sumTx = static_cast<int>(t.x * w + sumTx);
    sumTy = static_cast<int>(t.y * w + sumTy);
    sumBx = static_cast<int>(b.x * w + sumBx);
    sumBy = static_cast<int>(b.y * w + sumBy);
    weightSum += w;
  });
  // Every pair at the same distance weighs 0.
  if (weightSum == 0.0) return PoseMatrix::identity();

  const int cTx = static_cast<int>(sumTx / weightSum);
  const int cTy = static_cast<int>(sumTy / weightSum);
  const int cBx = static_cast<int>(sumBx / weightSum);
  const int cBy = static_cast<int>(sumBy / weightSum);

  // Cross-covariance H = A W B, accumulated pair by pair.
  double h[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
  forEachPair([&](const Point& t, const Point& b, double w) {
    const double a[2] = {static_cast<double>(t.x - cTx), static_cast<double>(t.y - cTy)};
    const double wb[2] = {w * static_cast<double>(b.x - cBx), w * static_cast<double>(b.y - cBy)};
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) h[r][c] += a[r] * wb[c];
    }
  });
  if (h[0][0] == 0.0 && h[0][1] == 0.0 && h[1][0] == 0.0 && h[1][1] == 0.0) {
    return PoseMatrix::identity();
  }

  const Svd2 svd = svd2(h);
  const auto& U = svd.u;
  const auto& V = svd.v;

  // det(V Uᵀ), the product written out as a plain 2x2 matrix product.
  double vut[2][2];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) vut[r][c] = V[r][0] * U[c][0] + V[r][1] * U[c][1];
  }
  const double det = vut[0][0] * vut[1][1] - vut[0][1] * vut[1][0];

  // R = V (D Uᵀ) with D = diag(1, det): det keeps a mirror image out of the rotation.
  const double d[2][2] = {{1.0, 0.0}, {0.0, det}};
  double dut[2][2];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) dut[r][c] = d[r][0] * U[c][0] + d[r][1] * U[c][1];
  }
  double rot[2][2];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) rot[r][c] = V[r][0] * dut[0][c] + V[r][1] * dut[1][c];
  }

  const double tx = cBx - (rot[0][0] * cTx + rot[0][1] * cTy);
  const double ty = cBy - (rot[1][0] * cTx + rot[1][1] * cTy);
  // The rotation is rebuilt from the first column of R alone.
  return PoseMatrix{rot[0][0], rot[1][0], tx, ty};
}

}  // namespace

Svd2 svd2(const double h[2][2]) {
  // OpenCV's SVD of a square matrix runs its one-sided Jacobi method on the transposed matrix,
  // rows 16 bytes apart, and leaves Uᵀ in that buffer. Calling the same routine the same way
  // gives the same bits without the allocations of cv::SVD::compute.
  double at[2][2] = {{h[0][0], h[1][0]}, {h[0][1], h[1][1]}};
  double w[2];
  double vt[2][2];
  cv::hal::SVD64f(&at[0][0], sizeof at[0], w, nullptr, sizeof at[0], &vt[0][0], sizeof vt[0], 2, 2,
                  2);
  Svd2 svd;
  for (int r = 0; r < 2; ++r) {
    svd.w[r] = w[r];
    for (int c = 0; c < 2; ++c) {
      svd.u[r][c] = at[c][r];
      svd.v[r][c] = vt[c][r];
    }
  }
  return svd;
}

FitResult fitPose(const PointList& blobPoints, const PointList& modelPoints,
                  const PoseMatrix& start, const FitCriteria& criteria) {
  FitResult result;
  if (blobPoints.empty() || modelPoints.empty()) return result;

  // Working memory kept from fit to fit, one per thread (a classic step's fits run side by side):
  // a fit then allocates nothing once the first few have run.
  thread_local FitMemory memory;
  NearestPointIndex& blob = memory.blob;
  blob.reset(blobPoints);
  PointList& placed = memory.placed;
  placed = modelPoints;
  transformPoints(placed, start);
  PointList& working = memory.working;
  working = placed;
  std::vector<int>& matchIndex = memory.matchIndex;
  std::vector<double>& weights = memory.weights;
  // An iteration's matches, error and step depend on nothing but its points (the blob is the
  // fit's): an iteration whose points rounded to the same pixels as an earlier one's only moves
  // the pose on by that step again. The fits settle into a cycle of a few sets of points, so on
  // the demo scenes more than half of the iterations repeat one before them.
  PointList& visitedPoints = memory.visitedPoints;
  std::vector<Visit>& visits = memory.visits;
  visitedPoints.clear();
  visits.clear();
  const size_t count = working.size();
  const auto findVisit = [&](std::uint64_t hash) -> const Visit* {
    for (size_t k = 0; k < visits.size(); ++k) {
      if (visits[k].hash == hash &&
          std::equal(working.begin(), working.end(), visitedPoints.begin() + k * count)) {
        return &visits[k];
      }
    }
    return nullptr;
  };

  double totalError = kNoMatchDistance;
  int unchanged = 0;
  while (result.iterations < criteria.maxIterations) {
    ++result.iterations;
    const double previousError = totalError;
    const std::uint64_t hash = pointsHash(working);
    PoseMatrix step;
    if (const Visit* visit = findVisit(hash)) {
      totalError = visit->totalError;
      step = visit->step;
    } else {
      // The search measured each pair's distance already: the fit starts from them.
      totalError = findMatchesAndDistances(blob, working, matchIndex, weights);
      step = fitFromPairDistances(blobPoints, working, matchIndex, weights);
      visits.push_back({hash, totalError, step});
      visitedPoints.insert(visitedPoints.end(), working.begin(), working.end());
    }
    result.pose = step * result.pose;
    // Always from the first placement, so the rounding of the points does not pile up.
    transformPoints(placed, result.pose, working);
    if (previousError - totalError == 0.0 && ++unchanged >= criteria.repeatsToStop) break;
  }
  result.meanSquaredDistance = totalError / static_cast<double>(modelPoints.size());
  return result;
}

}  // namespace trailscope
