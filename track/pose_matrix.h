#pragma once

#include "track/point_list.h"

namespace trailscope {

// A rigid pose: the 3x3 matrix with rows (c, -s, tx), (s, c, ty), (0, 0, 1), mapping template
// coordinates to frame coordinates. Only the four free values are stored (32 bytes); every
// operation gives exactly the doubles that the full 3x3 matrix arithmetic would give.
struct PoseMatrix {
  double c = 1.0;
  double s = 0.0;
  double tx = 0.0;
  double ty = 0.0;

  static PoseMatrix identity() { return {}; }
  static PoseMatrix translation(double x, double y) { return {1.0, 0.0, x, y}; }

  // Element (row, column) of the full 3x3 matrix.
  double at(int row, int column) const;

  // The matrix product this × right: `right` acts first. Sums run over the inner index in
  // ascending order, as a plain 3x3 product does.
  PoseMatrix operator*(const PoseMatrix& right) const;

  // The heading in degrees from +x toward +y, -180 to 180: the direction of the template's +x
  // axis, measured on a 100-pixel lever moved to whole pixels as transformPoints moves points.
  double headingDegrees() const;

  bool operator==(const PoseMatrix&) const = default;
};

// Maps every point through the pose; coordinates become int by adding 0.5 and truncating toward
// zero (so results below -0.5 land one pixel toward the origin).
void transformPoints(PointList& points, const PoseMatrix& pose);
// The same into `moved` (resized to match), leaving `points` as they are.
void transformPoints(const PointList& points, const PoseMatrix& pose, PointList& moved);

}  // namespace trailscope
