#pragma once

#include <map>

#include "reports/output_file.h"
#include "reports/trajectories_csv.h"
#include "track/track.h"

namespace trailscope {

// What tracks.csv needs besides the tracks: the frame rate and where each track's life ended.
struct TrackTableOptions {
  // Frames per second of the recording, for the speeds; finite and above 0.
  double fps = kDefaultFramesPerSecond;
  // The last frame tracked (1 or more): a track still active at the end lived until this frame.
  int lastFrameRead = 1;
  // Track id -> the frame in which the tracker retired it. A finished track missing here gets an
  // empty matched_fraction.
  std::map<int, int> retiredAt;
  // Poses, 1 or more: shorter tracks are left out, as in trajectories.csv.
  int minimumPoses = kDefaultMinimumExportPoses;

  // Throws Error naming the bad value.
  void check() const;
};

// The header line of tracks.csv, newline included.
extern const char kTracksHeader[];

// tracks.csv: one row per exported track (those of trajectories.csv), in id order. Columns: id;
// first_frame and last_frame, as in trajectories.csv; poses; path_length_px, the sum of the
// straight steps between consecutive positions; mean_speed_px_s, the path length over the time
// from the first to the last row, (poses - 1) / fps; matched_fraction, the poses over the frames
// from the track's birth to its retirement (or to the last frame tracked), in 0 to 1. Writes into
// `file`; the caller finishes and commits it.
void writeTracksCsv(const TrackList& finished, const TrackList& active,
                    const TrackTableOptions& options, OutputFile& file);

}  // namespace trailscope
