/*
 * Searches frames for blobs on a second thread, ahead of the consumer. run() takes frames from the
 * reader, searches them outside the lock and queues the results, waiting while kAhead of them are
 * unread; next() hands them out in frame order. mutex_ guards the queue and the flags, and
 * changed_ wakes both sides.
 */
#include "blob_pipeline.h"

namespace trailscope {

BlobPipeline::BlobPipeline(FrameReader& reader, const Tracker& tracker)
    : reader_(reader), finder_(tracker), thread_(&BlobPipeline::run, this) {}

BlobPipeline::~BlobPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BlobPipeline::run() {
  int frameNumber = 0;
  try {
    while (const cv::Mat* frame = reader_.next()) {
      std::vector<Blob> blobs;
      finder_.find(*frame, ++frameNumber, blobs);
      std::unique_lock lock(mutex_);
      // Stopping has to end this wait too, or the destructor's join would hang on a full queue.
      changed_.wait(lock, [&] { return stopping_ || ready_.size() < kAhead; });
      if (stopping_) return;
      ready_.push_back(std::move(blobs));
      changed_.notify_all();
    }
  } catch (...) {
    std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

bool BlobPipeline::next(std::vector<Blob>& blobs) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
  // Results queued before a failure are still delivered; the error is thrown once the queue is
  // empty, and again on later calls.
  if (ready_.empty()) {
    if (error_) std::rethrow_exception(error_);
    return false;
  }
  blobs = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return true;
}

}  // namespace trailscope
