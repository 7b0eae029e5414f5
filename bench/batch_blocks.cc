// Runs the batch command's job on a scene and prints the wall time of every block of 1,000 frames
// and the peak resident memory: whether a long recording costs the same per frame at its end as at
// its start.   batch_blocks SCENE_DIR [classic|robust]
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "jobs/tracking_job.h"
#include "cli/batch_options.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: batch_blocks SCENE_DIR [classic|robust]\n");
    return 2;
  }
  trailscope::BatchOptions options;
  options.dir = argv[1];
  if (argc == 3 && std::string(argv[2]) == "robust") {
    options.tracker.method = trailscope::Method::kRobust;
  }
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("batch-blocks-" + std::to_string(::getpid()));
  std::filesystem::create_directories(out);
  options.out = out;
  constexpr long long kBlock = 1000;
  // The progress call runs on the tracking thread: its CPU time is the tracking alone, which
  // other programs on the machine do not inflate as they do the wall time.
  const auto threadSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  double blockStart = 0.0;
  double cpuStart = threadSeconds();
  const auto progress = [&](long long done, long long, double seconds) {
    if (done % kBlock != 0) return;
    const double cpu = threadSeconds();
    std::printf("frames %6lld-%6lld  wall %.3f ms/frame  tracking thread CPU %.3f ms/frame\n",
                done - kBlock + 1, done, 1000.0 * (seconds - blockStart) / kBlock,
                1000.0 * (cpu - cpuStart) / kBlock);
    std::fflush(stdout);
    blockStart = seconds;
    cpuStart = cpu;
  };
  trailscope::JobCallbacks callbacks;
  callbacks.progress = progress;
  const trailscope::JobSummary s = trailscope::runTrackingJob(options.jobSettings(), callbacks);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%lld frames, %d tracks, %lld poses, %.2f s, peak memory %.1f MB\n", s.frames,
              s.tracksCreated, s.poses, s.seconds, usage.ru_maxrss / 1024.0);
  std::filesystem::remove_all(out);
  return 0;
}
