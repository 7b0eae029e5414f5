#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "video/bounded_queue.h"

namespace trailscope {

// The video with the tracks drawn on it, written through OpenCV's FFmpeg writer on a thread of
// its own, so that encoding overlaps with tracking. Like the reports it is written to a temporary
// file beside the target and renamed into place only by commit(); until then an earlier file of
// that name stays as it was, and the temporary is removed on destruction.
class OverlayVideo {
 public:
  // Checks the target and opens the writer for frames of `size` at `fps` frames per second: throws
  // Error naming the target when its folder does not exist, when its extension is not .mp4 or .avi,
  // or when no encoder opens. MPEG-4 part 2 ("mp4v") in .mp4, Motion JPEG in .avi.
  OverlayVideo(std::filesystem::path target, cv::Size size, double fps);
  ~OverlayVideo();
  OverlayVideo(const OverlayVideo&) = delete;
  OverlayVideo& operator=(const OverlayVideo&) = delete;

  // Hands a frame (8-bit BGR of the writer's size) to the writing thread; waits while a few
  // frames are queued.
  void write(cv::Mat frame);
  // Writes what is queued, closes the file and reads it back: OpenCV's writer reports no failed
  // write, so a file that does not open, or holds fewer frames than were written (a full disk),
  // is an Error naming the target; the temporary is then removed.
  void finish();
  // Renames the finished temporary onto the target; throws Error when that fails.
  void commit();

  const std::filesystem::path& target() const { return target_; }

 private:
  void writeLoop();
  void checkReadBack() const;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  cv::VideoWriter writer_;
  BoundedQueue<cv::Mat> queue_{4};
  std::thread thread_;
  bool committed_ = false;
  long long written_ = 0;  // frames handed to the writer; the writing thread's until joined
};

// Draws the frame number into the top left corner of a video frame (8-bit BGR, in place).
void stampFrameNumber(cv::Mat& frame, int frameNumber);

}  // namespace trailscope
