#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/option_parser.h"
#include "jobs/tracking_job.h"
#include "tracking/tracker_options.h"

namespace trailscope {

// The batch command's settings, as given on its command line.
struct BatchOptions {
  std::filesystem::path dir = ".";
  std::optional<std::filesystem::path> video, background, mask, model, out;
  TrackerOptions tracker;       // --threshold, --birth-area, --method and --use-mask
  bool thresholdGiven = false;
  bool methodGiven = false;  // --method was given: the folder's config does not set it  // --threshold was given: the folder's config does not set it
  long long frames = -1;        // -1: every frame
  // Frames per second for the times in trajectories.csv and the speeds in tracks.csv, kMinFps to
  // kMaxFps; unset: the video's own rate.
  std::optional<double> fps;
  // Where to write the video with the tracks drawn on it (.mp4 or .avi); unset: none.
  std::optional<std::filesystem::path> overlayVideo;
  bool quiet = false;
  // The whole command line, the program first, as recorded in run.json; set by the program.
  std::vector<std::string> commandLine;

  // What the tracking job is asked to do; the folder's trailscope.ini fills what is left open.
  JobSettings jobSettings() const;
};

inline constexpr double kMinFps = 0.01;
inline constexpr double kMaxFps = 1000.0;

extern const char kBatchUsage[];

// Declares the batch command's options on `parser` (made with kBatchUsage), each storing into
// `options`, which must outlive the parse.
void declareBatchOptions(OptionParser& parser, BatchOptions& options);

}  // namespace trailscope
