#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace trailscope {

// A first-in first-out queue between threads that holds at most `capacity` items: push waits
// while it is full, pop while it is empty. The producer ends the stream with close(), optionally
// with the error that ended it; the consumer gives up early with stop(), which releases a producer
// waiting in push.
template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends an item, waiting for room. False, with the item dropped, once the queue is stopped
  // or closed.
  bool push(T item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || closed_ || items_.size() < capacity_; });
    if (stopped_ || closed_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }

  // Takes the oldest item, waiting for one. False at the end: closed and drained, or stopped.
  // The error given to close() is thrown here once the items before it are taken.
  bool pop(T& item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || closed_ || !items_.empty(); });
    if (stopped_) return false;
    if (items_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return false;
    }
    item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return true;
  }

  // The producer's end of the stream; pop returns what is queued, then ends (or throws `error`).
  void close(std::exception_ptr error = nullptr) {
    std::lock_guard lock(mutex_);
    closed_ = true;
    error_ = error;
    changed_.notify_all();
  }

  // The consumer's end: every waiting and later push and pop returns false.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  std::exception_ptr error_;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace trailscope
