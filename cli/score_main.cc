// trailscope-score: how closely a tracking run follows the truth (CLEAR-MOT and IDF1).
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/option_parser.h"
#include "common/trailscope_version.h"
#include "score/observations.h"
#include "score/tracking_score.h"

namespace {

constexpr double kDefaultGate = 20.0;  // pixels: half the body of a demo ant
constexpr double kMinimumGate = 0.001;
constexpr double kMaximumGate = 1e6;

const char kUsage[] =
    "usage: trailscope-score TRUTH.csv REPORT_DIR [--gate PX]\n"
    "\n"
    "Scores the tracks in REPORT_DIR (trajectories.csv when present, else the five BTF files)\n"
    "against TRUTH.csv (header line with the columns frame,id,x,y and optionally heading_deg).\n"
    "Only the frames that appear in TRUTH.csv are scored.\n"
    "\n"
    "  --gate PX   a track further than PX pixels from an animal never counts for it (default 20)\n"
    "  --version   print the version\n"
    "  --help      print this text\n"
    "\n"
    "Exit status: 0 done, 1 an input error, 2 a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  // A reader of standard error that went away (a closed pipe) must not kill a run whose results
  // are written: a failed write of a message is ignored instead.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace trailscope;
  std::string truthPath, reportDir;
  double gate = kDefaultGate;
  OptionParser parser("trailscope-score", kTrailscopeVersion, kUsage);
  parser.number("--gate", gate, kMinimumGate, kMaximumGate)
      .positional(truthPath, "needs TRUTH.csv and REPORT_DIR")
      .positional(reportDir, "needs TRUTH.csv and REPORT_DIR")
      .surplus([](const std::string&) { return "too many arguments"; });
  if (const std::optional<int> status = parser.run(argc, argv)) return *status;

  try {
    const Observations truth = readObservationsCsv(truthPath);
    const Observations tracked = readTrackerOutput(reportDir);
    const TrackingScore s = scoreTracking(truth, tracked, gate);
    std::printf("gate: %g px\n", s.gate);
    std::printf("frames: %d\n", s.frames);
    std::printf("truth ids: %d\n", s.truthIds);
    std::printf("truth observations: %lld\n", s.truthCount);
    std::printf("track ids: %d\n", s.trackIds);
    std::printf("tracked observations: %lld\n", s.trackedCount);
    std::printf("MOTA: %.4f\n", s.mota);
    std::printf("MOTP: %.3f px\n", s.motp);
    std::printf("matches: %lld\n", s.matches);
    std::printf("false positives: %lld\n", s.falsePositives);
    std::printf("misses: %lld\n", s.misses);
    std::printf("identity switches: %lld\n", s.idSwitches);
    std::printf("IDF1: %.4f\n", s.idf1);
    std::printf("ID precision: %.4f\n", s.idPrecision);
    std::printf("ID recall: %.4f\n", s.idRecall);
    std::printf("heading pairs: %lld\n", s.headingPairs);
    std::printf("heading error mean: %.2f deg\n", s.headingMean);
    std::printf("heading error median: %.2f deg\n", s.headingMedian);
    return 0;
  } catch (const Error& e) {
    std::fprintf(stderr, "trailscope-score: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trailscope-score: internal error: %s\n", e.what());
    return 1;
  }
}
