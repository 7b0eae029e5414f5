#include "setup/background_model.h"

#include <algorithm>
#include <cmath>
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
  cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
    std::vector<const uchar*> sources(count);
    std::vector<uchar> column(count);
    for (int y = rows.start; y < rows.end; ++y) {
      for (int k = 0; k < count; ++k) sources[k] = frames[k].ptr<uchar>(y);
      uchar* out = background.ptr<uchar>(y);
      for (int i = 0; i < values; ++i) {
        for (int k = 0; k < count; ++k) column[k] = sources[k][i];
        std::nth_element(column.begin(), column.begin() + rank, column.end());
        out[i] = column[rank];
      }
    }
  });
  return background;
}

}  // namespace trailscope
