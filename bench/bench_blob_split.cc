// The robust method's division of a blob of touching animals into eroded cores and the pixels
// nearest each (BlobEroder::splitByErosion), on a fixed set of random blobs of two to four
// bodies each, as the tracker calls it: one eroder reused from blob to blob.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tracking/robust/blob_split.h"
#include "tracking/robust/robust_options.h"

namespace {

std::vector<cv::Point> ellipsePixels(cv::Point2d centre, double a, double b, double axis) {
  std::vector<cv::Point> pixels;
  const double c = std::cos(axis), s = std::sin(axis);
  const int r = static_cast<int>(std::ceil(std::max(a, b)));
  for (int y = static_cast<int>(centre.y) - r - 1; y <= static_cast<int>(centre.y) + r + 1; ++y) {
    for (int x = static_cast<int>(centre.x) - r - 1; x <= static_cast<int>(centre.x) + r + 1; ++x) {
      const double dx = x - centre.x, dy = y - centre.y;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      if (u * u / (a * a) + v * v / (b * b) <= 1.0) pixels.emplace_back(x, y);
    }
  }
  return pixels;
}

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
      const auto body = ellipsePixels(centre, 10 + 4 * unit(random), 3.5 + 1.5 * unit(random),
                                      M_PI * unit(random));
      blob.insert(blob.end(), body.begin(), body.end());
    }
    std::sort(blob.begin(), blob.end(),
              [](cv::Point p, cv::Point q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
    blob.erase(std::unique(blob.begin(), blob.end()), blob.end());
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
