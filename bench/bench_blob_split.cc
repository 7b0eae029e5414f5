// The robust method's division of a blob of touching animals into eroded cores and the pixels
// nearest each (BlobEroder::splitByErosion), on a fixed set of random blobs of two to four
// bodies each, as the tracker calls it: one eroder reused from blob to blob.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/drawn_bodies.h"
#include "tracking/robust/blob_split.h"
#include "tracking/robust/robust_options.h"

namespace {

// Touching bodies of the demo scenes' size (semi-axes about 12 by 4 pixels), in row order.
std::vector<std::vector<cv::Point>> touchingBlobs(int count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::vector<cv::Point>> blobs;
  for (int i = 0; i < count; ++i) {
    std::vector<cv::Point> blob;
    const int bodies = 2 + i % 3;
    for (int b = 0; b < bodies; ++b) {
      const cv::Point2d centre(100 + 28 * unit(random), 100 + 28 * unit(random));
      const auto body = trailscope::bench::ellipsePixels(
          centre, 10 + 4 * unit(random), 3.5 + 1.5 * unit(random), M_PI * unit(random));
      blob.insert(blob.end(), body.begin(), body.end());
    }
    trailscope::bench::toRowOrder(blob);
    blobs.push_back(std::move(blob));
  }
  return blobs;
}

void BM_SplitByErosion(benchmark::State& state) {
  const auto blobs = touchingBlobs(200);
  trailscope::BlobEroder eroder;
  std::vector<std::vector<cv::Point>> parts;
  int divided = 0;
  for (auto _ : state) {
    for (const auto& blob : blobs) {
      divided += eroder.splitByErosion(blob, trailscope::kRobustErosions,
                                       trailscope::kRobustMinCoreArea, parts) >= 2;
    }
    benchmark::DoNotOptimize(parts.data());
  }
  state.counters["divided"] = benchmark::Counter(divided, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SplitByErosion);

}  // namespace

BENCHMARK_MAIN();
