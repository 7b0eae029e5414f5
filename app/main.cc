#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <opencv2/videoio.hpp>

#include "app/trailscope.h"
#include "common/file_names.h"
#include "common/input_file.h"
#include "tracking/tracker_options.h"

namespace {

const char kUsage[] =
    "usage: trailscope [FOLDER | VIDEO] [--method classic|robust]\n"
    "Plays and tracks a recording: a folder (its trailscope.ini names the video, else\n"
    "ants-colony2.avi), a video (the pictures come from its folder), or the current folder.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Qt takes its own arguments (-platform, ...) out of argv first.
  QApplication application(argc, argv);
  // The one option of the viewer: the tracking method (classic unless asked).
  trailscope::Method method = trailscope::Method::kClassic;
  const char* recording = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    if (argv[i][0] != '-' && recording == nullptr) {
      recording = argv[i];
      continue;
    }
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
      method = trailscope::Method::kRobust;
    } else if (std::strcmp(value, "classic") != 0) {
      std::fprintf(stderr, "trailscope: --method takes classic or robust, not '%s'\n%s", value,
                   kUsage);
      return 2;
    }
  }

  if (recording != nullptr) {
    // The window owns the capture of a recording it opens; a failure shows in its status bar.
    std::error_code ec;
    const std::filesystem::path path(recording);
    Trailscope window(std::filesystem::is_directory(path, ec) ? path : path.parent_path(), method);
    window.openRecording(recording);
    window.show();
    return application.exec();
  }

  // FFmpeg, the default backend on Debian: other readers decode the same file to other pixels.
  // Only a regular file is opened: a FIFO would keep the window from ever appearing. A capture
  // left closed is reported by the window with the cause.
  cv::VideoCapture capture;
  if (trailscope::inputFileProblem(trailscope::kVideoFileName, "video").empty()) {
    capture.open(trailscope::kVideoFileName, cv::CAP_FFMPEG);
  }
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
