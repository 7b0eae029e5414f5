#pragma once

#include <vector>

#include "track/icp.h"
#include "track/point_list.h"
#include "track/track.h"
#include "tracking/classic/blob.h"
#include "tracking/worker_pool.h"

namespace trailscope {

// Stages 3 to 5 of the classic method, as functions of their inputs: the tracker runs them on its
// own lists after each blob search.

// Association: each active track, in list order, takes the blob whose centre lies nearest to its
// latest position (the earlier blob on a tie) when that distance is strictly below `gate`
// (full-resolution pixels), fits the template onto the blob's points and marks the blob matched.
// Several tracks may take the same blob. With a pool, the fits run on its threads (the same
// results: every track chooses its blob first, and the fits share nothing).
void associateTracks(const TrackList& active, std::vector<Blob>& blobs,
                     const PointList& modelPoints, int gate, const FitCriteria& fit,
                     WorkerPool* pool = nullptr);

// Births: a track for every blob that no track took, in blob order, born at the blob's centre in
// `frameNumber`, fitted at once and appended to `active`; ids count up from `nextId`. The fits
// run on the pool's threads when one is given.
void startTracks(TrackList& active, const std::vector<Blob>& blobs, const PointList& modelPoints,
                 int frameNumber, int& nextId, const FitCriteria& fit,
                 WorkerPool* pool = nullptr);

// Retirement: active tracks whose lastFrame() lies more than `retireAfter` frames from
// `frameNumber`, either way, are closed and moved to the end of `finished`, keeping their order.
void retireTracks(TrackList& active, TrackList& finished, int frameNumber, int retireAfter);

}  // namespace trailscope
