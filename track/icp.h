#pragma once

#include <vector>

#include "point_list.h"
#include "pose_matrix.h"

namespace trailscope {

// Weighted iterative closest point: the rigid motion (in frame coordinates) that carries the
// template, first placed by `start`, onto the blob's points. At most 40 iterations; the loop ends
// early at the third iteration (counted over the whole call) whose total error repeats the one
// before exactly. An empty template or blob gives the identity.
PoseMatrix fitPose(const PointList& blobPoints, const PointList& modelPoints,
                   const PoseMatrix& start);

// For each template point, the index of the strictly nearest blob point (ties to the earlier one),
// or -1 when none lies below squared distance 1000000. Returns the total of the smallest squared
// distances, with 1000000 for every unmatched point.
double findCorrespondences(const PointList& blobPoints, const PointList& templatePoints,
                           std::vector<int>& matchIndex);

// The same matches by exhaustive search; the reference that the fast search must agree with.
double findCorrespondencesExhaustive(const PointList& blobPoints,
                                     const PointList& templatePoints,
                                     std::vector<int>& matchIndex);

// One weighted rigid fit of the matched template points onto their blob points. Pairs at the
// largest distance get weight 0; a degenerate fit (no pairs, all pairs at one distance, or a zero
// cross-covariance) gives the identity.
PoseMatrix fitRigidTransform(const PointList& blobPoints, const PointList& templatePoints,
                             const std::vector<int>& matchIndex);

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
