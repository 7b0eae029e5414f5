#include "common/assignment.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <stdexcept>
#include <utility>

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

std::vector<int> solveSparseAssignment(int rows, int cols, const std::vector<AssignmentPair>& pairs,
                                       AssignmentGoal goal) {
  if (rows < 0 || cols < 0) throw std::invalid_argument("solveSparseAssignment: a negative size");
  for (const AssignmentPair& p : pairs) {
    if (p.row < 0 || p.row >= rows || p.col < 0 || p.col >= cols || !std::isfinite(p.cost)) {
      throw std::invalid_argument("solveSparseAssignment: a pair outside the table or not finite");
    }
  }
  // The pairs of each row (compressed), as edges row -> column of a flow from a source through
  // the rows and columns to a sink. A row's match uses its edge backward; rowOf/colOf hold it.
  std::vector<int> start(static_cast<size_t>(rows) + 1, 0);
  for (const AssignmentPair& p : pairs) ++start[static_cast<size_t>(p.row) + 1];
  for (int r = 0; r < rows; ++r) start[r + 1] += start[r];
  std::vector<std::pair<int, double>> edges(pairs.size());
  {
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (const AssignmentPair& p : pairs)
      edges[static_cast<size_t>(fill[p.row]++)] = {p.col, p.cost};
  }
  std::vector<int> colOfRow(static_cast<size_t>(rows), -1), rowOfCol(static_cast<size_t>(cols), -1);
  std::vector<double> matchCost(static_cast<size_t>(rows), 0.0);

  // Nodes: rows 0..rows-1, columns rows..rows+cols-1, the sink last; the source is implicit
  // (every free row starts at distance 0 less its potential). Potentials keep every residual
  // edge's reduced cost at 0 or more, so Dijkstra finds the shortest paths.
  const int sink = rows + cols;
  const int nodes = sink + 1;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  std::vector<double> potential(static_cast<size_t>(nodes), 0.0);
  for (const AssignmentPair& p : pairs) {
    potential[static_cast<size_t>(rows + p.col)] =
        std::min(potential[static_cast<size_t>(rows + p.col)], p.cost);
  }
  for (int c = 0; c < cols; ++c) {
    potential[sink] = std::min(potential[sink], potential[static_cast<size_t>(rows + c)]);
  }
  double sourcePotential = 0.0;

  std::vector<double> dist(static_cast<size_t>(nodes));
  std::vector<int> previous(static_cast<size_t>(nodes));
  using Entry = std::pair<double, int>;
  for (;;) {
    std::fill(dist.begin(), dist.end(), kInfinity);
    std::fill(previous.begin(), previous.end(), -1);
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (int r = 0; r < rows; ++r) {
      if (colOfRow[r] >= 0) continue;
      dist[r] = std::max(0.0, sourcePotential - potential[r]);
      queue.push({dist[r], r});
    }
    const auto relax = [&](int from, int to, double cost) {
      const double d = dist[from] + std::max(0.0, cost + potential[from] - potential[to]);
      if (d < dist[to]) {
        dist[to] = d;
        previous[to] = from;
        queue.push({d, to});
      }
    };
    while (!queue.empty()) {
      const auto [d, node] = queue.top();
      queue.pop();
      if (d > dist[node]) continue;
      if (node < rows) {
        for (int e = start[node]; e < start[node + 1]; ++e) {
          if (edges[e].first != colOfRow[node]) relax(node, rows + edges[e].first, edges[e].second);
        }
      } else if (node < sink) {
        const int row = rowOfCol[node - rows];
        if (row < 0) {
          relax(node, sink, 0.0);
        } else {
          relax(node, row, -matchCost[row]);  // undoing the match gives its cost back
        }
      }
    }
    if (!std::isfinite(dist[sink])) break;
    const double pathCost = dist[sink] + potential[sink] - sourcePotential;
    if (goal == AssignmentGoal::kLeastCost && !(pathCost < 0.0)) break;

    // Flip the matches along the path: column, row, column, ... back to a free row.
    for (int col = previous[sink]; col >= 0;) {
      const int row = previous[col];
      const int c = col - rows;
      const int before = colOfRow[row];
      double cost = kInfinity;
      for (int e = start[row]; e < start[row + 1]; ++e) {
        if (edges[e].first == c) cost = std::min(cost, edges[e].second);
      }
      colOfRow[row] = c;
      rowOfCol[c] = row;
      matchCost[row] = cost;
      col = before >= 0 ? rows + before : -1;
      if (before < 0) break;
    }
    // New potentials; a node not reached gets the largest distance, which keeps every residual
    // edge's reduced cost at 0 or more.
    double reached = 0.0;
    for (double d : dist) {
      if (std::isfinite(d)) reached = std::max(reached, d);
    }
    for (int v = 0; v < nodes; ++v) potential[v] += std::isfinite(dist[v]) ? dist[v] : reached;
  }
  return colOfRow;
}

}  // namespace trailscope
