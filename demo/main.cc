// trailscope-demo: writes a synthetic ant recording with its ground truth, for trying the tracker
// without lab footage and for measuring its accuracy.

#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/error.h"
#include "common/option_parser.h"
#include "common/parse_number.h"
#include "common/trailscope_version.h"
#include "demo/scene_generator.h"

namespace {

// Exit status 2 marks option values that were rejected and 1 a run that failed after they were
// accepted, so a calling script can tell the two apart.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// Builds the help from a default-constructed SceneOptions and the range constants that main also
// hands to the parser, so a changed limit or default shows up here by itself. The frame rate, the
// defaults of the two spreads and the output file names are plain text in the string and have to
// be edited by hand.
std::string usageText() {
  const trailscope::SceneOptions defaults;
  std::ostringstream out;
  out << "usage: trailscope-demo OUTDIR [--ants N] [--frames N] [--seed N] [--width W] "
         "[--height H]\n"
         "                      [--longest-rest N] [--size-spread PERCENT]\n"
         "                      [--shade-spread PERCENT] [--light-step FRAME:LEVELS]\n"
         "                      [--light-drift LEVELS]\n"
         "Writes a synthetic recording of ants in an arena into OUTDIR (created if missing):\n"
         "ants-colony2.avi (MJPG, 30 fps), bg.png, mask.png, modelsmall.png, and truth.csv\n"
         "with the position and heading of every ant in every frame.\n"
         "  --ants N     number of ants, 0 to "
      << trailscope::kSceneMaxAnts << " (default " << defaults.ants
      << ")\n"
         "  --frames N   number of frames, 1 to "
      << trailscope::kSceneMaxFrames << " (default " << defaults.frames
      << ")\n"
         "  --seed N     random seed, 0 to "
      << std::numeric_limits<unsigned>::max() << " (default " << defaults.seed
      << "); a seed always gives the same files\n"
         "  --width W    frame width, even, "
      << trailscope::kSceneMinSide << " to " << trailscope::kSceneMaxSide << " (default "
      << defaults.width
      << ")\n"
         "  --height H   frame height, even, "
      << trailscope::kSceneMinSide << " to " << trailscope::kSceneMaxSide << " (default "
      << defaults.height
      << ")\n"
         "  --longest-rest N  longest rest of an ant that stops, in frames, "
      << trailscope::kShortestRest << " to " << trailscope::kSceneMaxFrames << " (default "
      << defaults.longestRest
      << ")\n"
         "  --size-spread PERCENT   how much the ants differ in length and width: the standard\n"
         "               deviation of a factor drawn once per ant, 0 to "
      << trailscope::kSceneMaxSizeSpread
      << " (default 0: all alike)\n"
         "  --shade-spread PERCENT  how much the ants differ in shade: the same for their colour,\n"
         "               0 to "
      << trailscope::kSceneMaxShadeSpread
      << " (default: a spread of -6 to 6 gray levels, about 10 %)\n"
         "               Neither changes where the ants walk: truth.csv stays the same.\n"
         "  --light-step FRAME:LEVELS  the light changes at FRAME: LEVELS gray levels added to\n"
         "               every pixel from there on, -"
      << trailscope::kLightLevels << " to " << trailscope::kLightLevels
      << " (a lamp switched on or off)\n"
         "  --light-drift LEVELS  the light drifts evenly from 0 at the first frame to LEVELS\n"
         "               at the last, -"
      << trailscope::kLightLevels << " to " << trailscope::kLightLevels
      << " (a camera adjusting its exposure)\n"
         "               Neither changes bg.png (the scene as it was at the start) or truth.csv;\n"
         "               without them (the default) the light never changes.\n"
         "  --version    print the version\n"
         "  --help       show this help\n";
  return out.str();
}

// "FRAME:LEVELS" of --light-step; the ranges are the scene's to check.
trailscope::SceneOptions::LightStep parseLightStep(const std::string& text) {
  // The first colon splits the text, so "120:-30" gives frame 120 and levels -30. A second colon
  // would stay in the levels part, and text without any colon is rejected before either number is
  // parsed.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    throw trailscope::UsageError("--light-step takes FRAME:LEVELS, not '" + text + "'");
  }
  trailscope::SceneOptions::LightStep step;
  // The upper bound is the largest frame count of any scene, not this scene's, because --frames
  // may come later on the command line. With --frames 100, a step of "150:20" passes here and is
  // turned down by validateSceneOptions, which sees the finished options.
  step.frame = trailscope::parseNumber<int>("--light-step's frame", text.substr(0, colon), 1,
                                            trailscope::kSceneMaxFrames);
  step.levels = trailscope::parseNumber<int>("--light-step's levels", text.substr(colon + 1),
                                             -trailscope::kLightLevels, trailscope::kLightLevels);
  return step;
}

}  // namespace

// Runs in three stages: the parser fills folder and options, validateSceneOptions checks them as a
// whole, and generateScene does the work. Each stage can end the program with its own exit status,
// and nothing is written before the first two have passed.
int main(int argc, char** argv) {
  using namespace trailscope;
  std::string folder;
  SceneOptions options;
  OptionParser parser("trailscope-demo", kTrailscopeVersion, usageText());
  // The --light-step callback captures options by reference, so options has to outlive parser.run.
  // The shade spread is an optional because 0 and absent differ: 0 is a spread of its own, while
  // absent leaves the ants the shades that Colony's constructor gave them.
  parser.number("--ants", options.ants, 0, kSceneMaxAnts)
      .number("--frames", options.frames, 1, kSceneMaxFrames)
      .number("--seed", options.seed, 0u, std::numeric_limits<unsigned>::max())
      .number("--width", options.width, kSceneMinSide, kSceneMaxSide)
      .number("--height", options.height, kSceneMinSide, kSceneMaxSide)
      .number("--longest-rest", options.longestRest, kShortestRest, kSceneMaxFrames)
      .number("--size-spread", options.sizeSpread, 0.0, kSceneMaxSizeSpread)
      .number("--shade-spread", options.shadeSpread, 0.0, kSceneMaxShadeSpread)
      .option("--light-step",
              [&options](const std::string& text) { options.lightStep = parseLightStep(text); })
      .number("--light-drift", options.lightDrift, -kLightLevels, kLightLevels)
      .positional(folder, "no output folder given", "the output folder name is empty")
      .surplus([](const std::string&) { return "more than one output folder given"; });
  // A status means the program is to end here with that exit code; an empty result means the
  // options are filled in and the run goes on.
  if (const std::optional<int> status = parser.run(argc, argv)) return *status;
  try {
    // What a range cannot say (an even width and height); the library names the field, which is
    // the option without its dashes.
    validateSceneOptions(options);
  } catch (const std::invalid_argument& e) {
    // The exception text starts with the option's name, so putting dashes in front completes it:
    // --width 721 lies within the parser's range but is odd, and prints "--width must be an even
    // number from 16 to 8192".
    std::cerr << "trailscope-demo: --" << e.what() << "\n" << parser.usage();
    return kUsageError;
  }
  try {
    // No progress callback is passed, so a successful run prints nothing. A SceneError already
    // starts with the file concerned, and the usage is left out of the message below because the
    // options were fine.
    generateScene(folder, options);
  } catch (const std::exception& e) {
    std::cerr << "trailscope-demo: " << e.what() << "\n";
    return kFailure;
  }
  return 0;
}
