// Reads every frame of a video with OpenCV and nothing else: the floor for the batch command.
//   decode_only [--no-convert | --reader colour|luminance] VIDEO
// --no-convert asks the capture for frames without the conversion to BGR (CAP_PROP_CONVERT_RGB
// off), to measure what the conversion costs; it prints the type of the frames it got, since a
// backend may ignore the request. --reader reads them through the batch command's FrameReader
// (its decoding thread and the stream's size check included), in colour as the classic method
// gets them or with the luminance the robust method gets (FramePixels). FFmpeg's own options
// (its decoding threads among them) are OpenCV's to pass: set OPENCV_FFMPEG_CAPTURE_OPTIONS,
// e.g. "threads;1".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <opencv2/videoio.hpp>
#include <string>

#include "video/frame_reader.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: decode_only [--no-convert | --reader colour|luminance] VIDEO\n");
  return 2;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int readWithFrameReader(const char* video, trailscope::FramePixels pixels) {
  const auto start = std::chrono::steady_clock::now();
  try {
    trailscope::FrameReader reader(video, -1, pixels);
    long long frames = 0;
    while (reader.next() != nullptr) ++frames;
    std::printf("%lld frames %.3f s (%s)\n", frames, secondsSince(start),
                reader.luminanceOnly() ? "luminance" : "colour");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "decode_only: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--reader") == 0) {
    const std::string kind = argv[2];
    if (kind != "colour" && kind != "luminance") return usage();
    return readWithFrameReader(argv[3], kind == "colour"
                                            ? trailscope::FramePixels::kColour
                                            : trailscope::FramePixels::kLuminanceSuffices);
  }
  const bool convert = !(argc == 3 && std::strcmp(argv[1], "--no-convert") == 0);
  if (argc != 2 && convert) return usage();
  const char* video = argv[argc - 1];
  const auto start = std::chrono::steady_clock::now();
  cv::VideoCapture capture(video, cv::CAP_FFMPEG);
  if (!capture.isOpened()) {
    std::fprintf(stderr, "decode_only: %s: not a readable video\n", video);
    return 1;
  }
  if (!convert && !capture.set(cv::CAP_PROP_CONVERT_RGB, 0)) {
    std::fprintf(stderr, "decode_only: %s: the capture refuses to leave out the conversion\n", video);
  }
  cv::Mat frame, first;
  long long frames = 0;
  while (capture.read(frame)) {
    if (frames++ == 0) first = frame.clone();
  }
  const double seconds = secondsSince(start);
  if (convert) {
    std::printf("%lld frames %.3f s\n", frames, seconds);
  } else {
    std::printf("%lld frames %.3f s (frames of %dx%d, %d channels)\n", frames, seconds, first.cols,
                first.rows, first.channels());
  }
  return 0;
}
