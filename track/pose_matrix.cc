#include "track/pose_matrix.h"

#include <cmath>
#include <stdexcept>

namespace trailscope {

double PoseMatrix::at(int row, int column) const {
  const double m[3][3] = {{c, -s, tx}, {s, c, ty}, {0.0, 0.0, 1.0}};
  if (row < 0 || row > 2 || column < 0 || column > 2) {
    throw std::out_of_range("PoseMatrix::at: index outside 3x3");
  }
  return m[row][column];
}

PoseMatrix PoseMatrix::operator*(const PoseMatrix& r) const {
  // Row 0 of the left factor is (c, -s, tx), column 0 of the right one (r.c, r.s, 0), column 2
  // (r.tx, r.ty, 1). The zero terms of the 3x3 product add nothing, so they are left out; the
  // other terms are added in the order of the inner index.
  PoseMatrix p;
  p.c = c * r.c + (-s) * r.s;
  p.s = s * r.c + c * r.s;
  p.tx = c * r.tx + (-s) * r.ty + tx;
  p.ty = s * r.tx + c * r.ty + ty;
  return p;
}

double PoseMatrix::headingDegrees() const {
  PointList lever = {{0, 0}, {100, 0}};
  transformPoints(lever, *this);
  const int dx = lever[1].x - lever[0].x;
  const int dy = lever[1].y - lever[0].y;
  // atan2 in double on the exact integers, rounded once to single precision; atan2f is not
  // correctly rounded in every C library and would change the last digits.
  const float angle = static_cast<float>(std::atan2(static_cast<double>(static_cast<float>(dy)),
                                                    static_cast<double>(static_cast<float>(dx))));
  return static_cast<double>(angle) * 57.29577951308232;
}

void transformPoints(PointList& points, const PoseMatrix& pose) {
  transformPoints(points, pose, points);
}

void transformPoints(const PointList& points, const PoseMatrix& pose, PointList& moved) {
  const double m00 = pose.c, m01 = -pose.s, m02 = pose.tx;
  const double m10 = pose.s, m11 = pose.c, m12 = pose.ty;
  moved.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const double x = points[i].x;
    const double y = points[i].y;
    const double qx = m00 * x + m01 * y + m02;
    const double qy = m10 * x + m11 * y + m12;
    moved[i].x = static_cast<int>(qx / 1.0 + 0.5);
    moved[i].y = static_cast<int>(qy / 1.0 + 0.5);
  }
}

}  // namespace trailscope
