// trailscope-correct: a finished run's tables and reports again, with its identities corrected.
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/option_parser.h"
#include "common/trailscope_version.h"
#include "review/corrected_export.h"
#include "review/corrections.h"
#include "review/run_results.h"

namespace {

// The default output folder, inside the run's own.
constexpr char kCorrectedFolderName[] = "corrected";

// The default paths named here are built in main from kCorrectionsFileName and
// kCorrectedFolderName, so a change to either constant has to be repeated in this text.
const char kUsage[] =
    "usage: trailscope-correct RUN_DIR [--corrections FILE] [--out DIR]\n"
    "\n"
    "Applies the corrections in FILE to the tracks of the run in RUN_DIR (its run.json and\n"
    "trajectories.csv, beside or naming its recording) and writes the corrected reports into\n"
    "DIR: the BTF files, the interaction report, trajectories.csv, tracks.csv, tracks.png and\n"
    "run.json. The run's own files are never changed.\n"
    "\n"
    "  --corrections FILE  one correction per line (default: RUN_DIR/corrections.txt):\n"
    "                        swap A B from F | merge A into B | split A at F |\n"
    "                        delete A | delete A frames F-G | name A \"LABEL\"   ('#' comments)\n"
    "  --out DIR           where the corrected reports go (default: RUN_DIR/corrected)\n"
    "  --quiet             print only errors\n"
    "  --version           print the version\n"
    "  --help              print this text\n"
    "\n"
    "Exit status: 0 done, 1 an input or output error (nothing written), 2 a usage error.\n";

}  // namespace

// Loads the run and its corrections before writeCorrectedRun is called, so an Error from either
// read ends the program with status 1 before that step begins. Its own messages, the closing
// summary included, go to standard error.
int main(int argc, char** argv) {
  // With the signal ignored, writing to a closed pipe makes fprintf fail, which is not checked,
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace trailscope;
  std::string runDir, correctionsPath, outPath;
  bool quiet = false;
  OptionParser parser("trailscope-correct", kTrailscopeVersion, kUsage);
  parser.value("--corrections", correctionsPath)
      .value("--out", outPath)
      .flag("--quiet", quiet)
      .positional(runDir, "needs RUN_DIR")
      .surplus([](const std::string&) { return "too many arguments"; });
  // A value means the program has nothing more to do and becomes the exit status; without one,
  // runDir and the options are ready to use.
  if (const std::optional<int> status = parser.run(argc, argv)) return *status;

  try {
    const std::filesystem::path run(runDir);
    CorrectedExportSettings settings;
    // An empty string stands for an option that was not given. For a RUN_DIR of runs/a the output
    // folder below then becomes runs/a/corrected.
    settings.corrections = correctionsPath.empty() ? run / kCorrectionsFileName
                                                   : std::filesystem::path(correctionsPath);
    settings.out = outPath.empty() ? run / kCorrectedFolderName : std::filesystem::path(outPath);
    settings.commandLine.assign(argv, argv + argc);
    // Only a path the user typed is tested here; the default one goes to readCorrections whether
    // or not it exists. Testing before the run is loaded reports a mistyped name first.
    if (!correctionsPath.empty() && !std::filesystem::exists(settings.corrections)) {
      throw Error(settings.corrections.string() + ": no such corrections file");
    }
    const RunResults results = loadRunResults(run);
    const std::vector<Correction> corrections = readCorrections(settings.corrections);
    const CorrectedExportSummary summary = writeCorrectedRun(results, corrections, settings);
    if (!quiet) {
      if (!summary.repaired.empty()) {
        std::fprintf(stderr, "trailscope-correct: %s\n", summary.repaired.c_str());
      }
      std::fprintf(stderr,
                   "trailscope-correct: %d corrections applied, %d tracks, %lld rows; "
                   "reports in %s\n",
                   summary.applied, summary.tracks, summary.rows, settings.out.string().c_str());
    }
    return 0;
  } catch (const Error& e) {
    // An Error's text is printed as it is, while the handler below marks other exceptions as
    // internal. Both end with status 1.
    std::fprintf(stderr, "trailscope-correct: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trailscope-correct: internal error: %s\n", e.what());
    return 1;
  }
}
