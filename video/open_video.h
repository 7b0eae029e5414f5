#pragma once

#include <filesystem>
#include <opencv2/videoio.hpp>

namespace trailscope {

// Opens a recording with FFmpeg; throws trailscope::Error naming the file and the cause (not
// found, a folder, a FIFO or device, unreadable, empty, not a video) when it cannot be read as one.
cv::VideoCapture openVideo(const std::filesystem::path& video);

// The frame count the capture announces (an estimate for some containers; 0 when unknown).
long long announcedFrameCount(cv::VideoCapture& capture);

}  // namespace trailscope
