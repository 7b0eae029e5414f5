/*
 * Runs the detection search on a thread of its own, with lists going round: run() fills one and
 * queues it in ready_, next() hands it out and sends the caller's previous one back through
 * spare_.
 */
#include "video/detection_pipeline.h"

#include <exception>
#include <utility>

namespace trailscope {

DetectionPipeline::DetectionPipeline(FrameReader& reader, DetectionFinder finder)
    : reader_(reader), finder_(std::move(finder)), thread_(&DetectionPipeline::run, this) {}

DetectionPipeline::~DetectionPipeline() {
  ready_.stop();
  spare_.stop();
  thread_.join();
}

void DetectionPipeline::run() {
  int frameNumber = 0;
  try {
    while (const cv::Mat* frame = reader_.next()) {
      std::vector<Detection> detections;
      // Frames 1 to 3 start with new lists; from frame 4 on, when frameNumber is still 3 here, the
      // search waits for one the caller has given back.
      if (frameNumber >= static_cast<int>(kAhead)) spare_.pop(detections);
      finder_.find(*frame, ++frameNumber, detections);
      if (!ready_.push(std::move(detections))) return;
    }
  } catch (...) {
    ready_.close(std::current_exception());
    return;
  }
  ready_.close();
}

bool DetectionPipeline::next(std::vector<Detection>& detections) {
  // Every list handed out goes back, even an empty one: the search thread waits for it.
  if (handedOut_) spare_.push(std::move(detections));
  detections.clear();
  handedOut_ = ready_.pop(detections);
  return handedOut_;
}

}  // namespace trailscope
