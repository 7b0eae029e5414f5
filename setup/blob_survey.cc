/*
 * Cuts foreground blobs out of sampled frames and judges from their areas how large one animal is
 * and how many are in view. surveyBlobs runs frameBlobs on the frames in parallel, joins the
 * results in frame order and from then on works on areas alone. The typical area has to come
 * first, because the count per frame and isolated() both measure blobs against it.
 */
#include "setup/blob_survey.h"

#include <algorithm>
#include <cmath>

#include "tracking/classic/blob.h"
#include "tracking/foreground.h"

namespace trailscope {

namespace {

constexpr int kMinAnimalArea = 3;
constexpr double kSpeckFraction = 0.2;

}  // namespace

// With a typical area of 30, areas 23 to 40 pass: 22 * 1.35 is only 29.7, and 41 is over 40.5.
bool BlobSurvey::isolated(const SurveyBlob& blob) const {
  return typicalArea > 0 && blob.area * kIsolatedSpread >= typicalArea &&
         blob.area <= typicalArea * kIsolatedSpread;
}

int medianOf(std::vector<int> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

std::vector<SurveyBlob> frameBlobs(const cv::Mat& frame, const cv::Mat& background,
                                   const cv::Mat& mask, int threshold, cv::Mat& foreground,
                                   cv::Mat& small) {
  ForegroundWork work;
  small.create(frame.rows / 4, frame.cols / 4, CV_8UC1);
  cv::Mat label(small.size(), CV_8UC1);
  extractForeground(frame, background, threshold, work, foreground, small, label, mask);
  std::vector<cv::Point> stack;
  std::vector<Blob> found;
  extractBlobs(label, small, 0, stack, found);
  std::vector<SurveyBlob> blobs;
  blobs.reserve(found.size());
  for (const Blob& blob : found) {
    blobs.push_back({0, static_cast<int>(blob.area), blob.rect});
  }
  return blobs;
}

BlobSurvey surveyBlobs(const std::vector<cv::Mat>& frames, const cv::Mat& background,
                       const cv::Mat& mask, int threshold) {
  BlobSurvey survey;
  survey.samples = static_cast<int>(frames.size());
  std::vector<std::vector<SurveyBlob>> perFrame(frames.size());
  cv::parallel_for_(cv::Range(0, survey.samples), [&](const cv::Range& range) {
    cv::Mat foreground, small;
    for (int i = range.start; i < range.end; ++i) {
      // Each pass writes only its own slot of perFrame, so the threads need no lock; the picture
      // buffers are local to a range and reused from frame to frame.
      perFrame[i] = frameBlobs(frames[i], background, mask, threshold, foreground, small);
      for (SurveyBlob& blob : perFrame[i]) blob.sample = i;
    }
  });
  for (const auto& blobs : perFrame) {
    survey.blobs.insert(survey.blobs.end(), blobs.begin(), blobs.end());
  }

  std::vector<int> areas;
  for (const SurveyBlob& blob : survey.blobs) areas.push_back(blob.area);
  if (areas.empty()) return survey;
  std::sort(areas.begin(), areas.end());
  const int p90 = areas[(areas.size() - 1) * 9 / 10];
  // A 90th percentile of 40 gives a floor of 8; one of 10 would give 2, so the minimum of 3 takes
  // over.
  const double floor = std::max<double>(kMinAnimalArea, kSpeckFraction * p90);
  std::vector<int> animals;
  for (int area : areas) {
    if (area >= floor) animals.push_back(area);
  }
  survey.typicalArea = medianOf(animals);

  survey.animalsPerSample.assign(frames.size(), 0);
  // Happens when no blob reaches 3 pixels; the counts stay 0 and the division below is avoided.
  if (survey.typicalArea == 0) return survey;
  for (const SurveyBlob& blob : survey.blobs) {
    if (blob.area < BlobSurvey::kFragment * survey.typicalArea) continue;
    // With a typical area of 20, an area of 30 counts as 2 and 29 as 1; 9 rounds to 0 and is
    // raised to 1.
    const long count = std::lround(static_cast<double>(blob.area) / survey.typicalArea);
    survey.animalsPerSample[blob.sample] += static_cast<int>(std::max(1L, count));
  }
  return survey;
}

}  // namespace trailscope
