/*
 * Derives tracking settings from two gray-level histograms of the difference to the background,
 * one for pixels on animals and one for pixels well away from them. Their quantiles give contrast
 * and noise, which bound the threshold; the birth area comes from the survey's blob areas alone.
 */
#include "setup/suggestions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "tracking/tracker_options.h"

namespace trailscope {

namespace {

// The noise and contrast are read from a few frames; more add nothing but time.
constexpr int kFramesRead = 8;
constexpr double kNoiseQuantile = 0.999;

// Walks up the cumulative counts to the level holding the wanted rank: of 5 pixels, q = 0.5 asks
// for the third smallest. An empty histogram gives 0.
int quantile(const std::array<long long, 256>& histogram, double q) {
  long long total = 0;
  for (long long n : histogram) total += n;
  if (total == 0) return 0;
  const long long wanted = static_cast<long long>(std::ceil(q * static_cast<double>(total)));
  long long seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[v];
    if (seen >= wanted) return v;
  }
  return 255;
}

}  // namespace

Suggestions suggestSettings(const std::vector<cv::Mat>& frames, const cv::Mat& background,
                            const cv::Mat& mask, int threshold, const BlobSurvey& survey) {
  Suggestions result;
  std::array<long long, 256> away{}, animal{};
  const int count = std::min<int>(kFramesRead, static_cast<int>(frames.size()));
  cv::Mat diff, gray, foreground, small, near;
  const cv::Mat grow = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9));
  for (int k = 0; k < count; ++k) {
    // Multiplying before dividing spreads the picks: 100 frames give 0, 12, 25, 37, 50, 62, 75 and
    // 87.
    const cv::Mat& frame = frames[k * frames.size() / count];
    cv::absdiff(frame, background, diff);
    cv::cvtColor(diff, gray, cv::COLOR_RGB2GRAY);
    frameBlobs(frame, background, mask, threshold, foreground, small);
    // Edges of animals are neither noise nor body: a margin around them is left out.
    cv::dilate(foreground, near, grow);
    for (int y = 0; y < gray.rows; ++y) {
      const uchar* g = gray.ptr<uchar>(y);
      const uchar* f = foreground.ptr<uchar>(y);
      const uchar* n = near.ptr<uchar>(y);
      const uchar* m = mask.empty() ? nullptr : mask.ptr<uchar>(y);
      for (int x = 0; x < gray.cols; ++x) {
        if (m != nullptr && m[x] == 0) continue;
        if (f[x] != 0) {
          ++animal[g[x]];
        } else if (n[x] == 0) {
          ++away[g[x]];
        }
      }
    }
  }
  result.noiseLevel = quantile(away, kNoiseQuantile);
  result.contrast = quantile(animal, 0.5);
  // With 30 given, noise 20 and contrast 70, this gives 40 and the cap below lowers it to 35. At
  // contrast 50, half is 25, not above 30, so the cap is skipped and 40 stays.
  result.threshold = std::max(threshold, 2 * result.noiseLevel);
  if (result.contrast / 2 > threshold)
    result.threshold = std::min(result.threshold, result.contrast / 2);
  result.threshold = std::clamp(result.threshold, 0, kMaxThreshold);

  int largestSpeck = 0;
  for (const SurveyBlob& blob : survey.blobs) {
    if (blob.area < BlobSurvey::kFragment * survey.typicalArea) {
      largestSpeck = std::max(largestSpeck, blob.area);
    }
  }
  // A blob must exceed this area, so one the size of the largest speck starts no track.
  result.birthArea = std::max(survey.typicalArea / 3, largestSpeck);
  return result;
}

}  // namespace trailscope
