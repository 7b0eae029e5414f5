#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/trailscope.h"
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

  // A folder, a video, or the working directory: the window owns the capture of the recording
  // it opens, which it finds as trailscope-track does (trailscope.ini names the video); a
  // failure shows in its status bar.
  std::error_code ec;
  const std::filesystem::path path(recording != nullptr ? recording : "");
  const bool folder = path.empty() || std::filesystem::is_directory(path, ec);
  Trailscope window(folder ? path : path.parent_path(), method);
  window.openRecording(path);
  window.show();
  return application.exec();
}
