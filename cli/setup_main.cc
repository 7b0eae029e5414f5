// trailscope-setup: makes what the tracker needs (background, template, mask) from a recording
// alone, and a picture to check it before the long tracking run.
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/folder_config.h"
#include "common/option_parser.h"
#include "common/trailscope_version.h"
#include "io/picture_file.h"
#include "setup/setup_job.h"
#include "tracking/tracker_options.h"

namespace {

// The parser prints this text whole for --help and after each usage error. Its ranges and defaults
// are typed by hand, while the parser below checks against kMinSetupSamples, kMaxSetupSamples and
// kMaxThreshold and the defaults come from SetupOptions, so a change to one needs the same change
// here.
const char kUsage[] =
    "usage: trailscope-setup VIDEO [--out DIR] [--samples N]\n"
    "                        [--background median|dark-animals|light-animals] [--threshold N]\n"
    "                        [--force]\n"
    "\n"
    "Reads frames spread over the whole recording and writes into DIR what trailscope-track\n"
    "and the viewer need: bg.png (the empty scene), modelsmall.png (the body template, learned\n"
    "from the animals), mask.png (the whole frame, unless one is there already), trailscope.ini\n"
    "(the video's name and suggested thresholds) and setup.png (a picture to check it all).\n"
    "\n"
    "  --out DIR          where the files go (default: the video's folder; created if missing)\n"
    "  --samples N        frames to sample, 10 to 1000 (default: 100; all frames of a shorter\n"
    "                     video; fewer for very large frames, to bound memory)\n"
    "  --background S     median (default): animals that keep moving;\n"
    "                     dark-animals: dark animals on a light floor that rest for long;\n"
    "                     light-animals: light animals on a dark floor that rest for long\n"
    "  --threshold N      background difference threshold, 0 to 254 (default: 30)\n"
    "  --force            replace bg.png, modelsmall.png, setup.png, trailscope.ini when present\n"
    "                     (an existing mask.png is always kept and used)\n"
    "  --version          print the version\n"
    "  --help             print this text\n"
    "\n"
    "Exit status: 0 done, 1 an input or output error (nothing written), 2 a usage error.\n";

}  // namespace

