#include "tracking/identity/settle_headings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace trailscope {

namespace {

double headingOf(const PoseMatrix& p, int turned) {
  return std::atan2(p.s, p.c) + (turned ? M_PI : 0.0);
}

// Cost of turning from heading a to heading b in one frame.
double turnCost(double a, double b, double sigma) {
  const double turn = std::abs(std::remainder(b - a, 2.0 * M_PI)) / sigma;
  return 0.5 * turn * turn;
}

}  // namespace

void HeadingSettleOptions::check() const {
  if (!(aloneCost > 0.0)) {
    throw std::invalid_argument("heading options: aloneCost must be above 0, not " +
                                std::to_string(aloneCost));
  }
  if (!(turnSigma > 0.0)) {
    throw std::invalid_argument("heading options: turnSigma must be above 0, not " +
                                std::to_string(turnSigma));
  }
}

void settleHeadings(std::vector<PoseMatrix>& poses, const std::vector<PoseKind>& kinds,
                    const HeadingSettleOptions& options) {
  options.check();
  const size_t n = poses.size();
  if (n == 0 || kinds.size() != n) return;
  const double sigma = options.turnSigma * M_PI / 180.0;
  const auto keepCost = [&](size_t i, int turned) {
    return turned && kinds[i] == PoseKind::kMeasured ? options.aloneCost : 0.0;
  };
  // cost[s]: the least cost of the poses so far with the last one in state s (0 as it is, 1
  // turned round); from[i][s]: the state of pose i - 1 on that best way.
  std::array<double, 2> cost{keepCost(0, 0), keepCost(0, 1)};
  std::vector<std::array<std::uint8_t, 2>> from(n);
  for (size_t i = 1; i < n; ++i) {
    std::array<double, 2> next{};
    for (int s = 0; s < 2; ++s) {
      const double here = headingOf(poses[i], s);
      const double stay = cost[s] + turnCost(headingOf(poses[i - 1], s), here, sigma);
      const double cross = cost[1 - s] + turnCost(headingOf(poses[i - 1], 1 - s), here, sigma);
      from[i][s] = static_cast<std::uint8_t>(stay <= cross ? s : 1 - s);
      next[s] = std::min(stay, cross) + keepCost(i, s);
    }
    cost = next;
  }
  int state = cost[1] < cost[0] ? 1 : 0;
  for (size_t i = n; i-- > 0;) {
    if (state) {
      poses[i].c = -poses[i].c;
      poses[i].s = -poses[i].s;
    }
    if (i > 0) state = from[i][state];
  }
}

}  // namespace trailscope
