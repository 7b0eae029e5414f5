#include "reports/exported_tracks.h"

#include <stdexcept>
#include <string>

namespace trailscope {

void ReportOptions::check() const {
  // A track without poses has no frame to be written under: at least one is needed.
  if (minimumPoses < 1) {
    throw std::invalid_argument("report options: minimumPoses must be from 1 up, not " +
                                std::to_string(minimumPoses));
  }
}

ExportedTracks exportedTracks(const TrackList& finished, const TrackList& active,
                              int minimumPoses) {
  ReportOptions{minimumPoses}.check();
  ExportedTracks tracks;
  for (const TrackList* list : {&finished, &active}) {
    for (const auto& track : *list) {
      if (track->poseCount() >= minimumPoses) tracks.push_back(track.get());
    }
  }
  return tracks;
}

}  // namespace trailscope
