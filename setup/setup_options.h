#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "tracking/tracker_options.h"

namespace trailscope {

// Which per-pixel statistic of the sampled frames becomes the background picture.
enum class BackgroundStatistic {
  kMedian,        // animals that keep moving: each pixel is uncovered in most samples
  kDarkAnimals,   // a high percentile: dark animals that rest vanish if uncovered in a few samples
  kLightAnimals,  // the low percentile, for light animals on a dark floor
};

// Enough that an animal resting for 90 % of the recording is still uncovered in a few samples.
inline constexpr int kDefaultSetupSamples = 100;
// Fewer frames leave the animals in the background: the least a set-up learns from.
inline constexpr int kMinSetupSamples = 10;
inline constexpr int kMaxSetupSamples = 1000;
// The sampled frames are held in memory together; past this, fewer samples are taken.
inline constexpr std::size_t kDefaultSampleMemory = std::size_t{640} << 20;

// What trailscope-setup does, as its command line gives it.
struct SetupOptions {
  std::filesystem::path video;               // the recording to learn from
  std::optional<std::filesystem::path> out;  // where the files go; default: the video's folder
  int samples = kDefaultSetupSamples;        // frames spread over the recording, 10 to 1000
  BackgroundStatistic statistic = BackgroundStatistic::kMedian;
  int threshold = kDefaultThreshold;  // gray-level difference to the background, 0 to kMaxThreshold
  bool force = false;                 // replace bg.png, modelsmall.png, ... when present
  std::size_t sampleMemory = kDefaultSampleMemory;  // bytes of sampled frames held at once, > 0

  std::filesystem::path outPath() const;
  // Throws Error naming the first value out of range.
  void check() const;
};

inline constexpr BackgroundStatistic kBackgroundStatistics[] = {BackgroundStatistic::kMedian,
                                                                BackgroundStatistic::kDarkAnimals,
                                                                BackgroundStatistic::kLightAnimals};

// "median", "dark-animals", "light-animals": the statistic's name for --background.
const char* backgroundStatisticName(BackgroundStatistic statistic);

}  // namespace trailscope
