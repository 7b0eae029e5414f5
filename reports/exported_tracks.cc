#include "reports/exported_tracks.h"

namespace trailscope {

std::vector<const Track*> exportedTracks(const TrackList& finished, const TrackList& active,
                                         int minimumPoses) {
  std::vector<const Track*> tracks;
  for (const TrackList* list : {&finished, &active}) {
    for (const auto& track : *list) {
      if (track->poseCount() >= minimumPoses) tracks.push_back(track.get());
    }
  }
  return tracks;
}

}  // namespace trailscope
