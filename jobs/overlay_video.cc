#include "jobs/overlay_video.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>

#include "common/error.h"

namespace trailscope {

namespace {

// The codec for a file name's extension, or 0 when there is none we write.
int fourccFor(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Codecs that Debian's FFmpeg encodes without extra libraries.
  if (extension == ".mp4") return cv::VideoWriter::fourcc('m', 'p', '4', 'v');
  if (extension == ".avi") return cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
  return 0;
}

}  // namespace

OverlayVideo::OverlayVideo(std::filesystem::path target, cv::Size size, double fps)
    : target_(std::move(target)) {
  const std::filesystem::path folder =
      target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error(target_.string() + ": overlay video's folder does not exist");
  }
  // The rename at the end would fail, after the reports were replaced: refused now.
  if (std::filesystem::is_directory(target_, ec)) {
    throw Error(target_.string() + ": is a folder");
  }
  const int fourcc = fourccFor(target_);
  if (fourcc == 0) {
    throw Error(target_.string() + ": no video encoder for the extension '" +
                target_.extension().string() + "' (use .mp4 or .avi)");
  }
  // The temporary keeps the extension: FFmpeg chooses the container by it. Appended piece by
  // piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
  std::string name = ".";
  name += target_.stem().string();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += target_.extension().string();
  temporary_ = folder / name;
  try {
    writer_.open(temporary_.string(), cv::CAP_FFMPEG, fourcc, fps, size, true);
  } catch (const cv::Exception& e) {
    throw Error(target_.string() + ": the video writer did not open (" + e.msg + ")");
  }
  if (!writer_.isOpened()) {
    std::filesystem::remove(temporary_, ec);
    throw Error(target_.string() + ": the video writer did not open (no encoder took it)");
  }
  thread_ = std::thread(&OverlayVideo::writeLoop, this);
}

OverlayVideo::~OverlayVideo() {
  queue_.stop();
  if (thread_.joinable()) thread_.join();
  writer_.release();
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void OverlayVideo::write(cv::Mat frame) { queue_.push(std::move(frame)); }

void OverlayVideo::writeLoop() {
  cv::Mat frame;
  while (queue_.pop(frame)) writer_.write(frame);
}

void OverlayVideo::finish() {
  queue_.close();
  if (thread_.joinable()) thread_.join();
  writer_.release();
  // The writer reports no failure of its own; a missing or empty file is one.
  std::error_code ec;
  if (std::filesystem::file_size(temporary_, ec) == 0 || ec) {
    throw Error(target_.string() + ": writing the overlay video failed");
  }
}

void OverlayVideo::commit() {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw Error(target_.string() + ": cannot be replaced");
  }
  committed_ = true;
}

void stampFrameNumber(cv::Mat& frame, int frameNumber) {
  const std::string text = "frame " + std::to_string(frameNumber);
  const double scale = std::max(0.4, std::min(frame.cols, frame.rows) / 800.0);
  const int thickness = std::max(1, static_cast<int>(scale * 2));
  int baseline = 0;
  const cv::Size size =
      cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
  const cv::Point at(size.height / 2 + 4, size.height + size.height / 2 + 4);
  cv::putText(frame, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 0, 0), thickness + 2,
              cv::LINE_AA);
  cv::putText(frame, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255, 255, 255),
              thickness, cv::LINE_AA);
}

}  // namespace trailscope
