#include "video/open_video.h"

#include "common/error.h"
#include "common/input_file.h"

namespace trailscope {

cv::VideoCapture openVideo(const std::filesystem::path& video) {
  checkInputFile(video, "video");
  // FFmpeg only: OpenCV's other readers decode the same file to other pixels, and trying them on
  // a file FFmpeg refused only adds their own complaints.
  cv::VideoCapture capture;
  try {
    capture.open(video.string(), cv::CAP_FFMPEG);
  } catch (const cv::Exception& e) {
    throw Error(video.string() + ": not a readable video (" + e.msg + ")");
  }
  if (!capture.isOpened()) throw Error(video.string() + ": not a readable video");
  return capture;
}

long long announcedFrameCount(cv::VideoCapture& capture) {
  const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
  return count > 0 && count < 1e12 ? static_cast<long long>(count) : 0;
}

}  // namespace trailscope
