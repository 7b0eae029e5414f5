#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trailscope {

// A few threads that take the items of one batch of independent work between them, the calling
// thread among them. The threads sleep between batches instead of spinning, so an idle pool costs
// no CPU time.
class WorkerPool {
 public:
  // `workers` threads besides the caller; 0 to 16 (0: run does everything on the calling thread).
  explicit WorkerPool(int workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls task(i) once for every i from 0 to count - 1, on the workers and the calling thread,
  // and returns when all calls have returned. The first exception a call throws is thrown here
  // once all have ended. Not to be called from two threads at once.
  void run(int count, const std::function<void(int)>& task);

  int workers() const { return static_cast<int>(threads_.size()); }

 private:
  void work();
  // Takes items until none is left; keeps the first exception.
  void drain();

  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  int busy_ = 0;          // workers still on the current batch
  long long batch_ = 0;   // counts batches, so that a worker takes each once
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace trailscope
