#pragma once

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "track/point_list.h"
#include "track/track.h"
#include "tracking/blob.h"
#include "tracking/blob_finder.h"
#include "tracking/robust_tracker.h"
#include "tracking/runaway_watch.h"
#include "tracking/tracker_inputs.h"
#include "tracking/tracker_options.h"
#include "tracking/tracker_setup.h"

namespace trailscope {

// The tracking engine, classic method: processFrame turns one video frame into updated tracks.
// It holds the shared setup (background, mask, template), its options, its own blob search and
// the two track lists; callers read them through the accessors below. It draws nothing, writes no
// file and knows no driver. Input problems raise trailscope::Error naming the file or frame.
class Tracker {
 public:
  // Loads the three pictures; the options are checked (std::invalid_argument) and their unset
  // defaults computed from the background's size.
  explicit Tracker(const TrackerInputs& inputs, const TrackerOptions& options = {});
  // Loads "bg.png", "mask.png" and "modelsmall.png" from a folder (an empty path: the working
  // directory).
  explicit Tracker(const std::filesystem::path& folder, const TrackerOptions& options = {});

  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // One step, stages 1 to 6: frame is 8-bit BGR of the background's size (it is only read);
  // frameNumber is the 1-based number the caller gives it.
  void processFrame(const cv::Mat& frame, int frameNumber);

  // Stages 3 to 6 of a step whose blobs were found elsewhere (by a BlobFinder on another thread);
  // the same as processFrame after the blob search. `found` is left empty.
  void trackBlobs(std::vector<Blob>& found, int frameNumber);

  // Throws Error when a frame does not have the background picture's size and type.
  void checkFrame(const cv::Mat& frame, int frameNumber) const;

  // The options in force, every default resolved.
  const TrackerOptions& options() const { return options_; }
  // Checks and takes new options (std::invalid_argument names a bad value); they apply from the
  // next step on. The tracks are kept; a change of method starts the other method afresh.
  void setOptions(const TrackerOptions& options);

  // A blob search with the current options over the same shared setup, for another thread.
  BlobFinder makeBlobFinder() const { return BlobFinder(setup_, options_); }

  const TrackerSetup& setup() const { return *setup_; }
  const cv::Mat& backgroundImage() const { return setup_->background(); }
  const cv::Mat& maskImage() const { return setup_->mask(); }
  const cv::Mat& modelImage() const { return setup_->templateImage(); }
  const PointList& modelPoints() const { return setup_->modelPoints(); }

  // The working pictures of the latest processFrame (see BlobFinder): the full-size foreground,
  // which the viewer's blob view shows, the quarter picture and its erased copy.
  const cv::Mat& grayImage() const {
    return robust_ ? robust_->foreground() : finder_.foreground();
  }
  const cv::Mat& smallImage() const { return finder_.quarter(); }
  const cv::Mat& labelImage() const { return finder_.erased(); }

  // Tracks being followed, and tracks retired, each in the order they were born and retired
  // (robust method: see RobustTracker).
  const TrackList& activeTracks() const {
    return robust_ ? robust_->activeTracks() : activeTracks_;
  }
  const TrackList& finishedTracks() const {
    return robust_ ? robust_->finishedTracks() : finishedTracks_;
  }
  // Set when the active tracks far outnumber the blobs a frame has (see RunawayWatch): a likely
  // sign of a threshold or birth area too low. The results are not changed by it.
  const std::optional<RunawayWatch::Runaway>& runaway() const {
    return robust_ ? robust_->runaway() : runaway_.runaway();
  }
  // The id the next track gets: the number of tracks made so far.
  int nextTrackId() const { return robust_ ? robust_->tracksCreated() : nextTrackId_; }
  // The robust method's engine, which processFrame runs when the options choose it (else null);
  // the batch command drives it directly through its own pipeline.
  RobustTracker* robustTracker() { return robust_.get(); }
  // The blobs of the current step; empty between steps.
  const std::vector<Blob>& blobs() const { return blobs_; }

 private:
  // Makes the robust engine when the options choose that method.
  void makeRobust();
  // Stages 3 to 6 on blobs_: association, births, retirement, and the blobs cleared.
  void advanceTracks(int frameNumber);

  std::shared_ptr<const TrackerSetup> setup_;
  TrackerOptions options_;
  BlobFinder finder_;
  std::vector<Blob> blobs_;
  TrackList activeTracks_;
  TrackList finishedTracks_;
  int nextTrackId_ = 0;
  std::unique_ptr<RobustTracker> robust_;
  RunawayWatch runaway_;
};

}  // namespace trailscope
