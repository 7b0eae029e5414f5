#pragma once

#include <thread>
#include <vector>

#include "tracking/blob.h"
#include "tracking/blob_finder.h"
#include "video/bounded_queue.h"
#include "video/frame_reader.h"

namespace trailscope {

// The batch command's pipeline: while the tracker associates frame n, a thread of this class finds
// the blobs of frame n + 1, and the reader's thread decodes the frames after it. Blob lists come
// out in frame order, each exactly once, a few frames ahead at most; the tracking result is the
// same as processing every frame in turn.
class BlobPipeline {
 public:
  // The frames are numbered 1, 2, 3, ... in the order the reader gives them.
  BlobPipeline(FrameReader& reader, BlobFinder finder);
  ~BlobPipeline();
  BlobPipeline(const BlobPipeline&) = delete;
  BlobPipeline& operator=(const BlobPipeline&) = delete;

  // The next frame's blobs; false at the end of the video. A failure of the blob search (a frame
  // that does not match the background) is thrown here, in frame order.
  bool next(std::vector<Blob>& blobs);

 private:
  void run();

  static constexpr size_t kAhead = 3;
  FrameReader& reader_;
  BlobFinder finder_;
  BoundedQueue<std::vector<Blob>> ready_{kAhead};
  std::thread thread_;
};

}  // namespace trailscope
