// Track::update, the weighted ICP fit: on a demo ant's blob and on a blob covering a quarter of
// a 720x480 frame.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/bench_scene.h"
#include "track/icp.h"
#include "tracking/classic/blob_finder.h"
#include "tracking/tracker.h"

namespace trailscope::bench {
namespace {

struct FitCase {
  PointList model;
  PointList blob;
  cv::Point start;
};

// The blob of median size in the first frame of the 20-ant demo scene, and its template.
FitCase antBlob() {
  const std::filesystem::path scene = demoScene(20, 150);
  Tracker tracker(scene);
  std::vector<Blob> blobs;
  const auto search = tracker.makeSearch();
  dynamic_cast<BlobFinder&>(*search).find(decodeFrames(scene, 1).at(0), 1, blobs);
  std::sort(blobs.begin(), blobs.end(),
            [](const Blob& a, const Blob& b) { return a.points.size() < b.points.size(); });
  const Blob& median = blobs.at(blobs.size() / 2);
  return {tracker.modelPoints(), median.points, median.centre * 4};
}

// Every quarter-resolution pixel of the middle quarter of a 720x480 frame is foreground.
FitCase largeBlob() {
  FitCase c = antBlob();
  c.blob.clear();
  for (int y = 120; y < 360; y += 4) {
    for (int x = 180; x < 540; x += 4) c.blob.push_back({x, y});
  }
  c.start = cv::Point(360, 240);
  return c;
}

void runUpdate(benchmark::State& state, const FitCase& c) {
  FitResult fit;
  for (auto _ : state) {
    Track track(1, c.start.x, c.start.y, 0);
    fit = track.update(c.blob, c.model);
    benchmark::DoNotOptimize(track.latestPose());
  }
  // What the fit took and how close it came: the lag of a fit, measured.
  state.counters["fit_iterations"] = fit.iterations;
  state.counters["fit_mean_squared_distance"] = fit.meanSquaredDistance;
  state.counters["blob_points"] = static_cast<double>(c.blob.size());
  state.counters["template_points"] = static_cast<double>(c.model.size());
}

void BM_UpdateAntBlob(benchmark::State& state) { runUpdate(state, antBlob()); }
BENCHMARK(BM_UpdateAntBlob)->Unit(benchmark::kMicrosecond);

void BM_UpdateLargeBlob(benchmark::State& state) { runUpdate(state, largeBlob()); }
BENCHMARK(BM_UpdateLargeBlob)->Unit(benchmark::kMicrosecond);

// One search of the fit alone, exhaustive (0) and indexed (1), on the ant's and the large blob.
void runNearest(benchmark::State& state, const FitCase& c) {
  PointList placed = c.model;
  transformPoints(placed, PoseMatrix::translation(c.start.x, c.start.y));
  std::vector<int> match;
  // The fit builds the index once and searches it in every iteration; here each search has an
  // index of its own, as the first iteration has: nothing remembered yet.
  for (auto _ : state) {
    if (state.range(0)) {
      NearestPointIndex index(c.blob);
      benchmark::DoNotOptimize(findCorrespondences(index, placed, match));
    } else {
      benchmark::DoNotOptimize(findCorrespondencesExhaustive(c.blob, placed, match));
    }
  }
}

void BM_NearestAntBlob(benchmark::State& state) { runNearest(state, antBlob()); }
BENCHMARK(BM_NearestAntBlob)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NearestLargeBlob(benchmark::State& state) { runNearest(state, largeBlob()); }
BENCHMARK(BM_NearestLargeBlob)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trailscope::bench

BENCHMARK_MAIN();
