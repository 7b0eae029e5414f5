#pragma once

#include <vector>

#include "track/track.h"

namespace trailscope {

// A track needs this many poses to appear in any export: shorter ones are mostly noise.
constexpr int kMinimumExportPoses = 10;

// The tracks every export writes, in the order the BTF files break ties between equal frames:
// finished tracks first, then active ones, each list in its own order; only tracks with at least
// kMinimumExportPoses poses.
std::vector<const Track*> exportedTracks(const TrackList& finished, const TrackList& active);

// The frame under which pose k of a track is exported: firstFrame() + k. The query for that pose
// is exportedFrame + 1 (the tracks answer frame firstFrame() + 1 + k with pose k).
inline int exportQueryFrame(int exportedFrame) { return exportedFrame + 1; }

}  // namespace trailscope
