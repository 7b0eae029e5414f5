// Reads every frame of a video with OpenCV and nothing else: the floor for the batch command.
#include <chrono>
#include <cstdio>
#include <opencv2/videoio.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_only VIDEO\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  cv::VideoCapture capture(argv[1], cv::CAP_FFMPEG);
  if (!capture.isOpened()) {
    std::fprintf(stderr, "decode_only: %s: not a readable video\n", argv[1]);
    return 1;
  }
  cv::Mat frame;
  long long frames = 0;
  while (capture.read(frame)) ++frames;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld frames %.3f s\n", frames, seconds);
  return 0;
}
