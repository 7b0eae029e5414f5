#include "icp.h"

#include <opencv2/core.hpp>

#include "track.h"

namespace trailscope {

namespace {

constexpr double kNoMatchDistance = 1000000.0;
constexpr int kMaxIterations = 40;
constexpr int kRepeatsToStop = 3;

}  // namespace

double findCorrespondencesExhaustive(const PointList& blobPoints,
                                     const PointList& templatePoints,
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

double findCorrespondences(const PointList& blobPoints, const PointList& templatePoints,
                           std::vector<int>& matchIndex) {
  return findCorrespondencesExhaustive(blobPoints, templatePoints, matchIndex);
}

PoseMatrix fitRigidTransform(const PointList& blobPoints, const PointList& templatePoints,
                             const std::vector<int>& matchIndex) {
  struct Pair {
    Point t;
    Point b;
    double d;
    double w;
  };
  std::vector<Pair> pairs;
  pairs.reserve(templatePoints.size());
  double dmax = 0.0;
  for (size_t i = 0; i < templatePoints.size(); ++i) {
    const int m = matchIndex[i];
    if (m == -1) continue;
    const Point t = templatePoints[i];
    const Point b = blobPoints[static_cast<size_t>(m)];
    const double d = squaredDistance(t, b);
    if (d > dmax) dmax = d;
    pairs.push_back({t, b, d, 0.0});
  }
  // All pairs at distance 0 (or none): the template already lies on the blob.
  if (pairs.empty() || dmax == 0.0) return PoseMatrix::identity();

  // Weighted sums kept as ints, truncated after every step: each step may lose up to one unit.
  int sumTx = 0, sumTy = 0, sumBx = 0, sumBy = 0;
  double weightSum = 0.0;
  for (Pair& p : pairs) {
    p.w = 1.0 - p.d / dmax;
    sumTx = static_cast<int>(p.t.x * p.w + sumTx);
    sumTy = static_cast<int>(p.t.y * p.w + sumTy);
    sumBx = static_cast<int>(p.b.x * p.w + sumBx);
    sumBy = static_cast<int>(p.b.y * p.w + sumBy);
    weightSum += p.w;
  }
  // Every pair at the same distance weighs 0.
  if (weightSum == 0.0) return PoseMatrix::identity();

  const int cTx = static_cast<int>(sumTx / weightSum);
  const int cTy = static_cast<int>(sumTy / weightSum);
  const int cBx = static_cast<int>(sumBx / weightSum);
  const int cBy = static_cast<int>(sumBy / weightSum);

  // Cross-covariance H = A W B, accumulated pair by pair.
  double h[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
  for (const Pair& p : pairs) {
    const double a[2] = {static_cast<double>(p.t.x - cTx), static_cast<double>(p.t.y - cTy)};
    const double wb[2] = {p.w * static_cast<double>(p.b.x - cBx),
                          p.w * static_cast<double>(p.b.y - cBy)};
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) h[r][c] += a[r] * wb[c];
    }
  }
  if (h[0][0] == 0.0 && h[0][1] == 0.0 && h[1][0] == 0.0 && h[1][1] == 0.0) {
    return PoseMatrix::identity();
  }

  cv::Matx22d hm(h[0][0], h[0][1], h[1][0], h[1][1]);
  cv::Mat w, u, vt;
  cv::SVD::compute(cv::Mat(hm), w, u, vt);
  const cv::Matx22d U(u);
  const cv::Matx22d V = cv::Matx22d(vt).t();

  // det(V Uᵀ), the product written out as a plain 2x2 matrix product.
  double vut[2][2];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) vut[r][c] = V(r, 0) * U(c, 0) + V(r, 1) * U(c, 1);
  }
  const double det = vut[0][0] * vut[1][1] - vut[0][1] * vut[1][0];

  // R = V (D Uᵀ) with D = diag(1, det): det keeps a mirror image out of the rotation.
  const double d[2][2] = {{1.0, 0.0}, {0.0, det}};
  double dut[2][2];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) dut[r][c] = d[r][0] * U(c, 0) + d[r][1] * U(c, 1);
  }
  double rot[2][2];
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) rot[r][c] = V(r, 0) * dut[0][c] + V(r, 1) * dut[1][c];
  }

  const double tx = cBx - (rot[0][0] * cTx + rot[0][1] * cTy);
  const double ty = cBy - (rot[1][0] * cTx + rot[1][1] * cTy);
  // The rotation is rebuilt from the first column of R alone.
  return PoseMatrix{rot[0][0], rot[1][0], tx, ty};
}

PoseMatrix fitPose(const PointList& blobPoints, const PointList& modelPoints,
                   const PoseMatrix& start) {
  if (blobPoints.empty() || modelPoints.empty()) return PoseMatrix::identity();

  PointList placed = modelPoints;
  Track::transformPoints(placed, start);
  PointList working = placed;
  std::vector<int> matchIndex;
  matchIndex.reserve(placed.size());

  PoseMatrix accumulated = PoseMatrix::identity();
  double totalError = kNoMatchDistance;
  int unchanged = 0;
  for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
    const double previousError = totalError;
    totalError = findCorrespondences(blobPoints, working, matchIndex);
    accumulated = fitRigidTransform(blobPoints, working, matchIndex) * accumulated;
    // Always from the first placement, so the rounding of the points does not pile up.
    working = placed;
    Track::transformPoints(working, accumulated);
    if (previousError - totalError == 0.0 && ++unchanged >= kRepeatsToStop) break;
  }
  return accumulated;
}

}  // namespace trailscope