// Parses the command line into a SetupOptions, hands it to runSetup, which does the whole job, and
// then only reports from the summary it returns. The report goes to standard output, warnings and
// errors to standard error.
int main(int argc, char** argv) {
  // A reader of standard error that went away (a closed pipe) must not kill a run whose results
  // are written: a failed write of a message is ignored instead.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace trailscope;
  // Holds the defaults until parser.run overwrites those that the command line gives. The parser
  // keeps the address of options.force and writes through it later, so options has to outlive the
  // parsing.
  SetupOptions options;
  OptionParser parser("trailscope-setup", kTrailscopeVersion, kUsage);
  // The words --background takes come from kBackgroundStatistics and backgroundStatisticName, so a
  // statistic added there is accepted here without a change; only kUsage lists them by hand.
  std::vector<std::pair<std::string, BackgroundStatistic>> statistics;
  for (BackgroundStatistic statistic : kBackgroundStatistics) {
    statistics.emplace_back(backgroundStatisticName(statistic), statistic);
  }
  // These calls only declare; no argument is looked at before run. The non-empty "no video given"
  // is what makes the positional argument required.
  parser.value("--out", options.out)
      .number("--samples", options.samples, kMinSetupSamples, kMaxSetupSamples)
      .choice("--background", options.statistic, statistics)
      .number("--threshold", options.threshold, 0, kMaxThreshold)
      .flag("--force", options.force)
      .positional(options.video, "no video given", "the video name is empty")
      .surplus([](const std::string& arg) { return "more than one video given ('" + arg + "')"; });
  // The test is whether a status is present, not its value: --help gives 0 and still ends the
  // program here, a usage error gives 2, and an empty optional means the run goes on.
  if (const std::optional<int> status = parser.run(argc, argv)) return *status;

  try {
    const SetupSummary s = runSetup(options);
    const Suggestions& g = s.suggestions;
    std::printf("trailscope-setup: %s: %lld frames of %dx%d, %d sampled (%s)\n",
                options.video.c_str(), s.frameCount, s.width, s.height, s.samples,
                s.reading == SampleReading::kSeek ? "by seeking" : "reading through");
    // sizeChange->frame is the first frame of the new size, counted from 1: a change at frame 501
    // means that frames 1 to 500 were sampled, hence the - 1 below.
    if (s.sizeChange) {
      std::fprintf(stderr,
                   "trailscope-setup: warning: %s: frame %lld is %s, not %s like the frames "
                   "before it; only frames 1 to %lld were sampled, the frames trailscope-track "
                   "tracks\n",
                   options.video.c_str(), s.sizeChange->frame, sizeText(s.sizeChange->to).c_str(),
                   sizeText(s.sizeChange->from).c_str(), s.sizeChange->frame - 1);
    }
    // The shift by 20 bits turns bytes into MB of 1048576 bytes: 536870912 is shown as 512.
    if (s.limitedByMemory) {
      std::printf("  %d samples instead of %d: at this frame size more would not fit in %zu MB\n",
                  s.wantedSamples, s.requestedSamples, options.sampleMemory >> 20);
    }
    // At most one of these three explanations is printed, and a recording that ended early comes
    // before a mere difference in the frame count.
    if (s.endedAfter) {
      std::printf("  the recording announces %lld frames but ended after frame %lld (a variable "
                  "frame rate or a cut file): %d of the %d frames sought were read\n",
                  s.frameCount, *s.endedAfter, s.samples, s.wantedSamples);
    } else if (s.holds) {
      std::printf("  the recording announces %lld frames but holds %lld (a variable frame rate, or "
                  "a length the file only estimates): %d of them sampled\n",
                  s.frameCount, *s.holds, s.samples);
    } else if (!s.limitedByMemory && s.wantedSamples < s.requestedSamples) {
      // wantedSamples can stand for the number of frames here because all of them were used: 60
      // wanted of 100 requested means 60 frames. When memory set the limit that would be false, so
      // limitedByMemory rules this message out.
      std::printf("  the recording has %d frames%s, fewer than the %d samples asked for: all "
                  "used\n",
                  s.wantedSamples, s.sizeChange ? " before the size change" : "",
                  s.requestedSamples);
    }
    std::printf("  animals per frame: median %d, range %d to %d\n", s.animalsMedian, s.animalsMin,
                s.animalsMax);
    // A quarter-size pixel covers 4 x 4 pixels of the video, hence the factor 16: an area of 25 is
    // about 400 full-size pixels.
    std::printf("  typical blob area: %d quarter-size pixels (about %d pixels)\n", s.typicalArea,
                16 * s.typicalArea);
    std::printf("  template: %d x %d quarter-size pixels, from %d animals\n", s.templateWidth,
                s.templateHeight, s.templateBlobs);
    std::printf("  background noise: %d gray levels; animals' contrast: %d gray levels\n",
                g.noiseLevel, g.contrast);
    std::printf("  suggested threshold: %d; suggested birth area: %d (both in %s)\n", g.threshold,
                g.birthArea, kFolderConfigFile);
    if (s.maskKept) std::printf("  mask.png: the one in the folder was used and kept\n");
    std::string written;
    // The separator goes before each name but the first, so two names give "bg.png, setup.png"
    // with no comma left at the end.
    for (const std::string& name : s.written) written += (written.empty() ? "" : ", ") + name;
    std::printf("  wrote %s into %s in %.1f s; look at setup.png\n", written.c_str(), s.out.c_str(),
                s.seconds);
    return 0;
  } catch (const Error& e) {
    // Error derives from std::runtime_error, so this handler has to stand before the one for
    // std::exception; the other way round, an unreadable video would be reported as an internal
    // error.
    std::fprintf(stderr, "trailscope-setup: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trailscope-setup: internal error: %s\n", e.what());
    return 1;
  }
}
