#pragma once

#include <vector>

#include "track/track.h"

namespace trailscope {

// The reports leave out tracks with fewer poses than this.
inline constexpr int kDefaultMinimumExportPoses = 10;

// The settings of the reports themselves, apart from the tracking method's.
struct ReportOptions {
  // Poses, 1 or more: shorter tracks are left out of every report.
  int minimumPoses = kDefaultMinimumExportPoses;

  // Throws std::invalid_argument naming the field and the value that is out of range.
  void check() const;
};

// The tracks a report writes, in the order the BTF files break ties between equal frames, each
// with one pose at least. Every writer takes this one list, so that all files of a run hold the
// same tracks.
using ExportedTracks = std::vector<const Track*>;

// The exported tracks: finished tracks first, then active ones, each list in its own order; only
// tracks with at least `minimumPoses` poses (1 or more, else std::invalid_argument as from
// ReportOptions::check). The pointers stay valid as long as the lists hold their tracks.
ExportedTracks exportedTracks(const TrackList& finished, const TrackList& active, int minimumPoses);

}  // namespace trailscope
