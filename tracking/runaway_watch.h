#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace trailscope {

// Notices tracking that has run away: as when a threshold or birth area too low lets noise start
// tracks faster than they retire, each one adding to the cost of every later frame. It trips
// when both the active tracks and the tracks started over the last kWindow frames exceed a
// bound: kFactor times the most blobs any of the first kWindow frames had, held between
// kMinBound and kMaxBound. (The classic method's duplicate tracks pile up too, but a few per
// hundred frames.) It only tells; the tracking and its results are unchanged.
class RunawayWatch {
 public:
  static constexpr int kWindow = 100;
  static constexpr size_t kFactor = 10;
  static constexpr size_t kMinBound = 100;
  static constexpr size_t kMaxBound = 20000;

  struct Runaway {
    int frame = 0;       // the first frame over the bound
    size_t tracks = 0;   // the active tracks then
    size_t started = 0;  // the tracks started over the last kWindow frames (or since the start)
    size_t bound = 0;
  };

  // After each step: the blobs (or detections) it found, the active tracks after it and the
  // tracks started since the start of the run.
  void observe(int frameNumber, size_t blobs, size_t activeTracks, size_t tracksStarted);

  // Set at the first step over the bound, and kept.
  const std::optional<Runaway>& runaway() const { return runaway_; }

 private:
  long long steps_ = 0;
  size_t mostBlobs_ = 0;
  // Tracks started before each of the last kWindow steps, by step number modulo kWindow.
  std::array<size_t, kWindow> startedBefore_{};
  std::optional<Runaway> runaway_;
};

}  // namespace trailscope
