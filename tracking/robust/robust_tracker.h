#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "common/assignment.h"
#include "track/point_list.h"
#include "track/track.h"
#include "tracking/robust/blob_split.h"
#include "tracking/robust/body_moments.h"
#include "tracking/robust/body_placement.h"
#include "tracking/robust/body_template.h"
#include "tracking/robust/detection.h"
#include "tracking/robust/detection_finder.h"
#include "tracking/robust/heading_keeper.h"
#include "tracking/robust/robust_options.h"
#include "tracking/method.h"
#include "tracking/tracker_options.h"
#include "tracking/tracker_setup.h"

namespace trailscope {

// The robust tracking method: one track per animal through meetings. Each frame: detections
// with full-resolution pixels; a detection of several animals' area is split into its eroded
// cores; every track predicts where its animal is (constant velocity, damped while it touches
// another); tracks and detection slots (as many as the animals a detection's area suggests, plus
// dearer extra ones) are paired by the least total distance; a detection taken by several tracks
// has its pixels divided among them; each track's pose comes from its own pixels' moments, the
// head end from the shape and the walking direction. A track missing for a few frames in a row
// is lost; a new detection near where it was lost finds it again (the gap gets interpolated
// poses), else it ends at its last real pose after a while. Poses belong to the frame they were
// measured in, positions keep their fractions.
class RobustTracker : public TrackingMethod {
 public:
  // The setup's background, arena and template (its points give the body's size); `options`
  // resolved (TrackerOptions::resolvedFor): the threshold, the birth area and options.robust.
  RobustTracker(std::shared_ptr<const TrackerSetup> setup, const TrackerOptions& options);

  RobustTracker(const RobustTracker&) = delete;
  RobustTracker& operator=(const RobustTracker&) = delete;

  // The threshold and birth area apply to the following frames; the method's own settings
  // (options.robust) stay those it started with.
  void setOptions(const TrackerOptions& options) override;
  // A detection finder with this tracker's setup and thresholds.
  std::unique_ptr<FrameSearch> makeSearch() const override;
  // One frame's detections (DetectionFindings), used up.
  void track(Findings& findings, int frameNumber) override;

  // Tracks being followed (a few frames missing included), and the others: ended, or lost and
  // waiting to be found again (then they come back to the active list, the gap filled).
  const TrackList& activeTracks() const override { return active_; }
  const TrackList& finishedTracks() const override { return finished_; }
  int tracksCreated() const override { return nextId_; }
  // Whether active track i was measured in the latest frame.
  bool seenLast(size_t i) const { return states_[i].misses == 0; }
  // Lost tracks that can still be found again.
  size_t waitingTracks() const { return lost_.size(); }
  // The typical area of one animal, pixels (0 before the first detection).
  double singleArea() const { return singleArea_; }

 private:
  struct State {
    cv::Point2d position;
    cv::Point2d velocity;
    HeadingKeeper heading;
    int lastSeen = 0;  // frame of the latest measured pose
    int misses = 0;    // frames in a row without a detection
    bool lost = false;
    bool overlapping = false;
    int shared = 0;  // frames in a row on a one-animal detection with another track
    int crowded = 0;  // frames in a row on a detection holding an animal more than its tracks
    BodySize size{};        // the body's ellipse, learnt while alone
    int sizeSamples = 0;    // measurements it was learnt from
    double area = 0.0;      // its detection's area while alone, running (0: never alone yet)
    BodyPlacement body{};   // where its body lay in frame bodyFrame (fitted, or alone)
    cv::Point2d bodyShare{};  // its share's centre then (the body's own alone)
    int bodyFrame = -1;
  };

