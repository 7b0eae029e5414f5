#include "video/frame_reader.h"

#include "video/open_video.h"

namespace trailscope {

FrameReader::FrameReader(const std::filesystem::path& video, long long maxFrames)
    : capture_(openVideo(video)),
      info_(describeVideo(capture_)),
      maxFrames_(maxFrames),
      streamSize_(video, info_.codec) {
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
  std::optional<cv::Size> firstSize;
  for (long long produced = 0; maxFrames_ < 0 || produced < maxFrames_; ++produced) {
    if (!empty_.pop(buffer)) return;
    bool ok = false;
    try {
      ok = capture_.read(buffer) && !buffer.empty();
    } catch (const cv::Exception&) {
      ok = false;
    }
    if (!ok) break;
    // The decoder would scale a frame of another size to the first one's: such a frame and all
    // after it are not this recording's frames any more.
    if (const std::optional<cv::Size> size = streamSize_.next()) {
      if (!firstSize) firstSize = size;
      if (*size != *firstSize) {
        sizeChange_ = SizeChange{produced + 1, *firstSize, *size};
        break;
      }
    }
    if (!decoded_.push(std::move(buffer))) break;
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
