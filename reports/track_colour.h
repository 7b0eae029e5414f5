#pragma once

#include <opencv2/core.hpp>

namespace trailscope {

// One colour per track id (BGR), from a qualitative palette; ids further apart than the palette
// repeat its colours.
cv::Scalar trackColour(int id);

}  // namespace trailscope
