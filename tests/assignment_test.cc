// The Hungarian algorithm: known optima, forbidden pairs, rectangles, and brute force on random
// small tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "common/assignment.h"

namespace trailscope {
namespace {

// Checks the assignment solvers by hand-worked cases and by exhaustive search on small tables. A
// table goes to a solver, which returns one column per row, with -1 for a row left alone; the
// helpers turn that vector into a pair count and a total cost. The random tests first check that
// the columns are in range, allowed and distinct, then compare count and cost with a recursive
// search over the same table. The sparse solver gets the same tables as lists of allowed pairs,
// and runs under both goals.
CostMatrix matrixOf(int rows, int cols, const std::vector<double>& values) {
  CostMatrix m(rows, cols);
  m.cost = values;
  return m;
}

double totalCost(const CostMatrix& m, const std::vector<int>& columns) {
  double sum = 0.0;
  for (int r = 0; r < m.rows; ++r) {
    // A row left alone holds -1, which adds nothing and must not be used as a column index.
    if (columns[r] >= 0) sum += m.at(r, columns[r]);
  }
  return sum;
}

int pairCount(const std::vector<int>& columns) {
  return static_cast<int>(std::count_if(columns.begin(), columns.end(), [](int c) { return c >= 0; }));
}

// Every way to give each row a distinct column or none, keeping the most pairs, then the least
// total cost: (pairs, cost).
std::pair<int, double> bruteForce(const CostMatrix& m) {
  // Starting at -1 pairs lets the first finished branch, which makes no pair, replace this value,
  // so a fully forbidden table yields (0, 0.0).
  std::pair<int, double> best{-1, 0.0};
  std::vector<int> columns(static_cast<size_t>(m.rows), -1);
  std::vector<char> used(static_cast<size_t>(m.cols), 0);
  // The lambda gets itself as an argument because it cannot name itself in its own initializer;
  // the explicit return type lets it call itself before a type could be deduced. A 6 x 6 table
  // with nothing forbidden reaches 13,327 leaves, so tables must stay small.
  const auto visit = [&](auto&& self, int row, int pairs, double cost) -> void {
    if (row == m.rows) {
      // The 1e-9 margin keeps rounding noise in a sum from counting as a cheaper answer.
      if (pairs > best.first || (pairs == best.first && cost < best.second - 1e-9)) {
        best = {pairs, cost};
      }
      return;
    }
    // Leaving the row alone is tried even when columns are free, since an early row may have to
    // give up a column for a later one.
    self(self, row + 1, pairs, cost);
    for (int c = 0; c < m.cols; ++c) {
      if (used[c] || m.at(row, c) == kForbidden) continue;
      used[c] = 1;
      self(self, row + 1, pairs + 1, cost + m.at(row, c));
      // Frees the column again so that sibling branches start from the same state.
      used[c] = 0;
    }
  };
  visit(visit, 0, 0, 0.0);
  return best;
}

struct KnownCase {
  // Becomes the test's suffix, so it must be unique in the suite and hold only characters that
  // gtest accepts in names.
  const char* name;
  int rows, cols;
  // Row by row: in a 2 x 2 case, {1, 2, 3, 100} puts 3 at row 1, column 0.
  std::vector<double> cost;
  std::vector<int> expected;
};

class AssignmentKnown : public ::testing::TestWithParam<KnownCase> {};

// Compares the columns themselves, not their cost, so a case added here needs a single best
// answer. In MostPairsFirst, two pairs costing 1 + 1 = 2 beat the lone pair costing 0.
TEST_P(AssignmentKnown, GivesTheOptimum) {
  const KnownCase& c = GetParam();
  EXPECT_EQ(solveAssignment(matrixOf(c.rows, c.cols, c.cost)), c.expected);
}

constexpr double F = kForbidden;

INSTANTIATE_TEST_SUITE_P(
    Cases, AssignmentKnown,
    ::testing::Values(
        // Greedy takes (0,0) at 1 and pays 100 for row 1; the optimum crosses over.
        KnownCase{"GreedyIsWrong", 2, 2, {1, 2, 3, 100}, {1, 0}},
        KnownCase{"Classic3x3", 3, 3, {4, 1, 3, 2, 0, 5, 3, 2, 2}, {1, 0, 2}},
        KnownCase{"MoreColumns", 2, 4, {9, 9, 1, 9, 9, 2, 9, 1}, {2, 3}},
        KnownCase{"MoreRows", 3, 1, {5, 1, 3}, {-1, 0, -1}},
        // A forbidden pair is never made, even if it leaves a row alone.
        KnownCase{"ForbiddenLeavesRowAlone", 2, 2, {1, F, 2, F}, {0, -1}},
        // Forbidding the cheap pair forces the only full assignment.
        KnownCase{"MostPairsFirst", 2, 2, {0, 1, 1, F}, {1, 0}},
        KnownCase{"AllForbidden", 2, 3, {F, F, F, F, F, F}, {-1, -1}},
        KnownCase{"NegativeCosts", 2, 2, {-5, -1, -4, -3}, {0, 1}},
        KnownCase{"Empty", 0, 3, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Assignment, MatchesBruteForceOnRandomSmallTables) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> side(1, 6);
  std::uniform_real_distribution<double> value(-10.0, 50.0);
  std::bernoulli_distribution forbidden(0.3);
  for (int trial = 0; trial < 400; ++trial) {
    CostMatrix m(side(random), side(random));
    // Whole-number costs make equal totals common and keep the sums exact.
    for (double& c : m.cost) c = forbidden(random) ? kForbidden : std::round(value(random));
    const std::vector<int> columns = solveAssignment(m);
    ASSERT_EQ(columns.size(), static_cast<size_t>(m.rows));
    std::vector<char> used(static_cast<size_t>(m.cols), 0);
    for (int r = 0; r < m.rows; ++r) {
      if (columns[r] < 0) continue;
      ASSERT_LT(columns[r], m.cols);
      ASSERT_NE(m.at(r, columns[r]), kForbidden);
      ASSERT_FALSE(used[columns[r]]) << "column used twice";
      used[columns[r]] = 1;
    }
    // Only the count and the cost are compared, because tied tables have several best answers and
    // the solver may return any of them.
    const auto [pairs, cost] = bruteForce(m);
    ASSERT_EQ(pairCount(columns), pairs) << "trial " << trial;
    ASSERT_NEAR(totalCost(m, columns), cost, 1e-9) << "trial " << trial;
  }
}

std::vector<AssignmentPair> pairsOf(const CostMatrix& m) {
  std::vector<AssignmentPair> pairs;
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.cols; ++c) {
      // A forbidden pair is expressed by its absence from the list.
      if (m.at(r, c) != kForbidden) pairs.push_back({r, c, m.at(r, c)});
    }
  }
  return pairs;
}

// Every way to give each row a distinct column or none: the least total cost, pairs not counted.
double leastCostByBruteForce(const CostMatrix& m) {
  // Making no pair costs 0, so the result is never positive: a table with only positive costs
  // gives 0.
  double best = 0.0;
  std::vector<char> used(static_cast<size_t>(m.cols), 0);
  const auto visit = [&](auto&& self, int row, double cost) -> void {
    if (row == m.rows) {
      best = std::min(best, cost);
      return;
    }
    self(self, row + 1, cost);
    for (int c = 0; c < m.cols; ++c) {
      if (used[c] || m.at(row, c) == kForbidden) continue;
      used[c] = 1;
      self(self, row + 1, cost + m.at(row, c));
      used[c] = 0;
    }
  };
  visit(visit, 0, 0.0);
  return best;
}

// Returns void because the ASSERT macros leave the function with a plain return. The size is
// checked before the loop indexes by row, and the upper bound before the column is used as an
// index.
void expectValid(const CostMatrix& m, const std::vector<int>& columns) {
  ASSERT_EQ(columns.size(), static_cast<size_t>(m.rows));
  std::vector<char> used(static_cast<size_t>(m.cols), 0);
  for (int r = 0; r < m.rows; ++r) {
    if (columns[r] < 0) continue;
    ASSERT_LT(columns[r], m.cols);
    ASSERT_NE(m.at(r, columns[r]), kForbidden);
    ASSERT_FALSE(used[columns[r]]) << "column used twice";
    used[columns[r]] = 1;
  }
}

TEST(SparseAssignment, MatchesBruteForceOnRandomSmallTables) {
  std::mt19937 random(777);
  std::uniform_int_distribution<int> side(1, 6);
  std::uniform_real_distribution<double> value(-10.0, 50.0);
  std::bernoulli_distribution forbidden(0.4);
  for (int trial = 0; trial < 600; ++trial) {
    CostMatrix m(side(random), side(random));
    for (double& c : m.cost) c = forbidden(random) ? kForbidden : std::round(value(random));
    const std::vector<int> most =
        solveSparseAssignment(m.rows, m.cols, pairsOf(m), AssignmentGoal::kMostPairs);
    expectValid(m, most);
    const auto [pairs, cost] = bruteForce(m);
    ASSERT_EQ(pairCount(most), pairs) << "trial " << trial;
    ASSERT_NEAR(totalCost(m, most), cost, 1e-9) << "trial " << trial;

    // Under this goal the pair count is not checked, as a pair with a positive cost is better left
    // out.
    const std::vector<int> least =
        solveSparseAssignment(m.rows, m.cols, pairsOf(m), AssignmentGoal::kLeastCost);
    expectValid(m, least);
    ASSERT_NEAR(totalCost(m, least), leastCostByBruteForce(m), 1e-9) << "trial " << trial;
  }
}

TEST(SparseAssignment, LeastCostMayLeaveAPairOutThatMostPairsMakes) {
  // Row 0 with column 0 is worth 100; the two pairs (0,1) and (1,0) are worth 2 together.
  const std::vector<AssignmentPair> pairs = {{0, 0, -100}, {0, 1, -1}, {1, 0, -1}};
  // Taking (0,0) uses up column 0, the only one row 1 can have, so row 1 stays alone at a total of
  // -100 against -2.
  EXPECT_EQ(solveSparseAssignment(2, 2, pairs, AssignmentGoal::kLeastCost),
            std::vector<int>({0, -1}));
  EXPECT_EQ(solveSparseAssignment(2, 2, pairs, AssignmentGoal::kMostPairs),
            std::vector<int>({1, 0}));
}

TEST(SparseAssignment, ManyRowsAndColumnsWithFewPairs) {
  // 200,000 x 200,000 as a table would be 320 GB; here it is the 3 pairs.
  const int n = 200'000;
  const std::vector<AssignmentPair> pairs = {{5, 7, 1.0}, {5, 8, 0.5}, {n - 1, 8, 0.25}};
  const std::vector<int> columns = solveSparseAssignment(n, n, pairs, AssignmentGoal::kMostPairs);
  // Row 5 gets the dearer column 7, because taking column 8 at 0.5 would leave the last row with
  // nothing.
  EXPECT_EQ(columns[5], 7);
  EXPECT_EQ(columns[n - 1], 8);
  EXPECT_EQ(pairCount(columns), 2);
}

// The sizes go from 3 x 3 down to 1 x 2 and back up, so state left over from an earlier solve
// would show in either direction.
TEST(Assignment, ReusedSolverGivesTheSameAsAFreshOne) {
  AssignmentSolver solver;
  const CostMatrix big = matrixOf(3, 3, {4, 1, 3, 2, 0, 5, 3, 2, 2});
  const CostMatrix small = matrixOf(1, 2, {7, 3});
  EXPECT_EQ(solver.solve(big), solveAssignment(big));
  EXPECT_EQ(solver.solve(small), std::vector<int>({1}));
  EXPECT_EQ(solver.solve(big), solveAssignment(big));
}

}  // namespace
}  // namespace trailscope
