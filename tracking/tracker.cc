/*
 * Runs the chosen tracking method frame by frame over a shared, constant setup. A frame goes
 * through the search, which fills the findings, then through the method, which updates its tracks
 * from them; last, the watch compares the counts. The search is made by the method and the
 * findings by the search, so replacing one means replacing what follows it.
 */
#include "tracking/tracker.h"

#include <utility>

#include "tracking/classic/classic_method.h"
#include "tracking/robust/robust_tracker.h"

namespace trailscope {

namespace {

TrackerOptions checked(const TrackerOptions& options, cv::Size frameSize) {
  options.check();
  return options.resolvedFor(frameSize);
}

// The one place that knows every method.
std::unique_ptr<TrackingMethod> makeMethod(std::shared_ptr<const TrackerSetup> setup,
                                           const TrackerOptions& options) {
  switch (options.method) {
    case Method::kRobust:
      return std::make_unique<RobustTracker>(std::move(setup), options);
    case Method::kClassic:
      break;
  }
  return std::make_unique<ClassicMethod>(std::move(setup), options);
}

}  // namespace

// setup_ is declared before options_, so it is already filled when the frame size is read from it.
Tracker::Tracker(std::shared_ptr<const TrackerSetup> setup, const TrackerOptions& options)
    : setup_(std::move(setup)), options_(checked(options, setup_->frameSize())) {
  startMethod();
}

Tracker::Tracker(const TrackerInputs& inputs, const TrackerOptions& options)
    : Tracker(TrackerSetup::load(inputs), options) {}

Tracker::Tracker(const std::filesystem::path& folder, const TrackerOptions& options)
    : Tracker(TrackerInputs::inFolder(folder), options) {}

void Tracker::startMethod() {
  method_ = makeMethod(setup_, options_);
  search_ = method_->makeSearch();
  findings_ = search_->makeFindings();
}

void Tracker::setOptions(const TrackerOptions& options) {
  const TrackerOptions previous = options_;
  // checked() throws before the assignment, so a bad value leaves the old options in force.
  options_ = checked(options, setup_->frameSize());
  if (options_.method != previous.method || options_.robust != previous.robust) {
    startMethod();
    return;
  }
  method_->setOptions(options_);
  // The old search was made under the earlier options; it and its findings are renewed while the
  // method keeps its tracks.
  search_ = method_->makeSearch();
  findings_ = search_->makeFindings();
}

void Tracker::checkFrame(const cv::Mat& frame, int frameNumber) const {
  setup_->checkFrame(frame, frameNumber);
}

void Tracker::processFrame(const cv::Mat& frame, int frameNumber) {
  search_->find(frame, frameNumber, *findings_);
  trackFindings(*findings_, frameNumber);
}

void Tracker::trackFindings(Findings& findings, int frameNumber) {
  // Counted first because the method uses the findings up.
  const size_t found = findings.count();
  method_->track(findings, frameNumber);
  runaway_.observe(frameNumber, found, activeTracks().size(),
                   static_cast<size_t>(method_->tracksCreated()));
}

}  // namespace trailscope
