/*
 * Resolves and validates the set-up's options, and gives each background statistic its
 * command-line name.
 */
#include "setup/setup_options.h"

#include "common/error.h"

namespace trailscope {

// A bare name such as "a.avi" has no parent, so "." stands in for an empty path.
std::filesystem::path SetupOptions::outPath() const {
  if (out) return *out;
  return video.has_parent_path() ? video.parent_path() : std::filesystem::path(".");
}

void SetupOptions::check() const {
  if (video.empty()) throw Error("setup: no video given");
  // Both bounds are accepted: 10 and 1000 pass, 9 and 1001 throw.
  if (samples < kMinSetupSamples || samples > kMaxSetupSamples) {
    throw Error("setup: samples must be from " + std::to_string(kMinSetupSamples) + " to " +
                std::to_string(kMaxSetupSamples) + ", not " + std::to_string(samples));
  }
  if (threshold < 0 || threshold > kMaxThreshold) {
    throw Error("setup: threshold must be from 0 to " + std::to_string(kMaxThreshold) + ", not " +
                std::to_string(threshold));
  }
  if (sampleMemory == 0) throw Error("setup: sample memory must be more than 0 bytes");
}

const char* backgroundStatisticName(BackgroundStatistic statistic) {
  switch (statistic) {
    case BackgroundStatistic::kMedian:
      return "median";
    case BackgroundStatistic::kDarkAnimals:
      return "dark-animals";
    case BackgroundStatistic::kLightAnimals:
      return "light-animals";
  }
  // Reached only by a value that matches no enumerator; the function must still return a string.
  return "median";
}

}  // namespace trailscope
