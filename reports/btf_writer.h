#pragma once

#include <filesystem>

#include "io/report_set.h"
#include "reports/exported_tracks.h"

namespace trailscope {

// Adds "timestamp.btf", "ximage.btf", "yimage.btf", "angle.btf" and "id.btf" to `set` and writes
// them: one line per pose of every exported track, sorted by frame (Track::poseFrame), equal
// frames in the list's order. Time in ms at 30 frames per second, positions in image pixels
// truncated toward zero, heading in degrees from +x toward +y. The set replaces them, together
// with its other members, on commit().
void writeBtf(const ExportedTracks& tracks, ReportSet& set);

// The five files alone, written into `folder` as one set under the folder's lock: all are
// replaced or, on failure (trailscope::Error), none is.
void writeBtf(const ExportedTracks& tracks, const std::filesystem::path& folder);

// Milliseconds per frame in the BTF time stamps: the float nearest 100/3.
inline constexpr double kMillisecondsPerFrame = 33.33333206176758;

// The time stamp of a frame: frame × kMillisecondsPerFrame, truncated.
int btfTimestamp(int frame);

}  // namespace trailscope
