#pragma once

#include <functional>

#include "io/output_file.h"
#include "track/track.h"

namespace trailscope {

// The frame rate assumed when a video gives none: the one the BTF time stamps are fixed at.
constexpr double kDefaultFramesPerSecond = 30.0;

// How trajectories.csv turns frames into times and which optional columns it fills.
struct CsvOptions {
  // Frames per second of the recording, for time_s = frame / fps; finite and above 0.
  double fps = kDefaultFramesPerSecond;
  // Whether pose k of a track was predicted (not fitted to the animal); a tracking method that
  // knows sets it. Unset: the "predicted" column stays empty (unknown).
  std::function<bool(const Track& track, int k)> predicted;
  // Poses, 1 or more: shorter tracks are left out, as in the BTF files.
  int minimumPoses = kDefaultMinimumExportPoses;

  // Throws Error naming the bad value.
  void check() const;
};

// The header line of trajectories.csv, newline included.
extern const char kTrajectoriesHeader[];

// trajectories.csv: one row per observation of every track with enough poses (the rows of the BTF
// files),
// sorted by frame, then by id. Columns: frame, time_s (frame / fps), id, x and y (the pose's
// position in full-resolution pixels, y down, as exact doubles in their shortest form), heading_deg
// (as in angle.btf), predicted (1, 0, or empty when unknown). Writes into `file`; the caller
// finishes and commits it.
void writeTrajectoriesCsv(const TrackList& finished, const TrackList& active,
                          const CsvOptions& options, OutputFile& file);

}  // namespace trailscope
