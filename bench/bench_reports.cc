// The report writers on 1,000,000 observations: 1,000 tracks of 1,000 poses each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "io/output_file.h"
#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "reports/interaction_report.h"
#include "reports/tracks_csv.h"
#include "reports/trajectories_csv.h"

namespace trailscope::bench {
namespace {

constexpr int kTracks = 1000;
constexpr int kPoses = 1000;

// Tracks spread over a 720x480 arena, born at staggered frames, walking in slow circles.
TrackList makeTrackList() {
  TrackList tracks;
  for (int t = 0; t < kTracks; ++t) {
    auto track = std::make_unique<Track>(t * 7, 0, 0, t);
    for (int k = 0; k < kPoses; ++k) {
      const double a = 0.01 * k + t;
      track->appendPose({std::cos(a), std::sin(a),
                         360 + 300 * std::cos(0.37 * t) + 20 * std::cos(a),
                         240 + 200 * std::sin(0.53 * t) + 20 * std::sin(a)});
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

// All of them exported, as active tracks at the end of a run; the list owns them.
struct Tracks {
  TrackList list = makeTrackList();
  ExportedTracks exported = exportedTracks({}, list, kDefaultMinimumExportPoses);
};

std::filesystem::path outputFolder() {
  const auto folder = std::filesystem::temp_directory_path() / "trailscope-bench-reports";
  std::filesystem::create_directories(folder);
  return folder;
}

void BM_WriteBtf(benchmark::State& state) {
  const Tracks tracks;
  const auto folder = outputFolder();
  for (auto _ : state) writeBtf(tracks.exported, folder);
  state.counters["observations"] = double(kTracks) * kPoses;
}
BENCHMARK(BM_WriteBtf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteInteractionReport(benchmark::State& state) {
  const Tracks tracks;
  const auto folder = outputFolder();
  for (auto _ : state) writeInteractionReport(tracks.exported, folder);
}
BENCHMARK(BM_WriteInteractionReport)->Unit(benchmark::kMillisecond)->Iterations(3);

// Written, flushed to the disk and renamed into place, as the batch command does.
void BM_WriteTrajectoriesCsv(benchmark::State& state) {
  const Tracks tracks;
  const auto folder = outputFolder();
  for (auto _ : state) {
    OutputFile file(folder / "trajectories.csv");
    writeTrajectoriesCsv(tracks.exported, CsvOptions{}, file);
    file.finish();
    file.commit();
  }
  state.counters["observations"] = double(kTracks) * kPoses;
}
BENCHMARK(BM_WriteTrajectoriesCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteTracksCsv(benchmark::State& state) {
  const Tracks tracks;
  const auto folder = outputFolder();
  TrackTableOptions options;
  for (int t = 0; t < kTracks; ++t) options.frames[t] = {kPoses + 4, kPoses};
  for (auto _ : state) {
    OutputFile file(folder / "tracks.csv");
    writeTracksCsv(tracks.exported, options, file);
    file.finish();
    file.commit();
  }
}
BENCHMARK(BM_WriteTracksCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace trailscope::bench

BENCHMARK_MAIN();
