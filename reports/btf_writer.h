#pragma once

#include <filesystem>

#include "io/report_set.h"
#include "track/track.h"

namespace trailscope {

// Adds "timestamp.btf", "ximage.btf", "yimage.btf", "angle.btf" and "id.btf" to `set` and writes
// them: one line per pose of every track with at least `minimumPoses` poses (finished tracks
// first, then active ones), sorted by frame (Track::poseFrame), equal frames in that track order.
// Time in ms at 30 frames per second, positions in image pixels truncated toward zero, heading in
// degrees from +x toward +y. The set replaces them, together with its other members, on commit().
void writeBtf(const TrackList& finished, const TrackList& active, ReportSet& set,
              int minimumPoses = kDefaultMinimumExportPoses);

// The five files alone, written into `folder` as one set under the folder's lock: all are
// replaced or, on failure (trailscope::Error), none is.
void writeBtf(const TrackList& finished, const TrackList& active,
              const std::filesystem::path& folder, int minimumPoses = kDefaultMinimumExportPoses);

// The time stamp of a frame: frame × 33.33333206176758 (the float nearest 100/3), truncated.
int btfTimestamp(int frame);

}  // namespace trailscope
