/*
 * Checks a frame, extracts its foreground and collects its blobs, using thresholds copied from the
 * tracker once, at construction.
 */
#include "tracking/blob_finder.h"

#include "tracking/foreground.h"

namespace trailscope {

BlobFinder::BlobFinder(const Tracker& tracker)
    : tracker_(tracker),
      threshold_(tracker.bgThreshold()),
      birthAreaThreshold_(tracker.birthAreaThreshold()),
      small_(tracker.smallImage.size(), CV_8UC1),
      label_(tracker.smallImage.size(), CV_8UC1) {}

void BlobFinder::find(const cv::Mat& frame, int frameNumber, std::vector<Blob>& blobs) {
  tracker_.checkFrame(frame, frameNumber);
  // extractBlobs appends, so the previous frame's blobs must go first.
  blobs.clear();
  extractForeground(frame, tracker_.backgroundImage, threshold_, diff_, gray_, small_, label_);
  extractBlobs(label_, small_, birthAreaThreshold_, fillStack_, blobs);
}

}  // namespace trailscope
