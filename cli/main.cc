// trailscope-track: tracks a whole recording without a window and writes both reports.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <opencv2/core/utility.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "common/error.h"
#include "common/file_names.h"
#include "common/option_parser.h"
#include "common/trailscope_version.h"
#include "io/picture_file.h"

namespace {

std::string clock(double seconds) {
  const long long s = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// Progress on standard error. On a terminal, one line rewritten at most four times a second;
// elsewhere (a log file under a batch system), a plain line every kLogInterval seconds.
class ProgressLine {
 public:
  static constexpr double kLogInterval = 10.0;

  explicit ProgressLine(bool terminal) : terminal_(terminal) {}

  void operator()(long long done, long long total, double seconds) {
    if (terminal_ ? seconds - lastShown_ < 0.25 && done != total
                  : seconds - lastShown_ < kLogInterval) {
      return;
    }
    lastShown_ = seconds;
    const double fps = seconds > 0 ? done / seconds : 0.0;
    std::string text = "frame " + std::to_string(done);
    char rest[96];
    if (total > 0) {
      const double left = fps > 0 && total > done ? (total - done) / fps : 0.0;
      std::snprintf(rest, sizeof rest, " / %lld  %.1f fps  %s left", total, fps,
                    clock(left).c_str());
    } else {
      std::snprintf(rest, sizeof rest, "  %.1f fps", fps);
    }
    text += rest;
    if (terminal_) {
      std::fprintf(stderr, "\r%s   ", text.c_str());
      shown_ = true;
    } else {
      std::fprintf(stderr, "trailscope-track: %s\n", text.c_str());
    }
  }
  void end() {
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
  }

 private:
  bool terminal_;
  // The log line's first report comes after one interval, not at the first frame.
  double lastShown_ = terminal_ ? -1.0 : 0.0;
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // A reader of standard error that went away (a closed pipe) must not kill a run whose results
  // are written: a failed write of a message is ignored instead.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace trailscope;
  // The command keeps its own threads busy (decoding, blob search, tracking); OpenCV's worker
  // threads for single small pictures would only spin and compete with them for the cores.
  cv::setNumThreads(1);
  BatchOptions options;
  OptionParser parser("trailscope-track", kTrailscopeVersion, kBatchUsage);
  declareBatchOptions(parser, options);
  if (const std::optional<int> status = parser.run(argc, argv)) return *status;
  options.methodGiven = parser.given("--method");
  options.commandLine.assign(argv, argv + argc);

  ProgressLine line(::isatty(STDERR_FILENO));
  JobCallbacks callbacks;
  if (!options.quiet) {
    callbacks.progress = std::ref(line);
    callbacks.note = [](const std::string& text) {
      std::fprintf(stderr, "trailscope-track: %s\n", text.c_str());
    };
  }
  callbacks.warning = [&](const std::string& text) {
    line.end();
    std::fprintf(stderr, "trailscope-track: warning: %s\n", text.c_str());
  };
  try {
    const JobSummary s = runTrackingJob(options.jobSettings(), callbacks);
    line.end();
    if (!s.repaired.empty() && !options.quiet) {
      std::fprintf(stderr, "trailscope-track: note: %s: %s\n", s.out.c_str(), s.repaired.c_str());
    }
    if (s.sizeChange) {
      std::fprintf(stderr,
                   "trailscope-track: warning: %s: frame %lld is %s, not %s like the frames "
                   "before it; tracking ended there and the reports cover frames 1 to %lld\n",
                   s.video.c_str(), s.sizeChange->frame, sizeText(s.sizeChange->to).c_str(),
                   sizeText(s.sizeChange->from).c_str(), s.frames);
    } else if (s.endedEarly) {
      std::fprintf(stderr,
                   "trailscope-track: warning: %s: the video ended or broke after frame %lld of "
                   "%lld; the reports cover the frames read\n",
                   s.video.c_str(), s.frames, s.expectedFrames);
    }
    if (s.fpsAssumed) {
      std::fprintf(stderr,
                   "trailscope-track: warning: %s: the video gives no frame rate; times and speeds "
                   "assume %g frames/s (set --fps)\n",
                   s.video.c_str(), s.fps);
    }
    if (s.identities && !options.quiet) {
      std::fprintf(stderr,
                   "trailscope-track: identities: %d contacts decided, %d of them uncertain "
                   "(margin under 100 : 1), %d paired otherwise than the tracker did "
                   "(contacts.csv lists them); %d tracks joined across frames their animal was "
                   "not seen in\n",
                   s.identities->contacts, s.identities->uncertain, s.identities->changed,
                   s.identities->joined);
    }
    if (!options.quiet) {
      std::fprintf(stderr,
                   "trailscope-track: %lld frames, %d tracks (%d active, %d finished), %lld poses, "
                   "%.2f s, %.1f frames/s; reports in %s\n",
                   s.frames, s.tracksCreated, s.activeTracks, s.finishedTracks, s.poses, s.seconds,
                   s.seconds > 0 ? s.frames / s.seconds : 0.0, s.out.c_str());
    }
    return 0;
  } catch (const Error& e) {
    line.end();
    std::fprintf(stderr, "trailscope-track: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    line.end();
    std::fprintf(stderr, "trailscope-track: internal error: %s\n", e.what());
    return 1;
  }
}
