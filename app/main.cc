#include <QApplication>
#include <filesystem>
#include <optional>
#include <string>

#include "app/trailscope.h"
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
