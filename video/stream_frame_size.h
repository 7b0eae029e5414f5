#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>

namespace trailscope {

// The frame size in an H.264 sequence parameter set (NAL unit type 7, from its header byte on,
// emulation prevention bytes still in), after cropping. nullopt when it cannot be read.
std::optional<cv::Size> h264SequenceFrameSize(const unsigned char* nal, size_t size);

// A change of frame size in a stream: the 1-based number of the first frame of another size, the
// size before and the new one.
struct FrameSizeChange {
  long long frame = 0;
  cv::Size from, to;
};

// Follows the frame size a video's packets announce, one packet per frame. OpenCV scales every
// decoded frame to the first frame's size and keeps reporting that size, so a change of size
// mid-stream cannot be seen in the frames: it is read from the compressed packets, on a second
// capture of the file in raw mode. Knows MJPEG (each packet's JPEG header) and H.264 (the
// sequence parameter sets in the stream); for other codecs it watches nothing.
class StreamFrameSize {
 public:
  // codec: the four-character code of VideoInfo.
  StreamFrameSize(const std::filesystem::path& video, const std::string& codec);

  // Whether the codec is one it can follow.
  bool watching() const { return watching_; }

  // Reads the next packet: the size it announces, or the last size announced when it announces
  // none (nullopt before any, or when not watching or past the last packet).
  std::optional<cv::Size> next();

 private:
  enum class Kind { kNone, kJpeg, kH264 };
  Kind kind_ = Kind::kNone;
  bool watching_ = false;
  cv::VideoCapture raw_;
  std::optional<cv::Size> last_;
};

// Reads every packet of the video (codec: VideoInfo's four-character code) for the first change
// of frame size; nullopt when there is none, or when the codec is not one StreamFrameSize follows.
// Reads the compressed packets only, nothing is decoded.
std::optional<FrameSizeChange> firstSizeChange(const std::filesystem::path& video,
                                               const std::string& codec);

}  // namespace trailscope
