#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "setup/setup_options.h"

namespace trailscope {

// The fraction of samples, counted from the darkest, whose value each statistic takes per pixel:
// dark animals vanish from the high percentile if a pixel is uncovered in 1 of 40 samples (2 to 3
// of the default 100); the maximum itself would take the brightest sensor noise. Measured on
// demo scenes with ants resting up to 94 % of the recording (bench/setup_quality): 0.9 kept the
// longest resters in the background, 1.0 took in the noise.
inline constexpr double kMedianRank = 0.5;
inline constexpr double kDarkAnimalsRank = 0.975;
inline constexpr double kLightAnimalsRank = 0.025;

double statisticRank(BackgroundStatistic statistic);

// The empty scene as one statistic per pixel and channel over the sampled frames (8-bit BGR, all
// of one size): the value at `rank` of the sorted samples. Rows are processed in bands, so the
// only memory beyond the frames is the result.
cv::Mat estimateBackground(const std::vector<cv::Mat>& frames, BackgroundStatistic statistic);

}  // namespace trailscope
