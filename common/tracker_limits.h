#pragma once

#include <limits>

namespace trailscope {

// The bounds of the tracker's settings, here so that the settings file (common/) and the
// command-line flags (cli/, setup/) check one range.
inline constexpr int kDefaultThreshold = 30;
inline constexpr int kMaxThreshold = 254;
// Quarter-size pixels a blob must exceed to start a track: 0 up to the largest int.
inline constexpr int kMaxBirthArea = std::numeric_limits<int>::max();

}  // namespace trailscope
