#pragma once

#include <unordered_map>
#include <vector>

#include "track/track.h"

namespace trailscope {

// How often the tracker found a track: the frames in which it looked for it (its birth frame, and
// every later frame that began with the track among the active ones) and, of those, the frames in
// which it was matched (born, or given a new pose).
struct TrackFrames {
  int followed = 0;
  int matched = 0;
};

// Counts TrackFrames per track id over a run, from the active list before and after every step.
// It reads only the lists, so it serves any tracking method, whatever it does with its lists.
class MatchCounter {
 public:
  // Before a step: which tracks are active and how many poses each has.
  void before(const TrackList& active);
  // After the step: counts the frame for the tracks that were active before it, and for those
  // that joined the active list in it.
  void after(const TrackList& active);

  // The counts by track id.
  const std::unordered_map<int, TrackFrames>& counts() const { return counts_; }

 private:
  std::unordered_map<int, int> posesBefore_;  // by id, the active tracks before the step
  std::unordered_map<int, TrackFrames> counts_;
};

}  // namespace trailscope
