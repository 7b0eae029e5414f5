#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "setup/blob_survey.h"

namespace trailscope {

// Thresholds for tracking this recording, judged from the sampled frames.
struct Suggestions {
  int noiseLevel = 0;  // gray-level difference to the background that 99.9 % of the
                       // pixels away from any animal stay within
  int contrast = 0;    // median gray-level difference of the animals' pixels
  int threshold = 0;   // background difference threshold, 0 to 254
  int birthArea = 0;   // quarter-size pixels a blob must exceed to start a track
};

// The threshold: twice the noise level, at least the given one (the template was learned with
// it), at most half the animals' contrast when that is higher. The birth area: a third of the
// typical animal, so that animals entering the view or partly hidden start tracks, but at least
// the largest speck of noise seen (blobs under the fragment size).
Suggestions suggestSettings(const std::vector<cv::Mat>& frames, const cv::Mat& background,
                            const cv::Mat& mask, int threshold, const BlobSurvey& survey);

}  // namespace trailscope
