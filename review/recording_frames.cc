/*
 * Reads frames by number, seeking only when the wanted frame is not next.
 */
#include "review/recording_frames.h"

#include "common/error.h"

namespace trailscope {

RecordingFrames::RecordingFrames(const std::filesystem::path& video) : capture_(video.string()) {
  if (!capture_.isOpened()) throw Error(video.string() + ": not a readable video");
}

cv::Mat RecordingFrames::read(int frame) {
  // OpenCV counts positions from 0, frame numbers here from 1.
  if (frame != next_) capture_.set(cv::CAP_PROP_POS_FRAMES, frame - 1);
  cv::Mat picture;
  if (!capture_.read(picture) || picture.empty()) {
    // Forces the next read to seek.
    next_ = -1;
    return {};
  }
  next_ = frame + 1;
  return picture;
}

}  // namespace trailscope
