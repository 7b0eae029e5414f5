#pragma once

#include <cmath>

namespace trailscope {

// std::lround for coordinates (|d| < 2^52), without the library call: the largest double below
// one half, added away from zero, carries exactly the numbers from one half up across the next
// integer, and the conversion drops the fraction.
inline long roundHalfAway(double d) {
  return static_cast<long>(d + std::copysign(0.49999999999999994, d));
}

}  // namespace trailscope
