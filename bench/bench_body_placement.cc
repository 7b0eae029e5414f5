// The robust method's joint fits of touching bodies to their blob, as ellipses (BodyPlacer::place)
// and as a learnt silhouette (TemplatePlacer::place), on a fixed set of random blobs of two or
// three overlapping bodies, each body started a pixel or two and a few degrees off, with the
// tracker's default settings; one placer reused as the tracker does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/drawn_bodies.h"
#include "tracking/robust/body_placement.h"
#include "tracking/robust/body_template.h"
#include "tracking/robust/robust_options.h"

namespace {

struct Contact {
  trailscope::Detection blob;
  std::vector<trailscope::BodyPlacement> start;
  std::vector<trailscope::BodySize> sizes;
};

std::vector<Contact> contacts(int count) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Contact> result;
  for (int i = 0; i < count; ++i) {
    Contact contact;
    std::vector<cv::Point> pixels;
    const int bodies = 2 + i % 2;
    for (int b = 0; b < bodies; ++b) {
      const cv::Point2d centre(100 + 16 * unit(random), 100 + 16 * unit(random));
      const double axis = M_PI * unit(random);
      const trailscope::BodySize size{10 + 4 * unit(random), 3.5 + 1.5 * unit(random)};
      const auto body = trailscope::bench::ellipsePixels(centre, size.along, size.across, axis);
      pixels.insert(pixels.end(), body.begin(), body.end());
      contact.start.push_back({centre + cv::Point2d(3 * unit(random) - 1.5, 3 * unit(random) - 1.5),
                               axis + 0.3 * unit(random) - 0.15});
      contact.sizes.push_back(size);
    }
    trailscope::bench::toRowOrder(pixels);
    contact.blob.pixels = std::move(pixels);
    contact.blob.summarise();
    result.push_back(std::move(contact));
  }
  return result;
}

// The tracker's default settings of the joint fits.
trailscope::PlacementSettings defaultSettings() {
  trailscope::PlacementSettings settings;
  settings.rounds = trailscope::kRobustPlaceRounds;
  settings.outsideCost = trailscope::kRobustPlaceOutsideCost;
  settings.turn = trailscope::kRobustPlaceTurn;
  settings.minHidden = trailscope::kRobustPlaceMinHidden;
  settings.erosions = trailscope::kRobustCoreErosions;
  return settings;
}

// Each contact's bodies placed from their start by place(contact, bodies), per iteration.
template <typename Place>
void placeEach(benchmark::State& state, const std::vector<Contact>& all, Place place) {
  std::vector<trailscope::BodyPlacement> bodies;
  for (auto _ : state) {
    for (const Contact& contact : all) {
      bodies = contact.start;
      place(contact, bodies);
      benchmark::DoNotOptimize(bodies.data());
    }
  }
}

void BM_PlaceBodies(benchmark::State& state) {
  const trailscope::PlacementSettings settings = defaultSettings();
  trailscope::BodyPlacer placer;
  placeEach(state, contacts(200), [&](const Contact& contact, auto& bodies) {
    placer.place(contact.blob, bodies, contact.sizes, settings);
  });
}
BENCHMARK(BM_PlaceBodies);

// The silhouette learnt from 300 of the drawn bodies alone (ellipses: the fit's cost depends on
// the silhouette's extent, not on its shape).
trailscope::BodyTemplate learntSilhouette() {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  trailscope::BodyTemplate shape;
  for (int i = 0; i < 300; ++i) {
    const trailscope::BodySize size{10 + 4 * unit(random), 3.5 + 1.5 * unit(random)};
    const double axis = 2.0 * M_PI * unit(random);
    const cv::Point2d centre(100 + unit(random), 100 + unit(random));
    shape.learn(trailscope::bench::ellipsePixels(centre, size.along, size.across, axis), centre,
                axis, size);
  }
  return shape;
}

void BM_PlaceSilhouettes(benchmark::State& state) {
  const trailscope::PlacementSettings settings = defaultSettings();
  trailscope::BodyTemplate shape = learntSilhouette();
  trailscope::TemplatePlacer placer;
  placeEach(state, contacts(200), [&](const Contact& contact, auto& bodies) {
    placer.place(contact.blob, bodies, contact.sizes, shape, settings);
  });
}
BENCHMARK(BM_PlaceSilhouettes);

}  // namespace

BENCHMARK_MAIN();
