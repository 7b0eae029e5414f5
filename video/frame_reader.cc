#include "video/frame_reader.h"

#include <fstream>

#include "common/error.h"

namespace trailscope {

FrameReader::FrameReader(const std::filesystem::path& video, long long maxFrames)
    : maxFrames_(maxFrames) {
  std::error_code ec;
  if (!std::filesystem::exists(video, ec)) throw Error(video.string() + ": file not found");
  if (std::filesystem::is_directory(video, ec)) {
    throw Error(video.string() + ": is a folder, not a video");
  }
  if (!std::ifstream(video, std::ios::binary)) {
    throw Error(video.string() + ": cannot be opened for reading");
  }
  if (std::filesystem::file_size(video, ec) == 0 && !ec) {
    throw Error(video.string() + ": file is empty");
  }
  // FFmpeg only: OpenCV's other readers decode the same file to other pixels, and trying them on
  // a file FFmpeg refused only adds their own complaints.
  try {
    capture_.open(video.string(), cv::CAP_FFMPEG);
  } catch (const cv::Exception& e) {
    throw Error(video.string() + ": not a readable video (" + e.msg + ")");
  }
  if (!capture_.isOpened()) throw Error(video.string() + ": not a readable video");
  const double count = capture_.get(cv::CAP_PROP_FRAME_COUNT);
  frameCount_ = count > 0 && count < 1e12 ? static_cast<long long>(count) : 0;
  for (size_t i = 0; i < kBuffers; ++i) empty_.push(cv::Mat());
  thread_ = std::thread(&FrameReader::decodeLoop, this);
}

FrameReader::~FrameReader() {
  decoded_.stop();
  empty_.stop();
  thread_.join();
}

void FrameReader::decodeLoop() {
  cv::Mat buffer;
  for (long long produced = 0; maxFrames_ < 0 || produced < maxFrames_; ++produced) {
    if (!empty_.pop(buffer)) return;
    bool ok = false;
    try {
      ok = capture_.read(buffer) && !buffer.empty();
    } catch (const cv::Exception&) {
      ok = false;
    }
    if (!ok || !decoded_.push(std::move(buffer))) break;
  }
  decoded_.close();
}

const cv::Mat* FrameReader::next() {
  // The frame handed out last is done with: its buffer goes back to the decoder.
  if (!current_.empty()) empty_.push(std::move(current_));
  current_ = cv::Mat();
  if (!decoded_.pop(current_)) return nullptr;
  return &current_;
}

}  // namespace trailscope
