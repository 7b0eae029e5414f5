// Re-encodes a video as MPEG-4 (fourcc mp4v) in an MP4 file, the way many lab cameras deliver
// their recordings: to_mp4 IN OUT.
#include <cstdio>
#include <opencv2/videoio.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: to_mp4 IN OUT\n");
    return 2;
  }
  cv::VideoCapture in(argv[1], cv::CAP_FFMPEG);
  cv::Mat frame;
  if (!in.read(frame)) {
    std::fprintf(stderr, "to_mp4: %s: no frame could be read\n", argv[1]);
    return 1;
  }
  const double fps = in.get(cv::CAP_PROP_FPS) > 0 ? in.get(cv::CAP_PROP_FPS) : 30.0;
  cv::VideoWriter out(argv[2], cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), fps,
                      frame.size(), true);
  if (!out.isOpened()) {
    std::fprintf(stderr, "to_mp4: %s: cannot be written\n", argv[2]);
    return 1;
  }
  do {
    out.write(frame);
  } while (in.read(frame));
  return 0;
}
