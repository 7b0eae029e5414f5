/*
 * Turns a frame into blobs using the shared setup and private working pictures. The Findings
 * overload unwraps the blob list, empties it and hands over to the overload that appends.
 */
#include "tracking/classic/blob_finder.h"

#include <utility>

#include "tracking/foreground.h"

namespace trailscope {

BlobFinder::BlobFinder(std::shared_ptr<const TrackerSetup> setup, const TrackerOptions& options)
    : setup_(std::move(setup)),
      threshold_(options.threshold),
      birthArea_(options.birthArea.value()),
      gray_(setup_->frameSize(), CV_8UC1, cv::Scalar::all(0)),
      small_(setup_->smallSize(), CV_8UC1, cv::Scalar::all(0)),
      label_(setup_->smallSize(), CV_8UC1, cv::Scalar::all(0)) {
  // Left empty otherwise, which makes extractForeground skip the masking.
  if (options.applyMask) arena_ = setup_->arena();
}

void BlobFinder::find(const cv::Mat& frame, int frameNumber, std::vector<Blob>& blobs) {
  setup_->checkFrame(frame, frameNumber);
  extractForeground(frame, setup_->background(), threshold_, work_, gray_, small_, label_, arena_);
  // Erases label_ while small_ stays whole: a pixel that is 0 in label_ but set in small_ belongs
  // to a component already found.
  extractBlobs(label_, small_, birthArea_, fillStack_, blobs);
}

std::unique_ptr<Findings> BlobFinder::makeFindings() const {
  return std::make_unique<BlobFindings>();
}

void BlobFinder::find(const cv::Mat& frame, int frameNumber, Findings& out) {
  std::vector<Blob>& blobs = findingsAs<BlobFindings>(out).blobs;
  blobs.clear();
  find(frame, frameNumber, blobs);
}

}  // namespace trailscope
