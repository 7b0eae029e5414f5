#include "tracking/classic/classic_stages.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace trailscope {

namespace {

// A track and the blob points it is to be fitted onto.
struct Fit {
  Track* track;
  const PointList* points;
};

// The fits share nothing but read-only points, and each is the same computation alone or beside
// others, so they can run side by side without changing a bit.
void fitAll(const std::vector<Fit>& fits, const PointList& modelPoints, const FitCriteria& fit,
            WorkerPool* pool) {
  const auto one = [&](int i) {
    fits[static_cast<size_t>(i)].track->update(*fits[static_cast<size_t>(i)].points, modelPoints,
                                               fit);
  };
  if (pool != nullptr) {
    pool->run(static_cast<int>(fits.size()), one);
  } else {
    for (int i = 0; i < static_cast<int>(fits.size()); ++i) one(i);
  }
}

}  // namespace

void associateTracks(const TrackList& active, std::vector<Blob>& blobs,
                     const PointList& modelPoints, int gate, const FitCriteria& fit,
                     WorkerPool* pool) {
  const float gateFloat = static_cast<float>(gate);
  const double gateSquared = static_cast<double>(gateFloat * gateFloat);
  std::vector<Fit> fits;
  for (const auto& track : active) {
    double best = 1000000.0;
    Blob* chosen = nullptr;
    const PoseMatrix& latest = track->latestPose();
    const double x = latest.tx;
    const double y = latest.ty;
    for (Blob& blob : blobs) {
      const float dx = static_cast<float>(x - 4 * blob.centre.x);
      const float dy = static_cast<float>(y - 4 * blob.centre.y);
      const float dx2 = dx * dx;
      const float dy2 = dy * dy;
      const double d = static_cast<double>(dx2) + static_cast<double>(dy2);
      if (d < best) {
        best = d;
        chosen = &blob;
      }
    }
    if (chosen != nullptr && gateSquared > best) {
      fits.push_back({track.get(), &chosen->points});
      chosen->matched = true;
    }
  }
  // A track's choice reads only its own latest pose, which no other track's fit changes.
  fitAll(fits, modelPoints, fit, pool);
}

void startTracks(TrackList& active, const std::vector<Blob>& blobs, const PointList& modelPoints,
                 int frameNumber, int& nextId, const FitCriteria& fit, WorkerPool* pool) {
  std::vector<Fit> fits;
  for (const Blob& blob : blobs) {
    if (blob.matched) continue;
    auto track = std::make_unique<Track>(frameNumber, 4 * blob.centre.x, 4 * blob.centre.y, nextId);
    fits.push_back({track.get(), &blob.points});
    active.push_back(std::move(track));
    ++nextId;
  }
  fitAll(fits, modelPoints, fit, pool);
}

void retireTracks(TrackList& active, TrackList& finished, int frameNumber, int retireAfter) {
  for (size_t i = 0; i < active.size();) {
    const long long behind = static_cast<long long>(active[i]->lastFrame()) - frameNumber;
    if (behind > retireAfter || behind < -retireAfter) {
      active[i]->close();
      finished.push_back(std::move(active[i]));
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace trailscope
