/*
 * Gathers a capture's properties into a VideoInfo, turning an unusable frame rate or frame count
 * into 0 and the codec number into four characters.
 */
#include "video/video_info.h"

#include <cmath>

#include "video/open_video.h"

namespace trailscope {

VideoInfo describeVideo(cv::VideoCapture& capture) {
  VideoInfo info;
  info.frameCount = announcedFrameCount(capture);
  const double fps = capture.get(cv::CAP_PROP_FPS);
  info.fps = std::isfinite(fps) && fps > 0 && fps < 1e6 ? fps : 0.0;
  info.width = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
  info.height = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
  const auto fourcc = static_cast<unsigned>(capture.get(cv::CAP_PROP_FOURCC));
  for (int i = 0; i < 4 && fourcc != 0; ++i) {
    // The lowest byte is the first character: 0x47504A4D gives "MJPG".
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
    // A code is printable text; anything else is shown as '?'.
    info.codec += c >= ' ' && c <= '~' ? c : '?';
  }
  return info;
}

}  // namespace trailscope
