#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "track/point_list.h"
#include "track/track.h"
#include "common/assignment.h"
#include "tracking/blob_split.h"
#include "tracking/detection.h"
#include "tracking/detection_finder.h"
#include "tracking/heading_keeper.h"
#include "tracking/robust_options.h"
#include "tracking/runaway_watch.h"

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
class RobustTracker {
 public:
  // background: 8-bit BGR, at least 4x4; maskPicture: 8-bit gray of the same size, non-zero in
  // the arena (empty: no arena); modelPoints: the body template's points as the classic method
  // extracts them (full-resolution offsets of the quarter-size template's pixels), pointing along
  // +x; threshold and birthArea as in the classic method.
  RobustTracker(const cv::Mat& background, const cv::Mat& maskPicture, const PointList& modelPoints,
                double threshold, int birthArea, const RobustOptions& options = {});

  RobustTracker(const RobustTracker&) = delete;
  RobustTracker& operator=(const RobustTracker&) = delete;

  // One frame (8-bit BGR of the background's size; frameNumber 1, 2, 3, ...).
  void processFrame(const cv::Mat& frame, int frameNumber);

  // One frame whose detections were found elsewhere (a finder made by makeFinder on another
  // thread). The detections are used up.
  void trackDetections(std::vector<Detection>& detections, int frameNumber);

  // New thresholds for the detections of the following frames; the tracks are kept.
  void setThresholds(double threshold, int birthArea);

  // A detection finder with this tracker's background, arena and thresholds.
  DetectionFinder makeFinder() const;

  // Tracks being followed (a few frames missing included), and the others: ended, or lost and
  // waiting to be found again (then they come back to the active list, the gap filled).
  const TrackList& activeTracks() const { return active_; }
  const TrackList& finishedTracks() const { return finished_; }
  // Whether active track i was measured in the latest frame.
  bool seenLast(size_t i) const { return states_[i].misses == 0; }
  // Lost tracks that can still be found again.
  size_t waitingTracks() const { return lost_.size(); }
  // Set when the active tracks far outnumber the detections (see RunawayWatch).
  const std::optional<RunawayWatch::Runaway>& runaway() const { return runaway_.runaway(); }
  int tracksCreated() const { return nextId_; }
  // The typical area of one animal, pixels (0 before the first detection).
  double singleArea() const { return singleArea_; }
  // The full-resolution foreground of the latest processFrame.
  const cv::Mat& foreground() const { return finder_.foreground(); }

 private:
  RunawayWatch runaway_;
  struct State {
    cv::Point2d position;
    cv::Point2d velocity;
    HeadingKeeper heading;
    int lastSeen = 0;  // frame of the latest measured pose
    int misses = 0;    // frames in a row without a detection
    bool lost = false;
    bool overlapping = false;
    int shared = 0;  // frames in a row on a one-animal detection with another track
  };

  void updateSingleArea(const std::vector<Detection>& detections);
  // trackDetections without the runaway watch.
  void trackFound(std::vector<Detection>& detections, int frameNumber);
  void preSplit(std::vector<Detection>& detections);
  void associate(const std::vector<Detection>& detections);
  void measure(size_t track, const std::vector<cv::Point>& pixels, bool clean, int frameNumber);
  void refindOrStart(const std::vector<Detection>& detections, int frameNumber);
  void start(const std::vector<cv::Point>& pixels, int frameNumber);
  void dropDuplicates(const std::vector<Detection>& detections);
  void retire(int frameNumber);
  // Appends interpolated poses up to frameNumber - 1, then the measured pose.
  void appendPose(size_t track, int frameNumber, cv::Point2d position, double heading);

  RobustOptions options_;
  cv::Mat background_, arena_;
  double threshold_;
  int birthArea_;
  DetectionFinder finder_;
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
  std::vector<double> areas_;  // ring of single-animal areas
  size_t areaNext_ = 0;

  // Working memory of one step.
  std::vector<Detection> detections_;
  std::vector<std::vector<cv::Point>> pieces_;
  std::vector<cv::Point> core_;
  std::vector<std::vector<int>> tracksOf_;  // per detection, the tracks that took it
  std::vector<int> detectionOf_;            // per track, its detection or -1
  std::vector<BodyPlacement> bodies_;
  CostMatrix cost_;
  AssignmentSolver solver_;
};

}  // namespace trailscope
