#pragma once

#include <vector>

#include "track/track.h"

namespace trailscope {

// The tracks every export writes, in the order the BTF files break ties between equal frames:
// finished tracks first, then active ones, each list in its own order; only tracks with at least
// `minimumPoses` poses.
std::vector<const Track*> exportedTracks(const TrackList& finished, const TrackList& active,
                                         int minimumPoses);

}  // namespace trailscope
