// trailscope-score: how closely a tracking run follows the truth (CLEAR-MOT and IDF1).
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "common/error.h"
#include "common/parse_number.h"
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
  try {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
      }
      if (arg == "--gate" || arg.rfind("--gate=", 0) == 0) {
        std::string value;
        if (arg == "--gate") {
          if (i + 1 >= argc) throw UsageError("--gate needs a value");
          value = argv[++i];
        } else {
          value = arg.substr(7);
        }
        gate = parseNumber<double>("--gate", value, kMinimumGate, kMaximumGate);
        continue;
      }
      if (arg.rfind("--", 0) == 0) throw UsageError("unknown argument '" + arg + "'");
      if (positional == 0) truthPath = arg;
      if (positional == 1) reportDir = arg;
      if (++positional > 2) throw UsageError("too many arguments");
    }
    if (positional < 2) throw UsageError("needs TRUTH.csv and REPORT_DIR");
  } catch (const UsageError& e) {
    std::fprintf(stderr, "trailscope-score: %s\n%s", e.what(), kUsage);
    return 2;
  }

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
