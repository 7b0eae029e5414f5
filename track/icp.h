#pragma once

#include <vector>

#include "track/point_list.h"
#include "track/pose_matrix.h"

namespace trailscope {

inline constexpr int kDefaultFitIterations = 40;
inline constexpr int kDefaultFitRepeatsToStop = 3;

// When the fit stops.
struct FitCriteria {
  // Iterations at most; 1 or more.
  int maxIterations = kDefaultFitIterations;
  // The fit ends early at the iteration where the total squared distance has repeated the one
  // before it exactly this many times (counted over the whole fit, not in a row); 1 or more.
  int repeatsToStop = kDefaultFitRepeatsToStop;
};

// What a fit found and what it took.
struct FitResult {
  // The rigid motion (frame coordinates) that carries the template from `start` onto the blob.
  PoseMatrix pose;
  // Mean over the template points of the squared distance (full-resolution pixels²) to the
  // nearest blob point, measured at the start of the last iteration; 1000000 for a point with
  // none nearer. 0 when nothing was fitted.
  double meanSquaredDistance = 0.0;
  // Iterations run; 0 when the template or the blob is empty.
  int iterations = 0;
};

// Weighted iterative closest point: the template, first placed by `start`, fitted onto the blob's
// points until `criteria` stop it. An empty template or blob gives the identity.
FitResult fitPose(const PointList& blobPoints, const PointList& modelPoints,
                  const PoseMatrix& start, const FitCriteria& criteria = {});

// The blob's points grouped in rows of equal y, each row ordered by x, for a nearest-point search
// that scans rows outward from the query's and, within a row, points outward from the query's x,
// stopping wherever no closer point can follow. Built once per fit.
// Points that all lie on one grid of 4 pixels (as a blob's do) are kept instead in a table of
// the grid's cells over their box: a query whose nearest grid positions hold points is answered
// from those few cells, any other by the same scan over the table's rows and columns.
class NearestPointIndex {
 public:
  NearestPointIndex() = default;
  explicit NearestPointIndex(const PointList& points) { reset(points); }
  // The index of other points, keeping the memory of the last ones (a fit after another
  // allocates nothing, and the remembered answers of the last are not cleared but outdated).
  void reset(const PointList& points);

  // The position in the original list of the strictly nearest point with squared distance below
  // `best` (ties to the earlier position), or -1; `best` becomes its squared distance.
  int nearest(const Point& query, double& best) const;

  // nearest() with `best` starting at 1000000, remembered for each query position near the
  // points: the iterations of a fit ask again for the positions they asked for before, more so as
  // the fit settles. The answers are nearest()'s to the bit.
  int nearestRemembered(const Point& query, double& best);

 private:
  struct Entry {
    int y;
    int x;
    int index;
  };
  struct Row {
    int y;
    int begin;  // range in sorted_
    int end;
  };
  // Scans one row, at vertical offset dy from the query, for points at most `best` away.
  void scanRow(const Row& row, const Point& query, double dy2, double& best,
               const Entry*& found) const;
  // nearest() as the entry found, or nullptr.
  const Entry* nearestEntry(const Point& query, double& best) const;
  // The entry at the grid positions nearest to the query (two per axis where it lies halfway),
  // the earliest in the original list; nullptr when none of them holds a point.
  const Entry* nearestOnGrid(const Point& query) const;
  // nearestEntry() over the grid's cells, row by row outward as scanRow goes.
  const Entry* scanGrid(const Point& query, double& best) const;
  // Takes `e` as `found` when it is nearer than `best`, or as near and earlier in the list.
  static void consider(const Entry& e, const Point& query, double& best, const Entry*& found);
  // Fills the grid's cells when the points lie on one grid of kGridStep pixels, densely enough.
  void buildGrid(int left, int top, int right, int bottom);

  std::vector<Entry> sorted_;
  std::vector<Row> rows_;  // only for points off any grid (grid_ empty)
  // Per cell of the grid (row-major, gridColumns_ x gridRows_, cell (0, 0) at gridLeft_,
  // gridTop_), the position in sorted_ of the earliest point there, -1 for none; empty when the
  // points do not lie on one grid.
  std::vector<int> grid_;
  int gridLeft_ = 0, gridTop_ = 0, gridColumns_ = 0, gridRows_ = 0;
  // Per query position in the points' box with a margin (left_, top_, width_ x height_), the
  // position in sorted_ of its answer, -1 for none; valid only when its `points` is the index's
  // current one (an older one is unknown), so that nothing is cleared between point lists.
  struct Answer {
    unsigned points = 0;
    int position = -1;
  };
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  unsigned points_ = 0;  // the current point list's number, from 1
  std::vector<Answer> answers_;
};

// For each template point, the index of the strictly nearest blob point (ties to the earlier one),
// or -1 when none lies below squared distance 1000000. Returns the total of the smallest squared
// distances, with 1000000 for every unmatched point.
double findCorrespondences(NearestPointIndex& blob, const PointList& templatePoints,
                           std::vector<int>& matchIndex);
double findCorrespondences(const PointList& blobPoints, const PointList& templatePoints,
                           std::vector<int>& matchIndex);

// The same matches by exhaustive search; the reference that the fast search must agree with.
double findCorrespondencesExhaustive(const PointList& blobPoints, const PointList& templatePoints,
                                     std::vector<int>& matchIndex);

// One weighted rigid fit of the matched template points onto their blob points. Pairs at the
// largest distance get weight 0; a degenerate fit (no pairs, all pairs at one distance, or a zero
// cross-covariance) gives the identity.
PoseMatrix fitRigidTransform(const PointList& blobPoints, const PointList& templatePoints,
                             const std::vector<int>& matchIndex);
// The same with the pairs' working memory kept by the caller (a fit's iterations reuse it).
PoseMatrix fitRigidTransform(const PointList& blobPoints, const PointList& templatePoints,
                             const std::vector<int>& matchIndex, std::vector<double>& weights);

// H = U diag(w) Vᵀ for a 2x2 matrix, exactly as cv::SVD::compute gives it.
struct Svd2 {
  double u[2][2];
  double w[2];
  double v[2][2];  // V itself, not Vᵀ
};
Svd2 svd2(const double h[2][2]);

// Squared distance as the fit measures it: each int difference squared in single precision,
// the two squares added in double.
inline double squaredDistance(const Point& a, const Point& b) {
  const float dx = static_cast<float>(a.x - b.x);
  const float dy = static_cast<float>(a.y - b.y);
  const float dx2 = dx * dx;
  const float dy2 = dy * dy;
  return static_cast<double>(dx2) + static_cast<double>(dy2);
}

}  // namespace trailscope
