// trailscope-track: tracks a whole recording without a window and writes both reports.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <opencv2/core/utility.hpp>
#include <string>
#include <vector>

#include "cli/batch_job.h"
#include "cli/batch_options.h"
#include "common/error.h"

namespace {

std::string clock(double seconds) {
  const long long s = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// A single line on a terminal, rewritten at most four times a second.
class ProgressLine {
 public:
  void operator()(long long done, long long total, double seconds) {
    if (seconds - lastShown_ < 0.25 && done != total) return;
    lastShown_ = seconds;
    const double fps = seconds > 0 ? done / seconds : 0.0;
    if (total > 0) {
      const double left = fps > 0 && total > done ? (total - done) / fps : 0.0;
      std::fprintf(stderr, "\rframe %lld / %lld  %.1f fps  %s left   ", done, total, fps,
                   clock(left).c_str());
    } else {
      std::fprintf(stderr, "\rframe %lld  %.1f fps   ", done, fps);
    }
    shown_ = true;
  }
  void end() {
    if (shown_) std::fputc('\n', stderr);
  }

 private:
  double lastShown_ = -1.0;
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace trailscope;
  // The command keeps its own threads busy (decoding, blob search, tracking); OpenCV's worker
  // threads for single small pictures would only spin and compete with them for the cores.
  cv::setNumThreads(1);
  BatchOptions options;
  try {
    options = parseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
    options.commandLine.assign(argv, argv + argc);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "trailscope-track: %s\n%s", e.what(), kBatchUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kBatchUsage, stdout);
    return 0;
  }

  ProgressLine line;
  BatchProgress progress;
  if (!options.quiet && ::isatty(STDERR_FILENO)) progress = std::ref(line);
  try {
    const BatchSummary s = runBatch(options, progress);
    line.end();
    if (!s.repaired.empty() && !options.quiet) {
      std::fprintf(stderr, "trailscope-track: note: %s: %s\n", options.outPath().c_str(),
                   s.repaired.c_str());
    }
    if (s.endedEarly) {
      std::fprintf(stderr,
                   "trailscope-track: warning: %s: the video ended or broke after frame %lld of "
                   "%lld; the reports cover the frames read\n",
                   options.videoPath().c_str(), s.frames, s.expectedFrames);
    }
    if (s.fpsAssumed) {
      std::fprintf(stderr,
                   "trailscope-track: warning: %s: the video gives no frame rate; times and speeds "
                   "assume %g frames/s (set --fps)\n",
                   options.videoPath().c_str(), s.fps);
    }
    if (!options.quiet) {
      std::fprintf(stderr,
                   "trailscope-track: %lld frames, %d tracks (%d active, %d finished), %lld poses, "
                   "%.2f s, %.1f frames/s; reports in %s\n",
                   s.frames, s.tracksCreated, s.activeTracks, s.finishedTracks, s.poses, s.seconds,
                   s.seconds > 0 ? s.frames / s.seconds : 0.0, options.outPath().c_str());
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
