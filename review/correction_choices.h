#pragma once

#include <vector>

#include "review/run_tracks.h"

namespace trailscope {

// The id whose row in `frame` lies nearest the point (x, y) in full-resolution pixels, if within
// `reach` pixels; -1 when none does. How the review window turns a click into an id.
int idNear(const RunTracks& tracks, int frame, double x, double y, double reach);

// The ids `id` could be merged with (see `merge A into B`): those that share no frame with it,
// the one whose end or start lies nearest its own in time first (a track that broke is usually
// found again within a few frames), ties by id. Empty when `id` does not exist.
std::vector<int> mergePartners(const RunTracks& tracks, int id);

}  // namespace trailscope
