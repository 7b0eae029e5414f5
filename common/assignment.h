#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace trailscope {

// Marks a pair that may not be assigned.
inline constexpr double kForbidden = std::numeric_limits<double>::infinity();

// A rows x cols matrix of pair costs, row-major.
struct CostMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> cost;

  CostMatrix() = default;
  CostMatrix(int r, int c, double value = kForbidden)
      : rows(r), cols(c), cost(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), value) {}
  double& at(int r, int c) { return cost[static_cast<std::size_t>(r) * cols + c]; }
  double at(int r, int c) const { return cost[static_cast<std::size_t>(r) * cols + c]; }
};

// Minimum-cost assignment of rows to columns, each used at most once, by the Hungarian algorithm
// (shortest augmenting paths with potentials, O(n^2 m)). As many pairs as possible are made
// among the allowed ones; among those sets, the one of least total cost. Returns the column of
// every row, or -1 for a row left without one. Costs must be finite or kForbidden.
// Written here rather than taken from a library: it is small, and no other dependency is needed.
std::vector<int> solveAssignment(const CostMatrix& matrix);

// The same, reusing the caller's working memory (for per-frame use without allocation).
class AssignmentSolver {
 public:
  const std::vector<int>& solve(const CostMatrix& matrix);

 private:
  std::vector<double> dense_, u_, v_, minv_;
  std::vector<int> p_, way_, result_;
  std::vector<char> used_;
};

}  // namespace trailscope
