#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "tracking/tracker_options.h"

namespace trailscope {

// The batch command's settings, as given on its command line.
struct BatchOptions {
  std::filesystem::path dir = ".";
  std::optional<std::filesystem::path> video, background, mask, model, out;
  TrackerOptions tracker;  // --threshold, --birth-area and --method
  long long frames = -1;   // -1: every frame
  bool quiet = false;
  bool help = false;

  std::filesystem::path videoPath() const { return video.value_or(dir / kVideoFileName); }
  std::filesystem::path outPath() const { return out.value_or(dir); }
};

extern const char kBatchUsage[];

// Parses the arguments after the program name; throws UsageError on anything it cannot take.
BatchOptions parseBatchOptions(const std::vector<std::string>& args);

}  // namespace trailscope
