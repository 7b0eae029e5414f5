/*
 * Runs a method's search on a thread of its own over a small stock of findings objects: run()
 * fills one and queues it in ready_, next() lends it to the caller and sends the previous one back
 * through spare_.
 */
#include "video/search_pipeline.h"

#include <exception>
#include <utility>

namespace trailscope {

SearchPipeline::SearchPipeline(FrameReader& reader, std::unique_ptr<FrameSearch> search,
                               bool keepFrames)
    : reader_(reader),
      search_(std::move(search)),
      keepFrames_(keepFrames),
      thread_(&SearchPipeline::run, this) {}

SearchPipeline::~SearchPipeline() {
  ready_.stop();
  spare_.stop();
  thread_.join();
}

void SearchPipeline::run() {
  int frameNumber = 0;
  size_t made = 0;
  try {
    while (const cv::Mat* frame = reader_.next()) {
      std::unique_ptr<Findings> findings;
      // A few are made; after that the caller's used ones come back.
      if (made < kAhead + 1) {
        // With kAhead at 3 four objects are made, so frame 5 is the first to wait for a used one.
        findings = search_->makeFindings();
        ++made;
      } else if (!spare_.pop(findings)) {
        return;
      }
      search_->find(*frame, ++frameNumber, *findings);
      // The reader takes its buffer back at the following reader_.next(), so the caller needs a
      // copy.
      if (keepFrames_) frame->copyTo(findings->frame);
      if (!ready_.push(std::move(findings))) return;
    }
  } catch (...) {
    ready_.close(std::current_exception());
    return;
  }
  ready_.close();
}

Findings* SearchPipeline::next() {
  if (current_) spare_.push(std::move(current_));
  if (!ready_.pop(current_)) current_.reset();
  return current_.get();
}

}  // namespace trailscope
