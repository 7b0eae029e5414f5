#include "tracking/tracker.h"

#include "tracking/classic_stages.h"

namespace trailscope {

namespace {

TrackerOptions checked(const TrackerOptions& options, cv::Size frameSize) {
  options.check();
  return options.resolvedFor(frameSize);
}

}  // namespace

Tracker::Tracker(const TrackerInputs& inputs, const TrackerOptions& options)
    : setup_(TrackerSetup::load(inputs)),
      options_(checked(options, setup_->frameSize())),
      finder_(setup_, options_) {
  makeRobust();
}

Tracker::Tracker(const std::filesystem::path& folder, const TrackerOptions& options)
    : Tracker(TrackerInputs::inFolder(folder), options) {}

void Tracker::setOptions(const TrackerOptions& options) {
  const TrackerOptions previous = options_;
  options_ = checked(options, setup_->frameSize());
  finder_ = BlobFinder(setup_, options_);
  if (options_.method != previous.method) {
    robust_.reset();
    makeRobust();
  } else if (robust_) {
    robust_->setThresholds(options_.threshold, *options_.birthArea);
  }
}

void Tracker::makeRobust() {
  if (options_.method != Method::kRobust) return;
  robust_ =
      std::make_unique<RobustTracker>(setup_->background(), setup_->mask(), setup_->modelPoints(),
                                      options_.threshold, *options_.birthArea, options_.robust);
}

void Tracker::checkFrame(const cv::Mat& frame, int frameNumber) const {
  setup_->checkFrame(frame, frameNumber);
}

void Tracker::processFrame(const cv::Mat& frame, int frameNumber) {
  if (robust_) {
    robust_->processFrame(frame, frameNumber);
    return;
  }
  blobs_.clear();
  finder_.find(frame, frameNumber, blobs_);
  advanceTracks(frameNumber);
}

void Tracker::trackBlobs(std::vector<Blob>& found, int frameNumber) {
  blobs_.swap(found);
  found.clear();
  advanceTracks(frameNumber);
}

void Tracker::advanceTracks(int frameNumber) {
  const size_t found = blobs_.size();
  associateTracks(activeTracks_, blobs_, setup_->modelPoints(), *options_.gate, options_.fit);
  startTracks(activeTracks_, blobs_, setup_->modelPoints(), frameNumber, nextTrackId_,
              options_.fit);
  retireTracks(activeTracks_, finishedTracks_, frameNumber, options_.retireAfter);
  blobs_.clear();
  runaway_.observe(frameNumber, found, activeTracks_.size(), static_cast<size_t>(nextTrackId_));
}

}  // namespace trailscope
