#include "tracking/runaway_watch.h"

#include <algorithm>

namespace trailscope {

void RunawayWatch::observe(int frameNumber, size_t blobs, size_t activeTracks,
                           size_t tracksStarted) {
  if (runaway_) return;
  if (steps_ < kWindow) mostBlobs_ = std::max(mostBlobs_, blobs);
  // The slot of the step kWindow steps back, or 0 (the run's start) in the first kWindow steps.
  const size_t slot = static_cast<size_t>(steps_ % kWindow);
  const size_t windowStart = steps_ < kWindow ? 0 : startedBefore_[slot];
  startedBefore_[slot] = tracksStarted;
  ++steps_;
  const size_t started = tracksStarted - std::min(windowStart, tracksStarted);
  const size_t bound = std::clamp(kFactor * mostBlobs_, kMinBound, kMaxBound);
  if (activeTracks > bound && started > bound) {
    runaway_ = Runaway{frameNumber, activeTracks, started, bound};
  }
}

}  // namespace trailscope
