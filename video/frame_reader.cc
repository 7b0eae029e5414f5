#include "video/frame_reader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "video/open_video.h"

namespace trailscope {

namespace {

// The luminance of one JPEG picture into `luma`, reusing its memory; false when OpenCV's JPEG
// reader cannot decode it.
bool decodeLuminance(const cv::Mat& packet, cv::Mat& luma) {
  if (packet.empty()) return false;
  try {
    cv::imdecode(packet, cv::IMREAD_GRAYSCALE, &luma);
  } catch (const cv::Exception&) {
    return false;
  }
  return !luma.empty();
}

// Whether the capture's packets are JPEG pictures of the video's frame size that OpenCV's JPEG
// reader decodes: judged on the first packet, through a capture of its own, so that `capture`
// is left at the start either way. Asks FFmpeg for the packets themselves (CAP_PROP_FORMAT -1,
// OpenCV's raw mode): its capture in OpenCV 4.6 refuses to leave out the conversion to BGR
// (CAP_PROP_CONVERT_RGB) and to hand out gray frames (CAP_PROP_FORMAT CV_8UC1).
bool packetsAreJpeg(const std::filesystem::path& video, const VideoInfo& info) {
  if (info.codec != "MJPG") return false;
  cv::VideoCapture probe = openVideo(video);
  cv::Mat packet, luma;
  try {
    if (!probe.set(cv::CAP_PROP_FORMAT, -1) || !probe.read(packet)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  return decodeLuminance(packet, luma) && luma.size() == cv::Size(info.width, info.height);
}

}  // namespace

FrameReader::FrameReader(const std::filesystem::path& video, long long maxFrames,
                         FramePixels pixels)
    : capture_(openVideo(video)),
      info_(describeVideo(capture_)),
      maxFrames_(maxFrames),
      streamSize_(video, info_.codec) {
  if (pixels == FramePixels::kLuminanceSuffices && packetsAreJpeg(video, info_)) {
    luminance_ = capture_.set(cv::CAP_PROP_FORMAT, -1);
  }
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
      ok = readFrame(buffer);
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
    // FFmpeg scales every frame to the first one's size; decoded here, a picture keeps its own,
    // and one the stream's sizes did not explain is not this recording's frame either.
    if (luminance_ && buffer.size() != cv::Size(info_.width, info_.height)) break;
    if (!decoded_.push(std::move(buffer))) break;
  }
  decoded_.close();
}

bool FrameReader::readFrame(cv::Mat& frame) {
  if (!luminance_) return capture_.read(frame) && !frame.empty();
  if (!capture_.read(packet_) || !decodeLuminance(packet_, luma_)) return false;
  cv::cvtColor(luma_, frame, cv::COLOR_GRAY2BGR);
  return true;
}

const cv::Mat* FrameReader::next() {
  // The frame handed out last is done with: its buffer goes back to the decoder.
  if (!current_.empty()) empty_.push(std::move(current_));
  current_ = cv::Mat();
  if (!decoded_.pop(current_)) return nullptr;
  return &current_;
}

}  // namespace trailscope
