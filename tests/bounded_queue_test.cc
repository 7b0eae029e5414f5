// The queue between the batch command's threads: order, the end of the stream, errors, stopping.
#include "video/bounded_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace trailscope {
namespace {

TEST(BoundedQueue, ItemsArriveInOrderThenTheEnd) {
  BoundedQueue<int> queue(2);
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue.push(i));
    queue.close();
  });
  std::vector<int> received;
  int item = 0;
  while (queue.pop(item)) received.push_back(item);
  producer.join();
  ASSERT_EQ(received.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(received[i], i);
  // The end stays the end.
  EXPECT_FALSE(queue.pop(item));
  EXPECT_FALSE(queue.push(1));
}

TEST(BoundedQueue, ErrorComesAfterTheItemsBeforeIt) {
  BoundedQueue<int> queue(3);
  ASSERT_TRUE(queue.push(1));
  ASSERT_TRUE(queue.push(2));
  queue.close(std::make_exception_ptr(std::runtime_error("frame 3: broken")));
  int item = 0;
  ASSERT_TRUE(queue.pop(item));
  EXPECT_EQ(item, 1);
  ASSERT_TRUE(queue.pop(item));
  EXPECT_EQ(item, 2);
  EXPECT_THROW(queue.pop(item), std::runtime_error);
}

// A consumer that gives up must not leave the producer waiting for room forever.
TEST(BoundedQueue, StopReleasesAProducerWaitingForRoom) {
  BoundedQueue<int> queue(1);
  ASSERT_TRUE(queue.push(0));
  bool pushed = true;
  std::thread producer([&] { pushed = queue.push(1); });
  queue.stop();
  producer.join();
  EXPECT_FALSE(pushed);
  int item = 0;
  EXPECT_FALSE(queue.pop(item));
}

}  // namespace
}  // namespace trailscope