  // Where the bodies of `tracks` lie in the detection they share (bodies_ in, moved).
  void placeBodies(const Detection& blob, const std::vector<int>& tracks, int frameNumber);
  // Whether touching bodies are fitted as the learnt silhouette: asked for, and learnt from
  // enough animals alone.
  bool silhouettesReady() const;
  // placeBodies' fit as silhouettes.
  void placeSilhouettes(const Detection& blob, const std::vector<int>& tracks);
  // The fit's settings from the options; minHidden < 0 fits every body.
  PlacementSettings placementSettings(double minHidden) const;
  // The body's size from a measurement alone, into its running size and the typical one.
  void learnSize(State& s, const BodyMoments& m);
  // How far the centre written for a body alone lies from its fitted ellipse's, into
  // fitOffset_ (forward and left of its heading).
  void learnOffset(const State& s, const BodyMoments& m, const Detection& alone,
                   cv::Point2d forward, cv::Point2d left);
  void updateSingleArea(const std::vector<Detection>& detections);
  void preSplit(std::vector<Detection>& detections);
  // The pieces' greys, from the shades of the detection they were cut from.
  void pieceGreys(const Detection& whole, std::vector<double>& greys);
  void associate(const std::vector<Detection>& detections);
  // A pose from the track's pixels; `alone`: the detection it has to itself (its appearance is
  // recorded), else null (a share of a detection).
  // `placed`: where a shared body lies in the whole blob, recorded beside the pose.
  void measure(size_t track, const std::vector<cv::Point>& pixels, const Detection* alone,
               int frameNumber, const cv::Point2d* placed = nullptr);
  void refindOrStart(const std::vector<Detection>& detections, int frameNumber);
  // Moves the lost track lost_[i] back into the active list (lost_ keeps its entry); returns
  // its index there.
  int bringBack(size_t i);
  // One more track on each detection that has held an animal more than its tracks for long
  // enough (RobustOptions::crowdArea, crowdFrames).
  void followCrowds(const std::vector<Detection>& detections, int frameNumber);
  // Counts the frame for the tracks' crowded runs: whether the detection has now held an
  // animal more than them for crowdFrames frames in a row (the runs start again then).
  bool crowdedLongEnough(const Detection& detection, const std::vector<int>& tracks);
  // The share of the detection of the animal its tracks do not follow (its body last in
  // bodies_), or null when that share is too small for an animal.
  const std::vector<cv::Point>* unfollowedShare(const Detection& detection,
                                                const std::vector<int>& tracks, int frameNumber);
  // The lost track (its index in lost_) nearest to `at` of those that could have come there
  // (refindRadius + refindGrowth per frame lost); -1 when none.
  int nearestLost(cv::Point2d at, int frameNumber) const;
  // A new track on these pixels; `alone` as for measure.
  void start(const std::vector<cv::Point>& pixels, int frameNumber, const Detection* alone);
  void dropDuplicates(const std::vector<Detection>& detections);
  // How many animals a detection holds for the tracks on it: fewer than the tracks only where
  // some are surplus (RobustOptions::duplicateArea, duplicateCover).
  int animalsHeld(const Detection& detection, const std::vector<int>& tracks) const;
  void retire(int frameNumber);
  // Appends interpolated poses up to frameNumber - 1, then the measured pose of `kind`.
  void appendPose(size_t track, int frameNumber, cv::Point2d position, double heading,
                  PoseKind kind, const Appearance& look = {}, cv::Point2f placed = {});

  std::shared_ptr<const TrackerSetup> setup_;
  RobustOptions options_;
  int threshold_;
  int birthArea_;
  double bodyAlong_ = 1.0, bodyAcross_ = 1.0;  // ellipse semi-axes of one body, pixels
  TrackList active_, finished_;
  std::vector<State> states_;  // parallel to active_
  struct SetAside {
    const Track* track;  // in finished_
    State state;
  };
  std::vector<SetAside> lost_;
  int nextId_ = 0;
  double singleArea_ = 0.0;
  std::vector<double> pieceGreys_;
  std::vector<double> areas_;  // ring of single-animal areas
  size_t areaNext_ = 0;

  // Working memory of one step.
  std::vector<std::vector<cv::Point>> pieces_;
  std::vector<cv::Point> core_;
  cv::Mat1f shadeAt_;                // a split detection's shades over its box
  std::vector<float> pieceShades_;  // one piece's
  BlobEroder eroder_;
  BodySplitter splitter_;
  std::vector<std::vector<int>> tracksOf_;  // per detection, the tracks that took it
  std::vector<int> detectionOf_;            // per track, its detection or -1
  std::vector<BodyPlacement> bodies_;
  std::vector<BodySize> bodySizes_;
  std::vector<BodyPlacement> shares_;  // the shares' centres and axes
  std::vector<BodyPlacement> lone_;    // a body alone, fitted for fitOffset_
  std::vector<BodySize> loneSize_;
  BodySize typicalSize_;
  cv::Point2d fitOffset_;  // a fitted body's centre to its written one: forward, left
  long long aloneCount_ = 0;  // measurements alone: one in kOffsetEvery also learns fitOffset_
  BodyPlacer placer_;
  // The recording's silhouette, learnt from one in kSilhouetteEvery measurements alone.
  BodyTemplate silhouette_;
  long long silhouetteCount_ = 0;
  TemplatePlacer silhouettePlacer_;
  std::vector<BodyPlacement> alternatives_;  // per body, another start of the fit: its share
  bool placedAsSilhouettes_ = false;  // the latest shared detection's bodies were
  struct Slot {
    int detection;
    double extra;  // cost on top of the distance
  };
  std::vector<Slot> slots_;
  std::vector<int> live_;      // the tracks not lost
  std::vector<double> base_;   // per detection, the cost of one track's pairing with it
  CostMatrix cost_;
  AssignmentSolver solver_;
};

}  // namespace trailscope
