// Times what corrections cost on a run's tables: trajectories.csv read, the corrections applied
// at once (several times: the median and the slowest) as trailscope-correct applies them, then
// added one at a time as the review window adds them.
//
//   review_apply TRAJECTORIES_CSV CORRECTIONS FRAMES_IN_RUN [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "review/corrections.h"
#include "review/run_results.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr,
                 "usage: review_apply TRAJECTORIES_CSV CORRECTIONS FRAMES_IN_RUN [REPEATS]\n");
    return 2;
  }
  try {
    auto start = std::chrono::steady_clock::now();
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const trailscope::RunTracks tracks = trailscope::parseTrajectoriesCsv(text.str(), argv[1]);
    std::printf("trajectories.csv read: %.2f s, %lld rows, %zu ids\n", secondsSince(start),
                tracks.rowCount(), tracks.byId().size());
    const auto corrections = trailscope::readCorrections(argv[2]);
    const int frames = std::stoi(argv[3]);
    const int repeats = argc == 5 ? std::stoi(argv[4]) : 5;
    std::vector<double> times;
    long long rows = 0;
    for (int k = 0; k < repeats; ++k) {
      start = std::chrono::steady_clock::now();
      const auto corrected = trailscope::applyCorrections(tracks, corrections, frames, argv[2]);
      times.push_back(secondsSince(start));
      rows = corrected.tracks.rowCount();
    }
    std::sort(times.begin(), times.end());
    std::printf("%zu corrections applied: median %.3f s, slowest %.3f s over %d runs; %lld rows\n",
                corrections.size(), times[times.size() / 2], times.back(), repeats, rows);
    // As the review window adds them: one at a time to the tracks shown.
    trailscope::CorrectedTracks shown = trailscope::applyCorrections(tracks, {}, frames, argv[2]);
    std::vector<double> each;
    for (const trailscope::Correction& c : corrections) {
      start = std::chrono::steady_clock::now();
      trailscope::applyMoreCorrections(shown, {c}, frames, argv[2]);
      each.push_back(secondsSince(start));
    }
    if (!each.empty()) {
      std::sort(each.begin(), each.end());
      std::printf("added one at a time: median %.4f s, slowest %.4f s per correction\n",
                  each[each.size() / 2], each.back());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "review_apply: %s\n", e.what());
    return 1;
  }
  return 0;
}
