// The watch for tracking that runs away: both the active tracks and the tracks started over the
// last kWindow frames must exceed the bound, which comes from the blobs of the first kWindow frames
// and is held between kMinBound and kMaxBound; the first step over it is kept, and only that one.
#include "tracking/runaway_watch.h"

#include <gtest/gtest.h>

#include <functional>

namespace trailscope {
namespace {

struct Step {
  size_t blobs = 0;
  size_t active = 0;
  size_t startedTotal = 0;  // since the start of the run
};

struct WatchCase {
  const char* name;
  int frames;
  std::function<Step(int frame)> step;  // frames count from 1
  std::optional<RunawayWatch::Runaway> expected;
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

// Tracks started by the end of `frame` when `count` start at each frame of `at`.
size_t startedBy(int frame, std::initializer_list<int> at, size_t count) {
  size_t total = 0;
  for (int f : at) total += f <= frame ? count : 0;
  return total;
}

RunawayWatch::Runaway runaway(int frame, size_t tracks, size_t started, size_t bound) {
  return RunawayWatch::Runaway{frame, tracks, started, bound};
}

class RunawayTable : public ::testing::TestWithParam<WatchCase> {};

TEST_P(RunawayTable, TripsAtTheFirstFrameOverTheBoundOnly) {
  const WatchCase& c = GetParam();
  RunawayWatch watch;
  for (int frame = 1; frame <= c.frames; ++frame) {
    const Step s = c.step(frame);
    watch.observe(frame, s.blobs, s.active, s.startedTotal);
  }
  ASSERT_EQ(watch.runaway().has_value(), c.expected.has_value());
  if (!c.expected) return;
  EXPECT_EQ(watch.runaway()->frame, c.expected->frame);
  EXPECT_EQ(watch.runaway()->tracks, c.expected->tracks);
  EXPECT_EQ(watch.runaway()->started, c.expected->started);
  EXPECT_EQ(watch.runaway()->bound, c.expected->bound);
}

static_assert(RunawayWatch::kWindow == 100 && RunawayWatch::kFactor == 10 &&
                  RunawayWatch::kMinBound == 100 && RunawayWatch::kMaxBound == 20000,
              "the cases below are written for these constants");

INSTANTIATE_TEST_SUITE_P(
    Cases, RunawayTable,
    ::testing::Values(
        // 3 blobs a frame make a bound of 30, held up to 100.
        WatchCase{"AtTheLeastBoundIsNot",
                  300,
                  [](int) {
                    return Step{3, 100, 100};
                  },
                  {}},
        WatchCase{"OverTheLeastBound", 300,
                  [](int) {
                    return Step{3, 101, 101};
                  },
                  runaway(1, 101, 101, 100)},
        // Many started, but retired as fast.
        WatchCase{"StartedOverAlone",
                  300,
                  [](int f) {
                    return Step{5, 50, 3 * static_cast<size_t>(f)};
                  },
                  {}},
        // Many tracks alive, but one start a frame fills a window with exactly the bound, never
        // more: not a runaway.
        WatchCase{"SteadyStartsFillTheWindow",
                  300,
                  [](int f) {
                    return Step{5, 1000, static_cast<size_t>(f)};
                  },
                  {}},
        // Frames 2 and 101 are both in the window that ends at 101 ...
        WatchCase{"TwoBurstsInOneWindow", 300,
                  [](int f) {
                    return Step{5, 1000, startedBy(f, {2, 101}, 80)};
                  },
                  runaway(101, 1000, 160, 100)},
        // ... frames 1 and 101 never are.
        WatchCase{"TwoBurstsAWindowApart",
                  300,
                  [](int f) {
                    return Step{5, 1000, startedBy(f, {1, 101}, 80)};
                  },
                  {}},
        // The most blobs by frame 40 set the bound from there on: 12 blobs, a bound of 120.
        WatchCase{"BoundIsTenTimesTheMostBlobs", 300,
                  [](int f) {
                    const size_t tracks = f < 60 ? 0 : f < 80 ? 120 : 121;
                    return Step{f == 40 ? 12u : 5u, tracks, tracks};
                  },
                  runaway(80, 121, 121, 120)},
        // Blobs at frame 100 count, blobs after it do not.
        WatchCase{"OnlyTheFirstWindowsBlobsSetTheBound", 300,
                  [](int f) {
                    const size_t blobs = f < 100 ? 5 : f == 100 ? 30 : 1000;
                    const size_t started = startedBy(f, {150}, 301);
                    return Step{blobs, started, started};
                  },
                  runaway(150, 301, 301, 300)},
        WatchCase{"BoundHeldAtTheMost", 300,
                  [](int f) {
                    const size_t tracks = f == 1 ? 20000 : 20001;
                    return Step{5000, tracks, tracks};
                  },
                  runaway(2, 20001, 20001, 20000)},
        // Kept from the first frame over the bound, through a larger runaway and back under.
        WatchCase{"SaidOnceAtTheFirstFrame", 300,
                  [](int f) {
                    if (f < 5) return Step{5, 0, 0};
                    if (f < 10) return Step{5, 200, 200};
                    if (f < 50) return Step{5, 5000, 5000};
                    return Step{5, 0, 5000};
                  },
                  runaway(5, 200, 200, 100)}),
    [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trailscope
