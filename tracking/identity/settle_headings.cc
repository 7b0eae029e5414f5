#include "tracking/identity/settle_headings.h"

#include <algorithm>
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

// NaN fails every test, so it is refused too.
void require(bool ok, const char* field, double value, const char* range) {
  if (ok) return;
  throw std::invalid_argument(std::string("heading options: ") + field + " must be " + range +
                              ", not " + std::to_string(value));
}

}  // namespace

void HeadingSettleOptions::check() const {
  require(aloneCost > 0.0, "aloneCost", aloneCost, "above 0");
  require(turnSigma > 0.0, "turnSigma", turnSigma, "above 0");
  require(walkCost >= 0.0, "walkCost", walkCost, "0 or more");
  require(walkSpeed >= 0.0, "walkSpeed", walkSpeed, "0 or more");
  require(walkFrames >= 1, "walkFrames", walkFrames, "1 or more");
}

void settleHeadings(std::vector<PoseMatrix>& poses, const std::vector<PoseKind>& kinds,
                    const HeadingSettleOptions& options) {
  options.check();
  const size_t n = poses.size();
  if (n == 0 || kinds.size() != n) return;
  const double sigma = options.turnSigma * M_PI / 180.0;
  // Per pose and state, what the pose itself says: an animal alone has its head where the
  // tracker put it; one in contact walks forwards.
  std::vector<std::array<double, 2>> own(n, {0.0, 0.0});
  const long reach = options.walkFrames;
  for (size_t i = 0; i < n; ++i) {
    if (kinds[i] == PoseKind::kMeasured) {
      own[i][1] = options.aloneCost;
      continue;
    }
    const size_t a = i >= static_cast<size_t>(reach) ? i - static_cast<size_t>(reach) : 0;
    const size_t b = std::min(n - 1, i + static_cast<size_t>(reach));
    if (b == a) continue;
    const double dx = (poses[b].tx - poses[a].tx) / static_cast<double>(b - a);
    const double dy = (poses[b].ty - poses[a].ty) / static_cast<double>(b - a);
    if (std::hypot(dx, dy) < options.walkSpeed) continue;
    // Which of the two senses points against the walk.
    const int against = dx * poses[i].c + dy * poses[i].s < 0.0 ? 0 : 1;
    own[i][against] = options.walkCost;
  }
  const auto keepCost = [&](size_t i, int turned) { return own[i][turned]; };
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
