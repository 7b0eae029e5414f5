// trailscope-score: how closely a tracking run follows the truth (CLEAR-MOT and IDF1, meetings,
// positions in contact, head/tail flips).
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/option_parser.h"
#include "common/trailscope_version.h"
#include "score/meetings.h"
#include "score/observations.h"
#include "score/tracking_score.h"

namespace {

constexpr double kDefaultGate = 20.0;  // pixels: half the body of a demo ant
// The limits given to the parser for --gate; the lower one is above zero, so a gate of 0 is out of
// range.
constexpr double kMinimumGate = 0.001;
constexpr double kMaximumGate = 1e6;

// Prints "name: value" with the value as `format`, or "name: -" when there is nothing to measure.
void printMeasure(const char* name, const char* format, bool measured, double value) {
  std::printf("%s: ", name);
  if (measured) {
    // The string is used directly as a printf format with one argument, so it must hold exactly
    // one conversion for a double; a unit may follow it, as in "%.2f px".
    std::printf(format, value);
  } else {
    std::printf("-");
  }
  std::printf("\n");
}

// Callers compute the ratio even when printMeasure will show "-", so an empty whole must not
// divide by zero. The 0.0 returned then is not printed, because the same count also decides
// whether the measure is shown. 3 of 4 gives 0.75.
double ratio(long long part, long long whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The default of 20 is written out in this text and has to follow kDefaultGate.
const char kUsage[] =
    "usage: trailscope-score TRUTH.csv REPORT_DIR [--gate PX]\n"
    "\n"
    "Scores the tracks in REPORT_DIR (trajectories.csv when present, else the five BTF files)\n"
    "against TRUTH.csv (header line with the columns frame,id,x,y and optionally heading_deg).\n"
    "Only the frames that appear in TRUTH.csv are scored. Meetings are compared with\n"
    "REPORT_DIR/interaction_report.html when it is there.\n"
    "\n"
    "  --gate PX   a track further than PX pixels from an animal never counts for it (default 20)\n"
    "  --version   print the version\n"
    "  --help      print this text\n"
    "\n"
    "Exit status: 0 done, 1 an input error, 2 a usage error.\n";

}  // namespace

// Scores go to standard output and failures to standard error, so the "name: value" lines can be
// captured on their own.
int main(int argc, char** argv) {
  // A reader of standard error that went away (a closed pipe) must not kill a run whose results
  // are written: a failed write of a message is ignored instead.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace trailscope;
  std::string truthPath, reportDir;
  double gate = kDefaultGate;
  OptionParser parser("trailscope-score", kTrailscopeVersion, kUsage);
  // The positional arguments are filled in the order they are declared, so truthPath has to come
  // before reportDir to match the usage text.
  parser.number("--gate", gate, kMinimumGate, kMaximumGate)
      .positional(truthPath, "needs TRUTH.csv and REPORT_DIR")
      .positional(reportDir, "needs TRUTH.csv and REPORT_DIR")
      .surplus([](const std::string&) { return "too many arguments"; });
  if (const std::optional<int> status = parser.run(argc, argv)) return *status;

  try {
    // Both inputs are read before the first line is printed, so a failure in either leaves
    // standard output empty.
    const Observations truth = readObservationsCsv(truthPath);
    const Observations tracked = readTrackerOutput(reportDir);
    // This has to run before the meetings are scored, because scoreMeetings needs its
    // truthIdOfTrack to relate the run's track ids to the truth's.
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

    const Meetings trueMeetings = findMeetings(truth);
    // The scores above have already been printed, so an Error thrown from here on gives status 1
    // with those lines still on standard output.
    const std::optional<Meetings> rows = readInteractionReport(reportDir);
    // A missing report is scored as one without meetings, which still yields the number of true
    // meetings. The tests of rows below then print "-" for what depends on the report, so that a
    // missing report does not look like a result of zero.
    const MeetingScore m = scoreMeetings(trueMeetings, rows.value_or(Meetings{}), s.truthIdOfTrack);
    std::printf("true meetings: %lld\n", m.trueMeetings);
    if (rows) {
      std::printf("report meetings: %lld\n", m.reportMeetings);
    } else {
      std::printf("report meetings: -\n");
    }
    // With a report present, matching 0 of 4 true meetings prints 0.0000, while a truth without
    // meetings prints "-" because there is nothing to recall.
    printMeasure("meetings recall", "%.4f", rows && m.trueMeetings > 0,
                 ratio(m.matched, m.trueMeetings));
    // A report that lists no meetings prints "-" here even when the recall above has a value.
    printMeasure("meetings precision", "%.4f", rows && m.reportMeetings > 0,
                 ratio(m.matched, m.reportMeetings));

    // The two medians rest on separate counts, so a recording without contacts can show "-" here
    // and still have a number on the next line.
    printMeasure("centre error in contact median", "%.2f px", s.contactPairs > 0,
                 s.contactErrorMedian);
    printMeasure("centre error alone median", "%.2f px", s.alonePairs > 0, s.aloneErrorMedian);
    printMeasure("pair distance error in contact mean", "%.2f px", s.contactTruthPairs > 0,
                 s.pairDistanceErrorMean);
    // Two values share this line and printMeasure takes one, so the "-" case is written out, under
    // the same condition as the line before.
    if (s.contactTruthPairs > 0) {
      std::printf("pair distance in contact truth/tracked mean: %.2f / %.2f px\n",
                  s.pairTruthDistanceMean, s.pairTrackedDistanceMean);
    } else {
      std::printf("pair distance in contact truth/tracked mean: -\n");
    }
    // This is a share of the heading pairs, not an angle: 5 flips in 200 pairs print 0.0250.
    printMeasure("head/tail flips", "%.4f", s.headingPairs > 0,
                 ratio(s.headingFlips, s.headingPairs));
    return 0;
  } catch (const Error& e) {
    std::fprintf(stderr, "trailscope-score: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trailscope-score: internal error: %s\n", e.what());
    return 1;
  }
}
