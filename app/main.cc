#include <QApplication>
#include <cstdio>
#include <cstring>
#include <opencv2/videoio.hpp>

#include "app/trailscope.h"
#include "common/file_names.h"
#include "tracking/tracker_options.h"

namespace {

const char kUsage[] = "usage: trailscope [--method classic|robust]\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Qt takes its own arguments (-platform, ...) out of argv first.
  QApplication application(argc, argv);
  // The one option of the viewer: the tracking method (classic unless asked).
  trailscope::TrackingMethod method = trailscope::TrackingMethod::kClassic;
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    if (std::strcmp(argv[i], "--method") == 0 && i + 1 < argc) {
      value = argv[++i];
    } else if (std::strncmp(argv[i], "--method=", 9) == 0) {
      value = argv[i] + 9;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "trailscope: unknown argument '%s'\n%s", argv[i], kUsage);
      return 2;
    }
    if (std::strcmp(value, "robust") == 0) {
      method = trailscope::TrackingMethod::kRobust;
    } else if (std::strcmp(value, "classic") != 0) {
      std::fprintf(stderr, "trailscope: --method takes classic or robust, not '%s'\n%s", value,
                   kUsage);
      return 2;
    }
  }

  // FFmpeg, the default backend on Debian: other readers decode the same file to other pixels.
  cv::VideoCapture capture(trailscope::kVideoFileName, cv::CAP_FFMPEG);
  // The first frame is skipped: playback starts at the file's second frame and reaches the
  // first only after a rewind. A capture that did not open is left for the window to report.
  cv::Mat first;
  if (capture.isOpened()) capture.read(first);

  Trailscope window(std::filesystem::path(), method);
  window.setCapture(&capture);
  window.show();
  const int result = application.exec();
  capture.release();
  return result;
}
