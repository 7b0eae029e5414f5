#include "tracking/tracker_setup.h"

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <system_error>

#include "common/error.h"
#include "common/file_names.h"

namespace trailscope {

namespace {

// Names the cause as precisely as the file system lets us before the decoder is asked.
cv::Mat loadColorImage(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    throw Error(path.string() + ": file not found");
  }
  if (std::filesystem::is_directory(path, ec)) {
    throw Error(path.string() + ": is a folder, not a picture");
  }
  if (!std::ifstream(path, std::ios::binary)) {
    throw Error(path.string() + ": cannot be opened for reading");
  }
  if (std::filesystem::file_size(path, ec) == 0) {
    throw Error(path.string() + ": file is empty");
  }
  cv::Mat image;
  try {
    image = cv::imread(path.string(), cv::IMREAD_COLOR);
  } catch (const cv::Exception& e) {
    throw Error(path.string() + ": not a readable picture (" + e.msg + ")");
  }
  if (image.empty()) {
    throw Error(path.string() + ": not a readable picture");
  }
  return image;
}

// Template pixels with a non-zero first (blue) channel, as points about the template's centre.
PointList extractModelPoints(const cv::Mat& templateImage) {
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
  return {folder / kBackgroundFileName, folder / kMaskFileName, folder / kTemplateFileName};
}

std::shared_ptr<const TrackerSetup> TrackerSetup::load(const TrackerInputs& inputs) {
  std::shared_ptr<TrackerSetup> setup(new TrackerSetup());
  setup->backgroundPath_ = inputs.background;
  setup->background_ = loadColorImage(inputs.background);
  const cv::Mat& background = setup->background_;
  if (background.cols < 4 || background.rows < 4) {
    throw Error(inputs.background.string() + ": picture of " + std::to_string(background.cols) +
                "x" + std::to_string(background.rows) + " pixels is too small (at least 4x4)");
  }

  const cv::Mat mask = loadColorImage(inputs.mask);
  cv::cvtColor(mask, setup->mask_, cv::COLOR_RGB2GRAY);

  setup->template_ = loadColorImage(inputs.model);
  setup->modelPoints_ = extractModelPoints(setup->template_);
  if (setup->modelPoints_.empty()) {
    throw Error(inputs.model.string() +
                ": the body template has no pixel with a non-zero blue channel");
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
