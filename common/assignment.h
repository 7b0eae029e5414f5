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

// One allowed pair of a sparse assignment and its cost (finite).
struct AssignmentPair {
  int row = 0;
  int col = 0;
  double cost = 0.0;
};

enum class AssignmentGoal {
  kMostPairs,  // as many pairs as possible, then the least total cost (as solveAssignment)
  kLeastCost,  // the least total cost, with any number of pairs: only pairs below 0 are worth one
};

// The assignment of `rows` rows to `cols` columns using only the given pairs, by successive
// shortest augmenting paths with potentials. Memory grows with rows + cols + pairs, never with
// rows x cols: thousands of ids of which few ever meet cost little. Returns the column of every
// row, or -1. A pair given twice counts with its lower cost.
std::vector<int> solveSparseAssignment(int rows, int cols, const std::vector<AssignmentPair>& pairs,
                                       AssignmentGoal goal);

}  // namespace trailscope
