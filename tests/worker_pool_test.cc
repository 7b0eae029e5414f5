// The pool that shares a step's fits: every item once, every batch complete on return, errors
// passed back to the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tracking/worker_pool.h"

namespace trailscope {
namespace {

class WorkerPoolSizes : public ::testing::TestWithParam<int> {};

TEST_P(WorkerPoolSizes, RunsEveryItemOnceInEveryBatch) {
  WorkerPool pool(GetParam());
  EXPECT_EQ(pool.workers(), GetParam());
  std::vector<std::atomic<int>> calls(64);
  std::atomic<int> otherThreads{0};
  const std::thread::id caller = std::this_thread::get_id();
  // Many batches of every size: a worker that missed a batch or took one twice would show.
  for (int round = 0; round < 200; ++round) {
    const int count = round % 65;
    for (auto& c : calls) c = 0;
    pool.run(count, [&](int i) {
      ++calls[static_cast<size_t>(i)];
      if (std::this_thread::get_id() != caller) ++otherThreads;
      // Long enough that the workers get items too.
      volatile double x = 0.0;
      for (int k = 0; k < 2000; ++k) x = x + k;
    });
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(calls[static_cast<size_t>(i)], i < count ? 1 : 0) << "item " << i << " of " << count;
    }
  }
  if (GetParam() == 0) EXPECT_EQ(otherThreads, 0);
  else EXPECT_GT(otherThreads, 0);
}

TEST_P(WorkerPoolSizes, AnErrorReachesTheCallerAfterTheBatchAndThePoolGoesOn) {
  WorkerPool pool(GetParam());
  std::atomic<int> done{0};
  EXPECT_THROW(pool.run(40,
                        [&](int i) {
                          if (i == 17) throw std::runtime_error("item 17");
                          ++done;
                        }),
               std::runtime_error);
  EXPECT_EQ(done, 39);
  done = 0;
  pool.run(10, [&](int) { ++done; });
  EXPECT_EQ(done, 10);
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkerPoolSizes, ::testing::Values(0, 1, 3));

TEST(WorkerPool, RefusesANumberOfWorkersOutOfRange) {
  EXPECT_THROW(WorkerPool(-1), std::invalid_argument);
  EXPECT_THROW(WorkerPool(17), std::invalid_argument);
}

}  // namespace
}  // namespace trailscope
