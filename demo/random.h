#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace trailscope::demo {

inline constexpr double kPi = std::numbers::pi;

// std::mt19937_64 is defined bit for bit by the C++ standard and the distributions below are plain
// arithmetic, so a seed always gives the same scene (the standard distributions are not portable).
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t bits() { return engine_(); }
  // [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // [lo, hi]; the modulo bias is below 2^-50 for the small ranges used here.
  int uniformInt(int lo, int hi) {
    return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(double p) { return uniform() < p; }
  double sign() { return chance(0.5) ? 1.0 : -1.0; }
  // Box-Muller; 1 - uniform() keeps the logarithm finite.
  double normal() {
    const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
    return radius * std::cos(2.0 * kPi * uniform());
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace trailscope::demo
