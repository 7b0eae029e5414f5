#include "tracking/robust/light_change.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace trailscope {

namespace {

void require(bool ok, const char* field, double value, const char* range) {
  if (!ok || std::isnan(value)) {
    throw std::invalid_argument(std::string("light option ") + field + " = " +
                                std::to_string(value) + " is outside " + range);
  }
}

float meanOf(const cv::Vec3b& pixel) {
  return static_cast<float>(pixel[0] + pixel[1] + pixel[2]) / 3.0f;
}

// Pixels at the ends of the range may have been clipped: they tell nothing of the light.
constexpr float kClipped = 2.0f;
// Fewer usable samples than this (or than half the grid) say nothing reliable; the frame is then
// taken as it is.
constexpr size_t kMinSamples = 32;
// A fitted gain outside this range is no lamp and no exposure: the offset alone is used.
constexpr double kMinGain = 0.5;
constexpr double kMaxGain = 2.0;

}  // namespace

void LightOptions::check() const {
  require(sampleStep >= 1 && sampleStep <= 64, "sampleStep", sampleStep, "[1, 64]");
  require(inlierBand > 0.0, "inlierBand", inlierBand, "(0, inf)");
  require(minSpread > 0.0, "minSpread", minSpread, "(0, inf)");
  require(minChange >= 0.0 && minChange <= 255.0, "minChange", minChange, "[0, 255]");
  require(maxForeground > 0.0 && maxForeground <= 1.0, "maxForeground", maxForeground, "(0, 1]");
}

LightChange::LightChange(const cv::Mat& background, const cv::Mat& arena,
                         const LightOptions& options)
    : background_(background), options_(options) {
  options_.check();
  const int step = options_.sampleStep;
  // Starting half a step in keeps the grid off the frame's edges.
  for (int y = step / 2; y < background.rows; y += step) {
    const cv::Vec3b* b = background.ptr<cv::Vec3b>(y);
    const uchar* inside = arena.ptr<uchar>(y);
    for (int x = step / 2; x < background.cols; x += step) {
      if (inside[x] == 0) continue;
      samples_.emplace_back(x, y);
      floor_.push_back(meanOf(b[x]));
    }
  }
}

LightFit LightChange::fit(const cv::Mat& frame) {
  LightFit result;
  change_.clear();
  usable_.clear();
  for (size_t i = 0; i < samples_.size(); ++i) {
    const float seen = meanOf(frame.at<cv::Vec3b>(samples_[i]));
    if (seen <= kClipped || seen >= 255.0f - kClipped) continue;
    usable_.push_back(static_cast<int>(i));
    change_.push_back(seen - floor_[i]);
  }
  // Most of the floor clipped: what is left is animals and specks, which tell nothing of it.
  if (usable_.size() < kMinSamples || 2 * usable_.size() < samples_.size()) return result;

  // The floor's change: the median, which the animals (a minority of the samples) do not move.
  std::vector<float>& sorted = sorted_;
  sorted.assign(change_.begin(), change_.end());
  const auto middle = sorted.begin() + static_cast<long>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  const double median = *middle;

  double n = 0.0, sumB = 0.0, sumF = 0.0, sumBB = 0.0, sumBF = 0.0;
  for (size_t k = 0; k < usable_.size(); ++k) {
    if (std::abs(change_[k] - median) > options_.inlierBand) continue;
    const double b = floor_[static_cast<size_t>(usable_[k])];
    const double f = b + change_[k];
    n += 1.0;
    sumB += b;
    sumF += f;
    sumBB += b * b;
    sumBF += b * f;
  }
  if (n < static_cast<double>(kMinSamples)) return result;
  const double meanB = sumB / n, meanF = sumF / n;
  const double varB = sumBB / n - meanB * meanB;
  const double covBF = sumBF / n - meanB * meanF;
  double gain = 1.0;
  if (varB >= options_.minSpread * options_.minSpread) {
    gain = covBF / varB;
    if (gain < kMinGain || gain > kMaxGain) gain = 1.0;
  }
  result.gain = gain;
  result.offset = meanF - gain * meanB;
  result.changed = std::abs(meanF - meanB) >= options_.minChange;
  return result;
}

void LightChange::relight(const LightFit& fit, cv::Mat& out) const {
  background_.convertTo(out, CV_8UC3, fit.gain, fit.offset);
}

}  // namespace trailscope
