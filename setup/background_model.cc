#include "setup/background_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace trailscope {

double statisticRank(BackgroundStatistic statistic) {
  switch (statistic) {
    case BackgroundStatistic::kMedian:
      return kMedianRank;
    case BackgroundStatistic::kDarkAnimals:
      return kDarkAnimalsRank;
    case BackgroundStatistic::kLightAnimals:
      return kLightAnimalsRank;
  }
  return kMedianRank;
}

cv::Mat estimateBackground(const std::vector<cv::Mat>& frames, BackgroundStatistic statistic) {
  if (frames.empty()) throw std::invalid_argument("estimateBackground: no frames");
  const cv::Size size = frames.front().size();
  for (const cv::Mat& frame : frames) {
    if (frame.size() != size || frame.type() != CV_8UC3) {
      throw std::invalid_argument("estimateBackground: frames of different sizes or types");
    }
  }
  const int count = static_cast<int>(frames.size());
  const int rank = static_cast<int>(std::lround(statisticRank(statistic) * (count - 1)));
  cv::Mat background(size, CV_8UC3);
  const int values = size.width * 3;
  // The value at `rank` is the largest v with fewer than rank + 1 samples below it; v is found bit
  // by bit, for a whole row at once. Each pass is a plain count over contiguous bytes, which the
  // compiler vectorises: ten times faster than a selection per pixel at 100 samples.
  cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
    std::vector<uchar> found(values), candidate(values);
    std::vector<uint16_t> below(values);
    for (int y = rows.start; y < rows.end; ++y) {
      std::fill(found.begin(), found.end(), 0);
      for (int bit = 128; bit > 0; bit >>= 1) {
        for (int i = 0; i < values; ++i) candidate[i] = static_cast<uchar>(found[i] | bit);
        std::fill(below.begin(), below.end(), 0);
        for (const cv::Mat& frame : frames) {
          const uchar* source = frame.ptr<uchar>(y);
          for (int i = 0; i < values; ++i) below[i] += source[i] < candidate[i];
        }
        for (int i = 0; i < values; ++i) {
          if (below[i] <= rank) found[i] = candidate[i];
        }
      }
      std::copy(found.begin(), found.end(), background.ptr<uchar>(y));
    }
  });
  return background;
}

}  // namespace trailscope
