#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/review_window.h"
#include "app/trailscope.h"
#include "common/error.h"
#include "common/option_parser.h"
#include "common/trailscope_version.h"
#include "tracking/tracker_options.h"

namespace {

const char kUsage[] =
    "usage: trailscope [FOLDER | VIDEO] [--method classic|robust] [--version]\n"
    "       trailscope --review RUN_DIR\n"
    "Plays and tracks a recording: a folder (its trailscope.ini names the video, else\n"
    "ants-colony2.avi), a video (the pictures come from its folder), or the current folder.\n"
    "--review plays a finished run over its recording with its tracks, lists its contacts\n"
    "least confident first and keeps corrections in RUN_DIR/corrections.txt.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Qt takes its own arguments (-platform, ...) out of argv first.
  QApplication application(argc, argv);
  // The one option of the viewer: the tracking method (classic unless asked).
  trailscope::Method method = trailscope::Method::kClassic;
  std::optional<std::string> recording;
  std::optional<std::string> review;
  trailscope::OptionParser parser("trailscope", trailscope::kTrailscopeVersion, kUsage);
  parser
      .choice<trailscope::Method>(
          "--method", method,
          {{"classic", trailscope::Method::kClassic}, {"robust", trailscope::Method::kRobust}})
      .value("--review", review)
      .positional(recording);
  if (const std::optional<int> status = parser.run(argc, argv)) return *status;

  if (review) {
    // A finished run: no tracking, nothing to find but its own files.
    try {
      trailscope::ReviewWindow window{std::filesystem::path(*review)};
      window.show();
      return application.exec();
    } catch (const trailscope::Error& e) {
      std::fprintf(stderr, "trailscope: %s\n", e.what());
      return 1;
    }
  }

  // A folder, a video, or the working directory: the window owns the capture of the recording
  // it opens, which it finds as trailscope-track does (trailscope.ini names the video); a
  // failure shows in its status bar.
  std::error_code ec;
  const std::filesystem::path path(recording.value_or(""));
  const bool folder = path.empty() || std::filesystem::is_directory(path, ec);
  Trailscope window(folder ? path : path.parent_path(), method);
  window.openRecording(path);
  window.show();
  return application.exec();
}
