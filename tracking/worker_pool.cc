/*
 * Spreads the items of a batch over sleeping threads and the caller. run publishes the batch under
 * the mutex and wakes the workers; all then take item numbers from one shared counter until it
 * reaches the count, and run returns once every worker has reported back.
 */
#include "tracking/worker_pool.h"

#include <stdexcept>
#include <string>

namespace trailscope {

WorkerPool::WorkerPool(int workers) {
  if (workers < 0 || workers > 16) {
    throw std::invalid_argument("WorkerPool: workers must be 0 to 16, not " +
                                std::to_string(workers));
  }
  threads_.reserve(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a worker about to sleep cannot miss it.
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::drain() {
  // Each thread's last fetch overshoots: 3 items on 3 threads leave next_ at 6.
  for (int i = next_++; i < count_; i = next_++) {
    try {
      (*task_)(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
  }
}

void WorkerPool::run(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  // One item is not worth waking anybody for.
  const bool share = !threads_.empty() && count > 1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    error_ = nullptr;
    if (share) {
      // Every worker counts, even one that wakes too late to get an item, so none is still reading
      // this batch when the next run resets it.
      busy_ = static_cast<int>(threads_.size());
      ++batch_;
    }
  }
  if (share) wake_.notify_all();
  drain();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return busy_ == 0; });
    task_ = nullptr;
    error = error_;
  }
  if (error) std::rethrow_exception(error);
}

void WorkerPool::work() {
  long long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing batch numbers ignores spurious wake-ups and catches a batch published before
      // this thread began to wait.
      wake_.wait(lock, [&] { return stop_ || batch_ != seen; });
      if (stop_) return;
      seen = batch_;
    }
    drain();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) finished_.notify_one();
    }
  }
}

}  // namespace trailscope
