#pragma once

#include <memory>

#include "track/track.h"
#include "tracking/method.h"
#include "tracking/tracker_options.h"
#include "tracking/tracker_setup.h"
#include "tracking/worker_pool.h"

namespace trailscope {

// The documented method, whose output never changes: each active track takes its nearest blob
// inside the gate and fits the template onto it (ICP); a blob nobody took starts a track; a track
// whose last pose falls too far behind the frame is retired. Several tracks may share a blob.
class ClassicMethod : public TrackingMethod {
 public:
  // `options` must be resolved (TrackerOptions::resolvedFor).
  ClassicMethod(std::shared_ptr<const TrackerSetup> setup, const TrackerOptions& options);

  // Every setting applies from the next step on; the tracks are kept.
  void setOptions(const TrackerOptions& options) override { options_ = options; }
  std::unique_ptr<FrameSearch> makeSearch() const override;
  // Stages 3 to 5 on the blobs: association, births, retirement; the blobs are cleared.
  void track(Findings& findings, int frameNumber) override;

  const TrackList& activeTracks() const override { return active_; }
  const TrackList& finishedTracks() const override { return finished_; }
  int tracksCreated() const override { return nextId_; }

 private:
  std::shared_ptr<const TrackerSetup> setup_;
  TrackerOptions options_;
  TrackList active_;
  TrackList finished_;
  int nextId_ = 0;
  // One thread besides the tracking thread shares a step's fits, which are most of the method's
  // time once tracks pile up; more would compete with the decoding and search threads.
  static constexpr int kFitWorkers = 1;
  WorkerPool fitPool_{kFitWorkers};
};

}  // namespace trailscope
