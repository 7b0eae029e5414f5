#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace trailscope {

// One foreground blob of a sampled frame, found as the tracker finds blobs (quarter size).
struct SurveyBlob {
  int sample = 0;   // index into the sampled frames
  int area = 0;     // quarter-size pixels
  cv::Rect rect;    // quarter-size bounding rectangle
};

// Every blob of every sampled frame against an estimated background, and what they say about
// the animals: their typical size and how many are in view.
struct BlobSurvey {
  std::vector<SurveyBlob> blobs;  // sample by sample, each in the tracker's scan order
  int samples = 0;
  int typicalArea = 0;              // quarter-size pixels of one animal; 0 when none was seen
  std::vector<int> animalsPerSample;  // blobs counted by area: two touching animals count 2

  // Blobs smaller than this fraction of the typical area are noise or animal fragments; up to
  // 1 / kIsolatedSpread to kIsolatedSpread times it, one whole animal.
  static constexpr double kFragment = 0.4;
  static constexpr double kIsolatedSpread = 1.35;

  bool isolated(const SurveyBlob& blob) const;
};

// Blobs of one frame: extractForeground and extractBlobs with every blob kept (no birth area),
// the mask (8-bit gray, frame size, may be empty) applied. `foreground` receives the full-size
// foreground picture, `small` the quarter-size one the blobs were cut from.
std::vector<SurveyBlob> frameBlobs(const cv::Mat& frame, const cv::Mat& background,
                                   const cv::Mat& mask, int threshold, cv::Mat& foreground,
                                   cv::Mat& small);

// Surveys all frames. The typical area is the median area of the blobs that are not specks
// (at least a fifth of the 90th percentile of all areas, and more than 2 pixels).
BlobSurvey surveyBlobs(const std::vector<cv::Mat>& frames, const cv::Mat& background,
                       const cv::Mat& mask, int threshold);

// Median of a list of numbers (the lower middle for an even count); 0 for none.
int medianOf(std::vector<int> values);

}  // namespace trailscope
