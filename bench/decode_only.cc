// Reads every frame of a video with OpenCV and nothing else: the floor for the batch command.
//   decode_only [--no-convert] VIDEO
// --no-convert asks the capture for frames without the conversion to BGR (CAP_PROP_CONVERT_RGB
// off), to measure what the conversion costs; it prints the type of the frames it got, since a
// backend may ignore the request. FFmpeg's own options (its decoding threads among them) are
// OpenCV's to pass: set OPENCV_FFMPEG_CAPTURE_OPTIONS, e.g. "threads;1".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <opencv2/videoio.hpp>

int main(int argc, char** argv) {
  const bool convert = !(argc == 3 && std::strcmp(argv[1], "--no-convert") == 0);
  if (argc != 2 && convert) {
    std::fprintf(stderr, "usage: decode_only [--no-convert] VIDEO\n");
    return 2;
  }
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
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (convert) {
    std::printf("%lld frames %.3f s\n", frames, seconds);
  } else {
    std::printf("%lld frames %.3f s (frames of %dx%d, %d channels)\n", frames, seconds, first.cols,
                first.rows, first.channels());
  }
  return 0;
}
