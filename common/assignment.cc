#include "common/assignment.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace trailscope {

std::vector<int> solveAssignment(const CostMatrix& matrix) {
  AssignmentSolver solver;
  return solver.solve(matrix);
}

const std::vector<int>& AssignmentSolver::solve(const CostMatrix& matrix) {
  const int rows = matrix.rows;
  const int cols = matrix.cols;
  if (rows < 0 || cols < 0 || matrix.cost.size() != static_cast<size_t>(rows) * cols) {
    throw std::invalid_argument("solveAssignment: the cost table does not have rows x cols entries");
  }
  result_.assign(static_cast<size_t>(rows), -1);
  if (rows == 0 || cols == 0) return result_;

  // The algorithm below wants no more rows than columns: otherwise it works on the transpose.
  const bool transposed = rows > cols;
  const int n = transposed ? cols : rows;
  const int m = transposed ? rows : cols;

  // Forbidden pairs get a cost above any sum of allowed ones, so an optimum uses as few of them
  // as it can; they are dropped from the result afterwards.
  double largest = 0.0;
  for (double c : matrix.cost) {
    if (std::isfinite(c)) largest = std::max(largest, std::abs(c));
  }
  const double big = (largest + 1.0) * (static_cast<double>(n) + 1.0) * 2.0;
  dense_.resize(static_cast<size_t>(n) * m);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      const double c = transposed ? matrix.at(j, i) : matrix.at(i, j);
      dense_[static_cast<size_t>(i) * m + j] = std::isfinite(c) ? c : big;
    }
  }

  // 1-based potentials u (rows), v (columns); p[j] is the row holding column j (0: none).
  u_.assign(static_cast<size_t>(n) + 1, 0.0);
  v_.assign(static_cast<size_t>(m) + 1, 0.0);
  p_.assign(static_cast<size_t>(m) + 1, 0);
  way_.assign(static_cast<size_t>(m) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    p_[0] = i;
    int j0 = 0;
    minv_.assign(static_cast<size_t>(m) + 1, std::numeric_limits<double>::infinity());
    used_.assign(static_cast<size_t>(m) + 1, 0);
    do {
      used_[j0] = 1;
      const int i0 = p_[j0];
      double delta = std::numeric_limits<double>::infinity();
      int j1 = 0;
      for (int j = 1; j <= m; ++j) {
        if (used_[j]) continue;
        const double cur = dense_[static_cast<size_t>(i0 - 1) * m + (j - 1)] - u_[i0] - v_[j];
        if (cur < minv_[j]) {
          minv_[j] = cur;
          way_[j] = j0;
        }
        if (minv_[j] < delta) {
          delta = minv_[j];
          j1 = j;
        }
      }
      for (int j = 0; j <= m; ++j) {
        if (used_[j]) {
          u_[p_[j]] += delta;
          v_[j] -= delta;
        } else {
          minv_[j] -= delta;
        }
      }
      j0 = j1;
    } while (p_[j0] != 0);
    do {
      const int j1 = way_[j0];
      p_[j0] = p_[j1];
      j0 = j1;
    } while (j0 != 0);
  }

  for (int j = 1; j <= m; ++j) {
    if (p_[j] == 0) continue;
    const int row = transposed ? j - 1 : p_[j] - 1;
    const int col = transposed ? p_[j] - 1 : j - 1;
    if (std::isfinite(matrix.at(row, col))) result_[static_cast<size_t>(row)] = col;
  }
  return result_;
}

}  // namespace trailscope
