#include <QApplication>
#include <filesystem>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>

#include "app/trailscope.h"
#include "common/file_names.h"
#include "common/input_file.h"
#include "common/option_parser.h"
#include "common/trailscope_version.h"
#include "tracking/tracker_options.h"

namespace {

const char kUsage[] =
    "usage: trailscope [FOLDER | VIDEO] [--method classic|robust] [--version]\n"
    "Plays and tracks a recording: a folder (its trailscope.ini names the video, else\n"
    "ants-colony2.avi), a video (the pictures come from its folder), or the current folder.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Qt takes its own arguments (-platform, ...) out of argv first.
  QApplication application(argc, argv);
  // The one option of the viewer: the tracking method (classic unless asked).
  trailscope::Method method = trailscope::Method::kClassic;
  std::optional<std::string> recording;
  trailscope::OptionParser parser("trailscope", trailscope::kTrailscopeVersion, kUsage);
  parser
      .choice<trailscope::Method>(
          "--method", method,
          {{"classic", trailscope::Method::kClassic}, {"robust", trailscope::Method::kRobust}})
      .positional(recording);
  if (const std::optional<int> status = parser.run(argc, argv)) return *status;

  if (recording) {
    // The window owns the capture of a recording it opens; a failure shows in its status bar.
    std::error_code ec;
    const std::filesystem::path path(*recording);
    Trailscope window(std::filesystem::is_directory(path, ec) ? path : path.parent_path(), method);
    window.openRecording(path);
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
