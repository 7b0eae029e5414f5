#pragma once

#include "io/output_file.h"
#include "reports/exported_tracks.h"

namespace trailscope {

// The frame rate assumed when a video gives none: the one the BTF time stamps are fixed at.
constexpr double kDefaultFramesPerSecond = 30.0;

// How trajectories.csv turns frames into times.
struct CsvOptions {
  // Frames per second of the recording, for time_s = frame / fps; finite and above 0.
  double fps = kDefaultFramesPerSecond;

  // Throws Error naming the bad value.
  void check() const;
};

// The header line of trajectories.csv, newline included.
extern const char kTrajectoriesHeader[];

// trajectories.csv: one row per observation of every exported track (the rows of the BTF files),
// sorted by frame, then by id. Columns: frame, time_s (frame / fps), id, x and y (the pose's
// position in full-resolution pixels, y down, as exact doubles in their shortest form),
// heading_deg (as in angle.btf), predicted (from Track::poseKind: 1 for an interpolated pose, 0
// for one fitted to the animal, alone or in contact; empty when the track records no kinds).
// Writes into `file`; the caller finishes and commits it.
void writeTrajectoriesCsv(const ExportedTracks& tracks, const CsvOptions& options,
                          OutputFile& file);

}  // namespace trailscope
