#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "setup/setup_options.h"

namespace trailscope {

// The fraction of samples, counted from the darkest, whose value each statistic takes per pixel:
// dark animals vanish from the high percentile if a pixel is uncovered in a tenth of the samples;
// the maximum itself would take the brightest sensor noise.
inline constexpr double kMedianRank = 0.5;
inline constexpr double kDarkAnimalsRank = 0.9;
inline constexpr double kLightAnimalsRank = 0.1;

double statisticRank(BackgroundStatistic statistic);

// The empty scene as one statistic per pixel and channel over the sampled frames (8-bit BGR, all
// of one size): the value at `rank` of the sorted samples. Rows are processed in bands, so the
// only memory beyond the frames is the result.
cv::Mat estimateBackground(const std::vector<cv::Mat>& frames, BackgroundStatistic statistic);

}  // namespace trailscope
