// trailscope-demo: writes a synthetic ant recording with its ground truth, for trying the tracker
// without lab footage and for measuring its accuracy.

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "demo/scene_generator.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

void printUsage(std::ostream& out) {
  const trailscope::SceneOptions defaults;
  out << "usage: trailscope-demo OUTDIR [--ants N] [--frames N] [--seed N] [--width W] "
         "[--height H]\n"
         "                      [--longest-rest N]\n"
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
         "  --help       show this help\n";
}

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whole-string decimal only: "12x", "", "+3" and values past the type's range are rejected.
template <typename Number>
Number parseNumber(std::string_view option, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw UsageError(std::string(option) + ": not a valid number: '" + std::string(text) + "'");
  }
  return value;
}

struct Command {
  bool help = false;
  std::string folder;
  trailscope::SceneOptions options;
};

Command parseCommand(int argc, char** argv) {
  Command command;
  bool haveFolder = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      return command;
    }
    if (!arg.starts_with("--")) {
      if (haveFolder) throw UsageError("more than one output folder given");
      if (arg.empty()) throw UsageError("the output folder name is empty");
      command.folder = std::string(arg);
      haveFolder = true;
      continue;
    }
    // Both "--ants 5" and "--ants=5".
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const auto equals = arg.find('='); equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    auto takeValue = [&]() -> std::string_view {
      if (value) return *value;
      if (i + 1 >= argc) throw UsageError(std::string(name) + " needs a value");
      return argv[++i];
    };
    trailscope::SceneOptions& options = command.options;
    if (name == "--ants") {
      options.ants = parseNumber<int>(name, takeValue());
    } else if (name == "--frames") {
      options.frames = parseNumber<int>(name, takeValue());
    } else if (name == "--seed") {
      options.seed = parseNumber<unsigned>(name, takeValue());
    } else if (name == "--width") {
      options.width = parseNumber<int>(name, takeValue());
    } else if (name == "--height") {
      options.height = parseNumber<int>(name, takeValue());
    } else if (name == "--longest-rest") {
      options.longestRest = parseNumber<int>(name, takeValue());
    } else {
      throw UsageError("unknown option " + std::string(name));
    }
  }
  if (!haveFolder) throw UsageError("no output folder given");
  try {
    trailscope::validateSceneOptions(command.options);
  } catch (const std::invalid_argument& e) {
    // The library names the field ("width must be ..."), which is the option without its dashes.
    throw UsageError(std::string("--") + e.what());
  }
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  try {
    command = parseCommand(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "trailscope-demo: " << e.what() << "\n";
    printUsage(std::cerr);
    return kUsageError;
  }
  if (command.help) {
    printUsage(std::cout);
    return 0;
  }
  try {
    trailscope::generateScene(command.folder, command.options);
  } catch (const std::exception& e) {
    std::cerr << "trailscope-demo: " << e.what() << "\n";
    return kFailure;
  }
  return 0;
}
