#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace trailscope {

// A recording's frames by number, for showing a run over it: frames read on in order need no
// seek, any other frame is a seek (CAP_PROP_POS_FRAMES, exact for MJPEG and H.264 in OpenCV's
// FFmpeg backend).
class RecordingFrames {
 public:
  // Throws Error naming the video when it cannot be opened.
  explicit RecordingFrames(const std::filesystem::path& video);

  // Frame `frame`, 1 = the first (the batch command's numbering); empty when it cannot be read.
  cv::Mat read(int frame);

 private:
  cv::VideoCapture capture_;
  int next_ = 1;  // the frame the capture reads next without a seek; -1 after a failed read
};

}  // namespace trailscope
