/*
 * Runs the blob search on a thread of its own: run() takes each frame from the reader and queues
 * its blobs in ready_, while next() takes the lists out on the caller's thread.
 */
#include "video/blob_pipeline.h"

#include <exception>
#include <utility>

namespace trailscope {

BlobPipeline::BlobPipeline(FrameReader& reader, BlobFinder finder)
    : reader_(reader), finder_(std::move(finder)), thread_(&BlobPipeline::run, this) {}

BlobPipeline::~BlobPipeline() {
  // Releases a run() waiting for room in the queue; without it the join could wait forever.
  ready_.stop();
  thread_.join();
}

void BlobPipeline::run() {
  int frameNumber = 0;
  try {
    while (const cv::Mat* frame = reader_.next()) {
      std::vector<Blob> blobs;
      finder_.find(*frame, ++frameNumber, blobs);
      if (!ready_.push(std::move(blobs))) return;
    }
  } catch (...) {
    ready_.close(std::current_exception());
    return;
  }
  ready_.close();
}

bool BlobPipeline::next(std::vector<Blob>& blobs) { return ready_.pop(blobs); }

}  // namespace trailscope
