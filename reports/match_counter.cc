#include "reports/match_counter.h"

namespace trailscope {

void MatchCounter::before(const TrackList& active) {
  posesBefore_.clear();
  for (const auto& track : active) posesBefore_[track->id()] = track->poseCount();
}

void MatchCounter::after(const TrackList& active) {
  for (const auto& track : active) {
    TrackFrames& frames = counts_[track->id()];
    const auto was = posesBefore_.find(track->id());
    // A track new to the list was born or found again in this step: matched either way.
    const bool matched = was == posesBefore_.end() || track->poseCount() > was->second;
    ++frames.followed;
    if (matched) ++frames.matched;
    if (was != posesBefore_.end()) posesBefore_.erase(was);
  }
  // Tracks that left the active list in this step were looked for and not found.
  for (const auto& [id, poses] : posesBefore_) ++counts_[id].followed;
}

}  // namespace trailscope
