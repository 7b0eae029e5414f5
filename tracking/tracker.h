#pragma once

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>

#include "track/point_list.h"
#include "track/track.h"
#include "tracking/method.h"
#include "tracking/runaway_watch.h"
#include "tracking/tracker_inputs.h"
#include "tracking/tracker_options.h"
#include "tracking/tracker_setup.h"

namespace trailscope {

// The tracking engine: processFrame turns one video frame into updated tracks. It holds the
// shared setup (background, mask, template), its options, one tracking method (the options
// choose which), that method's search for processFrame, and the runaway watch; callers read the
// tracks through the accessors below. It draws nothing, writes no file and knows no driver.
// Input problems raise trailscope::Error naming the file or frame.
class Tracker {
 public:
  // Loads the three pictures; the options are checked (std::invalid_argument) and their unset
  // defaults computed from the background's size.
  explicit Tracker(const TrackerInputs& inputs, const TrackerOptions& options = {});
  // Loads "bg.png", "mask.png" and "modelsmall.png" from a folder (an empty path: the working
  // directory).
  explicit Tracker(const std::filesystem::path& folder, const TrackerOptions& options = {});
  // Over a setup already loaded.
  Tracker(std::shared_ptr<const TrackerSetup> setup, const TrackerOptions& options);

  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // One step: frame is 8-bit BGR of the background's size (it is only read); frameNumber is the
  // 1-based number the caller gives it.
  void processFrame(const cv::Mat& frame, int frameNumber);

  // The same step in two halves, for a pipeline: a search made here finds the next frame's
  // findings on another thread, and trackFindings follows the tracks with them (used up). The
  // result is the same as processFrame's.
  std::unique_ptr<FrameSearch> makeSearch() const { return method_->makeSearch(); }
  void trackFindings(Findings& findings, int frameNumber);

  // Throws Error when a frame does not have the background picture's size and type.
  void checkFrame(const cv::Mat& frame, int frameNumber) const;

  // The options in force, every default resolved.
  const TrackerOptions& options() const { return options_; }
  // Checks and takes new options (std::invalid_argument names a bad value); they apply from the
  // next step on and the tracks are kept, except that a change of method, or of the robust
  // method's own settings, starts the method afresh.
  void setOptions(const TrackerOptions& options);

  const TrackerSetup& setup() const { return *setup_; }
  const cv::Mat& backgroundImage() const { return setup_->background(); }
  const cv::Mat& maskImage() const { return setup_->mask(); }
  const cv::Mat& modelImage() const { return setup_->templateImage(); }
  const PointList& modelPoints() const { return setup_->modelPoints(); }

  // The working pictures of the latest processFrame (see FrameSearch): the full-size
  // foreground, which the viewer's blob view shows, the quarter picture and its erased copy.
  const cv::Mat& grayImage() const { return search_->foreground(); }
  const cv::Mat& smallImage() const { return search_->quarter(); }
  const cv::Mat& labelImage() const { return search_->erased(); }

  // Tracks being followed, and tracks retired, in the method's orders.
  const TrackList& activeTracks() const { return method_->activeTracks(); }
  const TrackList& finishedTracks() const { return method_->finishedTracks(); }
  // Set when the active tracks far outnumber the blobs a frame has (see RunawayWatch): a likely
  // sign of a threshold or birth area too low. The results are not changed by it.
  const std::optional<RunawayWatch::Runaway>& runaway() const { return runaway_.runaway(); }
  // The id the next track gets: the number of tracks made so far.
  int nextTrackId() const { return method_->tracksCreated(); }
  // The method in force, for what only it can tell.
  const TrackingMethod& method() const { return *method_; }

 private:
  // A method as the options choose, and its search for processFrame.
  void startMethod();

  std::shared_ptr<const TrackerSetup> setup_;
  TrackerOptions options_;
  std::unique_ptr<TrackingMethod> method_;
  std::unique_ptr<FrameSearch> search_;
  std::unique_ptr<Findings> findings_;
  RunawayWatch runaway_;
};

}  // namespace trailscope
