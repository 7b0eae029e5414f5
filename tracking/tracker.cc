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
      finder_(setup_, options_) {}

Tracker::Tracker(const std::filesystem::path& folder, const TrackerOptions& options)
    : Tracker(TrackerInputs::inFolder(folder), options) {}

void Tracker::setOptions(const TrackerOptions& options) {
  options_ = checked(options, setup_->frameSize());
  finder_ = BlobFinder(setup_, options_);
}

void Tracker::checkFrame(const cv::Mat& frame, int frameNumber) const {
  setup_->checkFrame(frame, frameNumber);
}

void Tracker::processFrame(const cv::Mat& frame, int frameNumber) {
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
  associateTracks(activeTracks_, blobs_, setup_->modelPoints(), *options_.gate, options_.fit);
  startTracks(activeTracks_, blobs_, setup_->modelPoints(), frameNumber, nextTrackId_,
              options_.fit);
  retireTracks(activeTracks_, finishedTracks_, frameNumber, options_.retireAfter);
  blobs_.clear();
}

}  // namespace trailscope
