#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

#include "video_info.h"

namespace trailscope {

// Decodes a video on a second thread, a few frames ahead of the consumer, so that tracking one
// frame overlaps with decoding the next. Frames come out in file order, each exactly once; a small
// ring of buffers is reused, so no frame outlives its step.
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

  // The next frame, valid until the next call; nullptr at the end of the video.
  const cv::Mat* next();

 private:
  void decodeLoop();

  static constexpr size_t kSlots = 3;
  cv::VideoCapture capture_;
  VideoInfo info_;
  long long maxFrames_;
  std::vector<cv::Mat> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t produced_ = 0;  // frames decoded so far
  size_t consumed_ = 0;  // frames handed out (the last one may still be in use)
  bool finished_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace trailscope
