#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "reports/exported_tracks.h"

namespace trailscope {

// Writes the interaction report into `file`: one table row for every run of more than 10 frames
// in which two exported tracks stayed closer than 7.5 pixels, pairs in the list's order. The
// caller finishes and commits the file (usually as a member of a ReportSet); a failed write raises
// trailscope::Error then.
void writeInteractionReport(const ExportedTracks& tracks, OutputFile& file);

// The report alone, written as "interaction_report.html" into `folder` under the folder's lock;
// the file is replaced only when the whole report was written. Failure raises trailscope::Error.
void writeInteractionReport(const ExportedTracks& tracks, const std::filesystem::path& folder);

// The rows that one pair contributes, appended to `rows` as HTML table lines. The pair is taken
// as it is: which tracks are long enough to export is the caller's list (exportedTracks).
void reportPair(const Track& first, const Track& second, std::string& rows);

// Two animals are close while their centres are closer than this, in pixels (measured on a
// quarter-pixel grid, each coordinate truncated toward zero).
inline constexpr double kInteractionDistance = 7.5;
// A run of close frames is an interaction when it holds more close frames than this.
inline constexpr int kInteractionFrames = 10;

// The centre of one animal in consecutive frames, the first of them `firstFrame`; x and y are
// parallel. A coordinate beyond ±1e8 pixels, or not a number, is taken as that bound.
struct CentreSeries {
  int firstFrame = 0;
  std::vector<double> x;
  std::vector<double> y;
};

// One row of the report without its ids, numbered as the report numbers frames: one past the
// frames of the positions.
struct InteractionRun {
  int startFrame = 0;  // the first close frame
  int endFrame = 0;    // startFrame plus the number of close frames
  bool operator==(const InteractionRun&) const = default;
};

// The runs the report lists for two animals, by its own rule: over their common frames, more
// than kInteractionFrames close frames; a far frame after a shorter run does not end it; a run
// still open at the last common frame is left out. The report calls the same code for tracks.
std::vector<InteractionRun> findInteractions(const CentreSeries& first, const CentreSeries& second);

}  // namespace trailscope
