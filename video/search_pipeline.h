#pragma once

#include <memory>
#include <thread>

#include "tracking/method.h"
#include "video/bounded_queue.h"
#include "video/frame_reader.h"

namespace trailscope {

// The batch pipeline: while the tracker follows frame n, a thread of this class runs a method's
// search on frame n + 1, and the reader's thread decodes the frames after it. Findings come out in
// frame order, each exactly once, a few frames ahead at most; tracking them in turn gives the same
// result as processing every frame in turn. Used findings go back to the search thread, so their
// buffers are reused rather than allocated per frame.
class SearchPipeline {
 public:
  // The frames are numbered 1, 2, 3, ... in the order the reader gives them. With keepFrames,
  // each findings object carries a copy of its frame (Findings::frame), for a caller that draws.
  SearchPipeline(FrameReader& reader, std::unique_ptr<FrameSearch> search, bool keepFrames = false);
  ~SearchPipeline();
  SearchPipeline(const SearchPipeline&) = delete;
  SearchPipeline& operator=(const SearchPipeline&) = delete;

  // The next frame's findings, valid until the next call; nullptr at the end of the video. A
  // failure of the search (a frame that does not match the background) is thrown here, in frame
  // order.
  Findings* next();

 private:
  void run();

  static constexpr size_t kAhead = 3;
  FrameReader& reader_;
  std::unique_ptr<FrameSearch> search_;
  bool keepFrames_;
  BoundedQueue<std::unique_ptr<Findings>> ready_{kAhead};
  // Used findings on their way back to the search thread; every one made is in one of the two
  // queues or held by the caller.
  BoundedQueue<std::unique_ptr<Findings>> spare_{kAhead + 2};
  std::unique_ptr<Findings> current_;
  std::thread thread_;
};

}  // namespace trailscope
