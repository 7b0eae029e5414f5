#include "tracking/classic/classic_stages.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace trailscope {

void associateTracks(const TrackList& active, std::vector<Blob>& blobs,
                     const PointList& modelPoints, int gate, const FitCriteria& fit) {
  const float gateFloat = static_cast<float>(gate);
  const double gateSquared = static_cast<double>(gateFloat * gateFloat);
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
      track->update(chosen->points, modelPoints, fit);
      chosen->matched = true;
    }
  }
}

void startTracks(TrackList& active, const std::vector<Blob>& blobs, const PointList& modelPoints,
                 int frameNumber, int& nextId, const FitCriteria& fit) {
  for (const Blob& blob : blobs) {
    if (blob.matched) continue;
    auto track = std::make_unique<Track>(frameNumber, 4 * blob.centre.x, 4 * blob.centre.y, nextId);
    track->update(blob.points, modelPoints, fit);
    active.push_back(std::move(track));
    ++nextId;
  }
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
