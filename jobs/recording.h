#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>

#include "tracking/tracker_inputs.h"
#include "tracking/tracker_options.h"

namespace trailscope {

// What a caller asks to track: a recording's folder, or a video file whose pictures sit beside
// it, and what the caller's own options set. Anything left unset comes from the folder.
struct RecordingRequest {
  // A folder holding the recording, or a video file (its folder then holds the pictures).
  std::filesystem::path path = ".";
  // The path is meant as a folder (trailscope-track's --dir): one that is not there is refused
  // as such before anything in it is looked for.
  bool pathIsFolder = false;
  // Inputs named by the caller instead of the folder's own.
  std::optional<std::filesystem::path> video, background, mask, model;
  // The engine's options as the caller set them; threshold and birth area only override the
  // folder's trailscope.ini when given.
  TrackerOptions tracker;
  bool thresholdGiven = false;
  // The caller chose the method: the folder's `method` does not apply.
  bool methodGiven = false;
};

// A recording resolved: where everything is and with which options it is tracked.
struct Recording {
  std::filesystem::path folder;  // where the pictures and trailscope.ini are
  std::filesystem::path video;
  // Background, mask and template; an empty mask: the whole frame is the arena.
  TrackerInputs inputs;
  TrackerOptions tracker;  // the caller's, with the folder's settings filled in
  // No mask was named and the folder has no mask.png: the whole frame is the arena.
  bool wholeFrame = false;

  // The inputs checked against the video's frame size (when the video gives one), before any
  // picture is decoded.
  TrackerInputs inputsFor(cv::Size videoFrameSize) const;
};

// The one way a recording is found, for every program: the folder's trailscope.ini names the
// video (else ants-colony2.avi) and sets the threshold and birth area unless the caller did; the
// pictures take their fixed names in the folder unless named; without a mask the whole frame is
// the arena. Reads only the settings file: throws Error naming it and the line for a bad value.
Recording resolveRecording(const RecordingRequest& request);

}  // namespace trailscope
