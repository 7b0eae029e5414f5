// processFrame on 720x480 frames of the demo scene with 20, 60 and 120 ants.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_scene.h"
#include "draw/overlay.h"
#include "tracking/tracker.h"

namespace trailscope::bench {
namespace {

constexpr int kFrames = 150;

// Tracks the clip over and over, a fresh tracker for every pass, so that tracks follow the
// animals as in a real run. The batch command draws nothing; the viewer draws the overlay on a copy
// of every frame, as `render` does here.
void runClip(benchmark::State& state, bool render) {
  const std::filesystem::path scene = demoScene(static_cast<int>(state.range(0)), kFrames);
  const std::vector<cv::Mat> frames = decodeFrames(scene, kFrames);
  std::unique_ptr<Tracker> tracker;
  cv::Mat display;
  size_t next = frames.size();
  for (auto _ : state) {
    if (next == frames.size()) {
      state.PauseTiming();
      tracker = std::make_unique<Tracker>(scene);
      next = 0;
      state.ResumeTiming();
    }
    tracker->processFrame(frames[next], static_cast<int>(next) + 1);
    if (render) {
      frames[next].copyTo(display);
      drawOverlay(display, tracker->activeTracks(), tracker->modelPoints());
    }
    ++next;
  }
  state.counters["active_tracks"] = static_cast<double>(tracker->activeTracks().size());
}

void BM_ProcessFrame(benchmark::State& state) { runClip(state, true); }
BENCHMARK(BM_ProcessFrame)->Arg(20)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond);

void BM_ProcessFrameNoOverlay(benchmark::State& state) { runClip(state, false); }
BENCHMARK(BM_ProcessFrameNoOverlay)->Arg(20)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trailscope::bench

BENCHMARK_MAIN();
