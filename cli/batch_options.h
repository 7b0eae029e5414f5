#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/option_parser.h"
#include "tracking/tracker_options.h"

namespace trailscope {

// The batch command's settings, as given on its command line.
struct BatchOptions {
  std::filesystem::path dir = ".";
  std::optional<std::filesystem::path> video, background, mask, model, out;
  TrackerOptions tracker;       // --threshold, --birth-area, --method and --use-mask
  bool thresholdGiven = false;  // --threshold was given: the folder's config does not set it
  long long frames = -1;        // -1: every frame
  // Frames per second for the times in trajectories.csv and the speeds in tracks.csv, kMinFps to
  // kMaxFps; unset: the video's own rate.
  std::optional<double> fps;
  // Where to write the video with the tracks drawn on it (.mp4 or .avi); unset: none.
  std::optional<std::filesystem::path> overlayVideo;
  bool quiet = false;
  // The whole command line, the program first, as recorded in run.json; set by the program.
  std::vector<std::string> commandLine;

  // No --mask and no mask.png in DIR: tracking takes the whole frame (mask set to an empty path).
  bool wholeFrameMask() const { return mask && mask->empty(); }

  std::filesystem::path videoPath() const { return video.value_or(dir / kVideoFileName); }
  std::filesystem::path outPath() const { return out.value_or(dir); }
};

inline constexpr double kMinFps = 0.01;
inline constexpr double kMaxFps = 1000.0;

extern const char kBatchUsage[];

// Declares the batch command's options on `parser` (made with kBatchUsage), each storing into
// `options`, which must outlive the parse.
void declareBatchOptions(OptionParser& parser, BatchOptions& options);

// Fills what the command line left open from DIR/trailscope.ini (the video, the threshold, the
// birth area; see FolderConfig), and, when neither --mask nor DIR/mask.png is there, takes the
// whole frame as the arena. Throws Error naming the config file and line for a bad value.
void applyFolderConfig(BatchOptions& options);

}  // namespace trailscope
