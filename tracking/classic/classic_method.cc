/*
 * Runs one step of the classic method on the blobs that its BlobFinder search has found.
 */
#include "tracking/classic/classic_method.h"

#include <utility>

#include "tracking/classic/blob_finder.h"
#include "tracking/classic/classic_stages.h"

namespace trailscope {

ClassicMethod::ClassicMethod(std::shared_ptr<const TrackerSetup> setup,
                             const TrackerOptions& options)
    : setup_(std::move(setup)), options_(options) {}

std::unique_ptr<FrameSearch> ClassicMethod::makeSearch() const {
  return std::make_unique<BlobFinder>(setup_, options_);
}

void ClassicMethod::track(Findings& findings, int frameNumber) {
  std::vector<Blob>& blobs = findingsAs<BlobFindings>(findings).blobs;
  associateTracks(active_, blobs, setup_->modelPoints(), *options_.gate, options_.fit, &fitPool_);
  // Must follow association, which sets the matched flags that decide which blobs start a track.
  startTracks(active_, blobs, setup_->modelPoints(), frameNumber, nextId_, options_.fit,
              &fitPool_);
  // A track born in this step has one pose, so its lastFrame() equals frameNumber; each step
  // without a match leaves a track one frame further behind.
  retireTracks(active_, finished_, frameNumber, options_.retireAfter);
  blobs.clear();
}

}  // namespace trailscope
