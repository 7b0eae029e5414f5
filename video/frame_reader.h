#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <thread>

#include "video/bounded_queue.h"
#include "video/stream_frame_size.h"
#include "video/video_info.h"

namespace trailscope {

// Decodes a video on a second thread, a few frames ahead of the consumer, so that tracking one
// frame overlaps with decoding the next. Frames come out in file order, each exactly once; a small
// set of frame buffers goes round between the two threads, so no frame is allocated per step and
// none outlives its step.
class FrameReader {
 public:
  // Opens the video; throws trailscope::Error naming the file when it cannot be read as one.
  // maxFrames < 0 means all.
  FrameReader(const std::filesystem::path& video, long long maxFrames);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // The capture's frame count (an estimate for some containers; 0 when unknown).
  long long frameCount() const { return info_.frameCount; }
  // Codec, frame size, frame rate and frame count, as the container gives them.
  const VideoInfo& info() const { return info_; }

  // The next frame, valid until the next call; nullptr at the end of the video, or before the
  // first frame whose size differs from the first frame's (see sizeChange).
  const cv::Mat* next();

  // A change of frame size in the stream (MJPEG and H.264; see StreamFrameSize): the 1-based
  // number of the first frame of another size, the size before and the new one.
  using SizeChange = FrameSizeChange;
  // Set once next() has returned nullptr because of a change of size.
  const std::optional<SizeChange>& sizeChange() const { return sizeChange_; }

 private:
  void decodeLoop();

  // One buffer in use by the consumer, the others decoded ahead or waiting to be filled.
  static constexpr size_t kBuffers = 3;
  cv::VideoCapture capture_;
  VideoInfo info_;
  long long maxFrames_;
  BoundedQueue<cv::Mat> decoded_{kBuffers};
  BoundedQueue<cv::Mat> empty_{kBuffers};
  StreamFrameSize streamSize_;
  std::optional<SizeChange> sizeChange_;  // written by the decoder before it closes `decoded_`
  cv::Mat current_;                       // the frame handed out last
  std::thread thread_;
};

}  // namespace trailscope
