#pragma once

#include <functional>
#include <string>

#include "cli/batch_options.h"
#include "video/frame_reader.h"

namespace trailscope {

struct BatchSummary {
  long long frames = 0;          // frames tracked
  long long expectedFrames = 0;  // the video's own frame count (0 when it gives none)
  bool endedEarly = false;       // the video ended or broke before its announced end
  // The frame size changed mid-stream: tracking ended before the first frame of the new size.
  std::optional<FrameReader::SizeChange> sizeChange;
  int tracksCreated = 0;
  int activeTracks = 0;
  int finishedTracks = 0;
  long long poses = 0;
  double fps = 0.0;         // the frame rate used for times and speeds
  bool fpsAssumed = false;  // the video gave no frame rate and none was set: the default was used
  double seconds = 0.0;
  std::string repaired;  // what was repaired in the output folder first ("" when nothing)
};

// Called after every frame with the frames done and the video's frame count (0 when unknown).
using BatchProgress = std::function<void(long long done, long long total, double seconds)>;

// Called as soon as there is something the user should know while the run goes on (frames too
// small to follow anything, tracks running away: each said once); the text names the video and
// the likely cause.
using BatchWarning = std::function<void(const std::string& text)>;

// Tracks the recording and writes the five BTF files, the interaction report, trajectories.csv,
// tracks.csv, tracks.png and run.json. Throws trailscope::Error naming the file and the cause;
// then no report has been written or changed.
BatchSummary runBatch(const BatchOptions& options, const BatchProgress& progress,
                      const BatchWarning& warning = {});

}  // namespace trailscope
