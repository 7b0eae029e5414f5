#pragma once

#include <thread>
#include <vector>

#include "tracking/detection.h"
#include "tracking/detection_finder.h"
#include "video/bounded_queue.h"
#include "video/frame_reader.h"

namespace trailscope {

// The robust method's side of the batch command's pipeline, as BlobPipeline is the classic
// method's: a thread finds the detections of frame n + 1 while the tracker follows frame n, the
// reader's thread decodes the frames after it. Detection lists come out in frame order, each
// exactly once.
class DetectionPipeline {
 public:
  // The frames are numbered 1, 2, 3, ... in the order the reader gives them.
  DetectionPipeline(FrameReader& reader, DetectionFinder finder);
  ~DetectionPipeline();
  DetectionPipeline(const DetectionPipeline&) = delete;
  DetectionPipeline& operator=(const DetectionPipeline&) = delete;

  // The next frame's detections; false at the end of the video. A failure of the search (a
  // frame that does not match the background) is thrown here, in frame order. The list given
  // in is handed back to the search thread to be filled again, so its buffers are reused.
  bool next(std::vector<Detection>& detections);

 private:
  void run();

  static constexpr size_t kAhead = 3;
  FrameReader& reader_;
  DetectionFinder finder_;
  BoundedQueue<std::vector<Detection>> ready_{kAhead};
  // Used lists on their way back, so that their pixel buffers are not allocated again.
  BoundedQueue<std::vector<Detection>> spare_{kAhead + 2};
  bool handedOut_ = false;  // the caller holds a list that came from ready_
  std::thread thread_;
};

}  // namespace trailscope
