#include <QApplication>
#include <opencv2/videoio.hpp>

#include "app/trailscope.h"
#include "common/file_names.h"

int main(int argc, char* argv[]) {
  // FFmpeg, the default backend on Debian: other readers decode the same file to other pixels.
  cv::VideoCapture capture(trailscope::kVideoFileName, cv::CAP_FFMPEG);
  // The first frame is skipped: playback starts at the file's second frame and reaches the
  // first only after a rewind. A capture that did not open is left for the window to report.
  cv::Mat first;
  if (capture.isOpened()) capture.read(first);

  QApplication application(argc, argv);
  Trailscope window;
  window.setCapture(&capture);
  window.show();
  const int result = application.exec();
  capture.release();
  return result;
}
