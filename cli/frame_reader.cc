#include "frame_reader.h"

#include <cmath>
#include <fstream>

#include "error.h"

namespace trailscope {

FrameReader::FrameReader(const std::filesystem::path& video, long long maxFrames)
    : maxFrames_(maxFrames), slots_(kSlots) {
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
  info_.frameCount = count > 0 && count < 1e12 ? static_cast<long long>(count) : 0;
  const double fps = capture_.get(cv::CAP_PROP_FPS);
  info_.fps = std::isfinite(fps) && fps > 0 && fps < 1e6 ? fps : 0.0;
  info_.width = static_cast<int>(capture_.get(cv::CAP_PROP_FRAME_WIDTH));
  info_.height = static_cast<int>(capture_.get(cv::CAP_PROP_FRAME_HEIGHT));
  const auto fourcc = static_cast<unsigned>(capture_.get(cv::CAP_PROP_FOURCC));
  for (int i = 0; i < 4 && fourcc != 0; ++i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
    // A code is printable text; anything else is shown as '?'.
    info_.codec += c >= ' ' && c <= '~' ? c : '?';
  }
  thread_ = std::thread(&FrameReader::decodeLoop, this);
}

FrameReader::~FrameReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FrameReader::decodeLoop() {
  for (;;) {
    size_t slot;
    {
      std::unique_lock lock(mutex_);
      // A slot is free when the consumer is done with it: the frame handed out last stays in use
      // until the next call to next().
      changed_.wait(lock, [&] { return stopping_ || produced_ + 1 < consumed_ + kSlots; });
      if (stopping_) break;
      if (maxFrames_ >= 0 && static_cast<long long>(produced_) >= maxFrames_) {
        finished_ = true;
        break;
      }
      slot = produced_ % kSlots;
    }
    bool ok = false;
    try {
      ok = capture_.read(slots_[slot]) && !slots_[slot].empty();
    } catch (const cv::Exception&) {
      ok = false;
    }
    std::lock_guard lock(mutex_);
    if (!ok) {
      finished_ = true;
      break;
    }
    ++produced_;
    changed_.notify_all();
  }
  changed_.notify_all();
}

const cv::Mat* FrameReader::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return produced_ > consumed_ || finished_; });
  if (produced_ == consumed_) return nullptr;
  const cv::Mat* frame = &slots_[consumed_ % kSlots];
  ++consumed_;
  changed_.notify_all();
  return frame;
}

}  // namespace trailscope
