#pragma once

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>

#include "track/point_list.h"
#include "tracking/template_limits.h"
#include "tracking/tracker_inputs.h"

namespace trailscope {

// What tracking a recording starts from: the empty scene, the arena mask and the body template,
// loaded once and never changed afterwards. Shared as const between the tracker and the blob
// searches on other threads, which may read it at any time.
class TrackerSetup {
 public:
  // Loads the three pictures; throws Error naming the file and the cause. The background and the
  // mask must have the frame size (the video's when inputs.frameSize is given, else the
  // background's); the template must stay within template_limits.h.
  static std::shared_ptr<const TrackerSetup> load(const TrackerInputs& inputs);

  TrackerSetup(const TrackerSetup&) = delete;
  TrackerSetup& operator=(const TrackerSetup&) = delete;

  // Throws Error when a frame does not have the background picture's size and type.
  void checkFrame(const cv::Mat& frame, int frameNumber) const;

  // 8-bit BGR, the video's frame size (at least 4x4).
  const cv::Mat& background() const { return background_; }
  const std::filesystem::path& backgroundPath() const { return backgroundPath_; }
  cv::Size frameSize() const { return background_.size(); }
  // The size of the quarter pictures that blobs are found in.
  cv::Size smallSize() const { return {background_.cols / 4, background_.rows / 4}; }
  // 8-bit gray, the frame's size: the mask picture, or all 255 when none was given.
  const cv::Mat& mask() const { return mask_; }
  // The arena as foreground extraction applies it (arenaMask of the mask picture: 255 inside).
  const cv::Mat& arena() const { return arena_; }
  // 8-bit BGR, the body at quarter scale pointing along +x.
  const cv::Mat& templateImage() const { return template_; }
  // Template pixels with a non-zero first (blue) channel, full-resolution points about the
  // template's centre, in row-major order; never empty.
  const PointList& modelPoints() const { return modelPoints_; }
  // The template's size at full resolution.
  int modelWidth() const { return template_.cols * 4; }
  int modelHeight() const { return template_.rows * 4; }

 private:
  TrackerSetup() = default;

  cv::Mat background_;
  std::filesystem::path backgroundPath_;
  cv::Mat mask_;
  cv::Mat arena_;
  cv::Mat template_;
  PointList modelPoints_;
};

}  // namespace trailscope
