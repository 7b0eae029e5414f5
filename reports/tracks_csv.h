#pragma once

#include <unordered_map>

#include "io/output_file.h"
#include "reports/exported_tracks.h"
#include "reports/match_counter.h"
#include "reports/trajectories_csv.h"

namespace trailscope {

// What tracks.csv needs besides the tracks: the frame rate and how often each track was found.
struct TrackTableOptions {
  // Frames per second of the recording, for the speeds; finite and above 0.
  double fps = kDefaultFramesPerSecond;
  // By track id: the frames in which the tracker looked for it and found it (a MatchCounter's
  // counts). A track missing here gets an empty matched_fraction.
  std::unordered_map<int, TrackFrames> frames;

  // Throws Error naming the bad value.
  void check() const;
};

// The header line of tracks.csv, newline included.
extern const char kTracksHeader[];

// tracks.csv: one row per exported track (the tracks of trajectories.csv), in id order. Columns:
// id; first_frame and last_frame, as in trajectories.csv; poses; path_length_px, the sum of the
// straight steps between consecutive positions; mean_speed_px_s, the path length over the time
// from the first to the last row, (poses - 1) / fps; matched_fraction, the frames in which the
// tracker found the track over those in which it looked for it, 0 to 1. Writes into `file`; the
// caller finishes and commits it.
void writeTracksCsv(const ExportedTracks& tracks, const TrackTableOptions& options,
                    OutputFile& file);

}  // namespace trailscope
