#pragma once

// Small videos written by the tests of the video readers: frames that carry their own number
// through lossy coding, files in the containers and codecs OpenCV writes through FFmpeg, and raw
// streams that join by concatenation.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trailscope::testing {

// Frame `number` (0 to 255): eight vertical bands, band k light when bit k of the number is set
// and dark otherwise. A lossy codec moves gray levels by a few steps (x264 darkens flat frames
// by about 4), never a band from dark to light, so the number survives where a gray level per
// frame would not.
inline cv::Mat numberedFrame(int number, cv::Size size) {
  cv::Mat frame(size, CV_8UC3, cv::Scalar::all(30));
  for (int k = 0; k < 8; ++k) {
    if ((number >> k & 1) == 0) continue;
    const int left = k * size.width / 8, right = (k + 1) * size.width / 8;
    frame(cv::Rect(left, 0, right - left, size.height)).setTo(cv::Scalar::all(220));
  }
  return frame;
}

// The number numberedFrame wrote, read back from the middle of each band.
inline int frameNumber(const cv::Mat& frame) {
  int number = 0;
  for (int k = 0; k < 8; ++k) {
    const int left = k * frame.cols / 8, right = (k + 1) * frame.cols / 8;
    const cv::Rect middle(left + (right - left) / 4, frame.rows / 4,
                          std::max(1, (right - left) / 2), std::max(1, frame.rows / 2));
    if (cv::mean(frame(middle))[0] > 125) number |= 1 << k;
  }
  return number;
}

// Numbered frames first to first + count - 1.
inline std::vector<cv::Mat> numberedFrames(int first, int count, cv::Size size) {
  std::vector<cv::Mat> frames;
  for (int i = first; i < first + count; ++i) frames.push_back(numberedFrame(i, size));
  return frames;
}

// A video through OpenCV's FFmpeg writer: the container from the file's extension, the codec
// from the four-character code.
inline void writeVideo(const std::filesystem::path& file, int fourcc,
                       const std::vector<cv::Mat>& frames, double fps = 25.0) {
  cv::VideoWriter writer(file.string(), cv::CAP_FFMPEG, fourcc, fps, frames.front().size());
  ASSERT_TRUE(writer.isOpened()) << file;
  for (const cv::Mat& frame : frames) writer.write(frame);
}

// A raw MJPEG stream: the JPEG pictures one after the other.
inline void writeMjpeg(const std::filesystem::path& file, const std::vector<cv::Mat>& frames) {
  std::string stream;
  for (const cv::Mat& frame : frames) {
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", frame, jpeg));
    stream.append(jpeg.begin(), jpeg.end());
  }
  writeFile(file, stream);
}

// A raw H.264 stream (Annex B), its sequence parameter set in the stream.
inline void writeH264(const std::filesystem::path& file, const std::vector<cv::Mat>& frames) {
  writeVideo(file, cv::VideoWriter::fourcc('H', '2', '6', '4'), frames);
}

}  // namespace trailscope::testing
