/*
 * Settles the folder first, because the settings file and the default picture paths depend on it,
 * then picks each value in turn: the caller's, else the folder's, else a default. The resulting
 * Recording keeps video and inputs apart until inputsFor joins them in a copy, once a frame size
 * can be supplied.
 */
#include "jobs/recording.h"

#include <system_error>

#include "common/error.h"
#include "common/file_names.h"
#include "common/folder_config.h"

namespace trailscope {

TrackerInputs Recording::inputsFor(cv::Size videoFrameSize) const {
  TrackerInputs checked = inputs;
  // A size with a zero or negative side counts as unknown and leaves frameSize as it was.
  if (videoFrameSize.width > 0 && videoFrameSize.height > 0) checked.frameSize = videoFrameSize;
  checked.video = video;
  return checked;
}

Recording resolveRecording(const RecordingRequest& request) {
  std::error_code ec;
  if (request.pathIsFolder && !request.path.empty() &&
      !std::filesystem::is_directory(request.path, ec)) {
    throw Error(request.path.string() + (std::filesystem::exists(request.path, ec)
                                             ? ": not a folder"
                                             : ": no such folder"));
  }
  // An empty path is the working directory, whose files take their plain names.
  const bool isVideo = !request.path.empty() && !std::filesystem::is_directory(request.path, ec);
  Recording recording;
  // Any path that is not an existing folder counts as a video, even a missing one. A bare
  // "clip.mp4" has no parent path, hence ".".
  recording.folder = isVideo ? (request.path.has_parent_path() ? request.path.parent_path()
                                                               : std::filesystem::path("."))
                             : request.path;
  const FolderConfig config = FolderConfig::read(recording.folder);

  if (request.video) {
    recording.video = *request.video;
  } else if (isVideo) {
    recording.video = request.path;
  } else {
    recording.video = recording.folder / config.video.value_or(kVideoFileName);
  }

  recording.inputs = TrackerInputs::inFolder(recording.folder);
  if (request.background) recording.inputs.background = *request.background;
  if (request.model) recording.inputs.model = *request.model;
  if (request.mask) {
    // A mask the caller names is kept without an existence test, so a missing one does not
    // silently become the whole frame.
    recording.inputs.mask = *request.mask;
  } else if (!std::filesystem::exists(recording.inputs.mask, ec)) {
    recording.wholeFrame = true;
    recording.inputs.mask.clear();
  }

  recording.tracker = request.tracker;
  // A plain threshold cannot show whether it was set, hence the flag; birthArea is empty until
  // set.
  if (!request.thresholdGiven && config.threshold) recording.tracker.threshold = *config.threshold;
  if (!request.methodGiven && config.method) {
    recording.tracker.method = *config.method == "robust" ? Method::kRobust : Method::kClassic;
  }
  if (!recording.tracker.birthArea && config.birthArea) {
    recording.tracker.birthArea = config.birthArea;
  }
  return recording;
}

}  // namespace trailscope
