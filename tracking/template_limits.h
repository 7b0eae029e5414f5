#pragma once

#include <cstddef>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace trailscope {

// The bounds on a body template, here so that the tracker, which refuses a template past them,
// and trailscope-setup, which must never write one, check the same ones. Each template point is
// visited for every blob of every frame in every fit iteration, hence the bounds.
inline constexpr size_t kMaxTemplatePoints = 4096;

// Why a template of `templateSize` quarter-size pixels does not fit frames of `frame` pixels:
// its box at full size (four times each side) covers more than a quarter of the frame. nullopt
// when it fits. The text names both sizes and no file.
std::optional<std::string> templateBoxProblem(cv::Size templateSize, cv::Size frame);

// Why a template of `points` points is refused: more than kMaxTemplatePoints. nullopt when not.
std::optional<std::string> templatePointsProblem(size_t points);

}  // namespace trailscope
