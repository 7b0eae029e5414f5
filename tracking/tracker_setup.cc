/*
 * Loads the three pictures that tracking starts from and refuses, with an error naming the file,
 * those that do not fit together. The background comes first: its size is what the mask must match
 * when no video size is given, and it bounds the template in either case. The arena and the
 * template's points are then derived from the loaded pictures, and the result is handed out as
 * const.
 */
#include "tracking/tracker_setup.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/file_names.h"
#include "tracking/foreground.h"
#include "io/picture_file.h"

namespace trailscope {

namespace {

// The frame size every picture but the template must have: the video's when it is known,
// else the background's.
struct FrameSizeRule {
  cv::Size size;
  std::string source;  // "the video's <size> (<video>)" or "the background picture <file>, <size>"

  void check(const std::filesystem::path& picture, cv::Size found) const {
    if (found == size) return;
    throw Error(picture.string() + ": " + sizeText(found) + " does not match " + source);
  }
};

// Template pixels with a non-zero first (blue) channel, as points about the template's centre.
PointList extractModelPoints(const cv::Mat& templateImage) {
  // Each quarter-size pixel stands for a 4x4 block and is placed by its top left corner: with 10
  // columns, width is 40 and x runs from -20 to 16.
  const int width = templateImage.cols * 4;
  const int height = templateImage.rows * 4;
  PointList points;
  for (int r = 0; r < templateImage.rows; ++r) {
    const cv::Vec3b* row = templateImage.ptr<cv::Vec3b>(r);
    for (int c = 0; c < templateImage.cols; ++c) {
      if (row[c][0] > 0) points.push_back({4 * c - width / 2, 4 * r - height / 2});
    }
  }
  return points;
}

}  // namespace

TrackerInputs TrackerInputs::inFolder(const std::filesystem::path& folder) {
  TrackerInputs inputs;
  inputs.background = folder / kBackgroundFileName;
  inputs.mask = folder / kMaskFileName;
  inputs.model = folder / kTemplateFileName;
  return inputs;
}

std::shared_ptr<const TrackerSetup> TrackerSetup::load(const TrackerInputs& inputs) {
  // The constructor is private, so std::make_shared could not call it; the object can be changed
  // only until it is returned as const.
  std::shared_ptr<TrackerSetup> setup(new TrackerSetup());
  setup->backgroundPath_ = inputs.background;
  std::optional<FrameSizeRule> frame;
  if (inputs.frameSize) {
    frame = FrameSizeRule{*inputs.frameSize, "the video's " + sizeText(*inputs.frameSize) + " (" +
                                                 inputs.video.string() + ")"};
  }
  // Without a video size there is no rule yet, and this callback lets a background of any size
  // through.
  setup->background_ = readPicture(inputs.background, cv::IMREAD_COLOR, [&](cv::Size size) {
    if (frame) frame->check(inputs.background, size);
  });
  const cv::Mat& background = setup->background_;
  // With a side below 4, the integer division in smallSize would give a quarter picture with no
  // pixels.
  if (background.cols < 4 || background.rows < 4) {
    throw Error(inputs.background.string() + ": picture of " + sizeText(background.size()) +
                " pixels is too small (at least 4x4)");
  }
  // From here on frame is set, which the mask's callback relies on when it dereferences it.
  if (!frame) {
    frame =
        FrameSizeRule{background.size(), "the background picture " + inputs.background.string() +
                                             ", " + sizeText(background.size())};
  }

  if (inputs.mask.empty()) {
    setup->mask_ = cv::Mat(background.size(), CV_8UC1, cv::Scalar(255));
  } else {
    const cv::Mat mask = readPicture(inputs.mask, cv::IMREAD_COLOR,
                                     [&](cv::Size size) { frame->check(inputs.mask, size); });
    cv::cvtColor(mask, setup->mask_, cv::COLOR_RGB2GRAY);
  }
  setup->arena_ = arenaMask(setup->mask_);

  setup->template_ = readPicture(inputs.model, cv::IMREAD_COLOR, [&](cv::Size size) {
    // The template has its own bound instead of FrameSizeRule, since it is meant to be much
    // smaller than the frame.
    if (const auto problem = templateBoxProblem(size, background.size())) {
      throw Error(inputs.model.string() + ": " + *problem +
                  "; it is drawn at a quarter of the animal's size");
    }
  });
  setup->modelPoints_ = extractModelPoints(setup->template_);
  if (setup->modelPoints_.empty()) {
    throw Error(inputs.model.string() +
                ": the body template has no pixel with a non-zero blue channel");
  }
  // The box check does not cover this: a 100x100 template fits a 1920x1080 frame, yet can hold
  // 10000 points, over the 4096 allowed.
  if (const auto problem = templatePointsProblem(setup->modelPoints_.size())) {
    throw Error(inputs.model.string() + ": " + *problem);
  }
  return setup;
}

void TrackerSetup::checkFrame(const cv::Mat& frame, int frameNumber) const {
  if (frame.size() == background_.size() && frame.type() == background_.type()) return;
  throw Error("frame " + std::to_string(frameNumber) + ": " + std::to_string(frame.cols) + "x" +
              std::to_string(frame.rows) + " with " + std::to_string(frame.channels()) +
              " channels does not match the background picture " + backgroundPath_.string() + ", " +
              std::to_string(background_.cols) + "x" + std::to_string(background_.rows) +
              " with 3 channels of 8 bits");
}

}  // namespace trailscope
