#pragma once

#include <opencv2/videoio.hpp>
#include <string>

namespace trailscope {

// A video as its container describes it.
struct VideoInfo {
  std::string codec;  // the four-character code ("MJPG"), "" when the container gives none
  int width = 0;      // frame size in pixels
  int height = 0;
  double fps = 0.0;          // frames per second, 0 when the container gives none
  long long frameCount = 0;  // an estimate for some containers, 0 when unknown
};

// What an open capture says of its video.
VideoInfo describeVideo(cv::VideoCapture& capture);

}  // namespace trailscope
