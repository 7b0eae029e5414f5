#include "track/pose_matrix.h"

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

}  // namespace trailscope
