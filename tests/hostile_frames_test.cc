// Frames no real recording should give, at 720x480: all foreground, thousands of specks, pixel
// noise, and all-or-nothing frames in turn. Each step must stay correct and finish; its time is
// measured and printed, never asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

#include "draw/overlay.h"
#include "tests/test_support.h"
#include "tracking/classic/classic_stages.h"
#include "tracking/classic/blob_finder.h"
#include "tracking/tracker.h"

namespace trailscope {
namespace {

using testing::TempDir;

constexpr int kWidth = 720;
constexpr int kHeight = 480;
const cv::Scalar kBackground(100, 100, 100);
const cv::Scalar kForeground(200, 200, 200);  // a gray difference of 100, far above 30

cv::Mat emptyFrame() { return cv::Mat(kHeight, kWidth, CV_8UC3, kBackground); }
cv::Mat fullFrame() { return cv::Mat(kHeight, kWidth, CV_8UC3, kForeground); }

// Specks on the quarter-size grid: each 4x4 cell is foreground with probability 0.35, below the
// percolation threshold, so they form thousands of small components that survive the median
// filter and the reduction (finer noise would be smoothed into one blob).
cv::Mat speckFrame(int frameNumber) {
  cv::Mat frame = emptyFrame();
  cv::RNG random(1000 + frameNumber);
  for (int y = 0; y < kHeight; y += 4) {
    for (int x = 0; x < kWidth; x += 4) {
      if (random.uniform(0.0, 1.0) < 0.35) {
        const cv::Scalar colour(random.uniform(160, 256), random.uniform(160, 256),
                                random.uniform(160, 256));
        frame(cv::Rect(x, y, 4, 4)).setTo(colour);
      }
    }
  }
  return frame;
}

// Every pixel an independent random colour.
cv::Mat pixelNoiseFrame(int frameNumber) {
  cv::Mat frame(kHeight, kWidth, CV_8UC3);
  cv::RNG(2000 + frameNumber).fill(frame, cv::RNG::UNIFORM, 0, 256);
  return frame;
}

std::unique_ptr<Tracker> makeTracker(const TempDir& folder, int birthArea) {
  const cv::Mat background = emptyFrame();
  EXPECT_TRUE(cv::imwrite((folder / "bg.png").string(), background));
  EXPECT_TRUE(cv::imwrite((folder / "mask.png").string(),
                          cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(255))));
  // An 11x5 body, the size a 40-pixel ant has at quarter scale.
  EXPECT_TRUE(cv::imwrite((folder / "modelsmall.png").string(),
                          cv::Mat(5, 11, CV_8UC3, cv::Scalar(255, 255, 255))));
  TrackerOptions options;
  if (birthArea >= 0) options.birthArea = birthArea;
  return std::make_unique<Tracker>(TrackerInputs::inFolder(folder.path()), options);
}

// The stages run one by one on lists of the test's own, with a tracker's setup and options.
struct StagedRun {
  explicit StagedRun(const Tracker& tracker)
      : search(tracker.makeSearch()),
        finder(dynamic_cast<BlobFinder&>(*search)),
        modelPoints(tracker.modelPoints()),
        options(tracker.options()) {}

  std::unique_ptr<FrameSearch> search;
  BlobFinder& finder;
  PointList modelPoints;
  TrackerOptions options;
  std::vector<Blob> blobs;
  TrackList activeTracks;
  TrackList finishedTracks;
  int nextTrackId = 0;
};

// The 4-connected components of the quarter-size foreground larger than the birth area, as
// (rectangle, area), found independently of the tracker's flood fill.
std::vector<std::tuple<int, int, int, int, int>> components(const cv::Mat& small, int birthArea) {
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(small, labels, stats, centroids, 4, CV_32S);
  std::vector<std::tuple<int, int, int, int, int>> result;
  for (int i = 1; i < count; ++i) {
    const int* s = stats.ptr<int>(i);
    if (s[cv::CC_STAT_AREA] > birthArea) {
      result.emplace_back(s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP], s[cv::CC_STAT_WIDTH],
                          s[cv::CC_STAT_HEIGHT], s[cv::CC_STAT_AREA]);
    }
  }
  std::sort(result.begin(), result.end());
  return result;
}

struct Scenario {
  const char* name;
  int steps;
  int birthArea;  // -1 keeps the default
  std::function<cv::Mat(int frameNumber)> frame;
  // Checks of the blobs found in one step, before association.
  std::function<void(const StagedRun&, int frameNumber)> checkBlobs;
  // Checks of the track lists after the last step.
  std::function<void(const StagedRun&)> checkEnd;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class HostileFrames : public ::testing::TestWithParam<Scenario> {};

// Two trackers see the same frames: one is driven stage by stage and checked between the
// stages; the other runs processFrame as the programs do, and that is what is timed.
TEST_P(HostileFrames, EveryStepStaysCorrectAndFinishes) {
  const Scenario& s = GetParam();
  TempDir folder;
  StagedRun checked(*makeTracker(folder, s.birthArea));
  const auto timed = makeTracker(folder, s.birthArea);
  ASSERT_EQ(checked.finder.quarter().size(), cv::Size(kWidth / 4, kHeight / 4));

  double worst = 0.0, total = 0.0;
  for (int f = 1; f <= s.steps; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const cv::Mat frame = s.frame(f);

    checked.blobs.clear();
    checked.finder.find(frame, f, checked.blobs);
    const auto expected = components(checked.finder.quarter(), *checked.options.birthArea);
    std::vector<std::tuple<int, int, int, int, int>> found;
    for (const Blob& blob : checked.blobs) {
      found.emplace_back(blob.rect.x, blob.rect.y, blob.rect.width, blob.rect.height,
                         static_cast<int>(blob.area));
      // Its own pixels at least; pixels of earlier components inside its rectangle may join.
      EXPECT_GE(blob.points.size(), static_cast<size_t>(blob.area));
    }
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, expected);
    if (s.checkBlobs) s.checkBlobs(checked, f);

    const int before = checked.nextTrackId;
    associateTracks(checked.activeTracks, checked.blobs, checked.modelPoints, *checked.options.gate,
                    checked.options.fit);
    const auto unmatched = std::count_if(checked.blobs.begin(), checked.blobs.end(),
                                         [](const Blob& b) { return !b.matched; });
    startTracks(checked.activeTracks, checked.blobs, checked.modelPoints, f, checked.nextTrackId,
                checked.options.fit);
    retireTracks(checked.activeTracks, checked.finishedTracks, f, checked.options.retireAfter);
    checked.blobs.clear();
    cv::Mat display = frame.clone();
    drawOverlay(display, checked.activeTracks, checked.modelPoints);

    // Every unmatched blob, and only those, started a track.
    EXPECT_EQ(checked.nextTrackId - before, unmatched);
    EXPECT_EQ(cv::countNonZero(checked.finder.erased()), 0);
    EXPECT_EQ(checked.activeTracks.size() + checked.finishedTracks.size(),
              static_cast<size_t>(checked.nextTrackId));
    for (const auto& t : checked.activeTracks) {
      EXPECT_LE(std::abs(t->lastFrame() - f), 3) << "track " << t->id() << " should be retired";
      const PoseMatrix& latest = t->latestPose();
      EXPECT_TRUE(std::isfinite(latest.tx) && std::isfinite(latest.ty)) << t->id();
    }

    const auto start = std::chrono::steady_clock::now();
    timed->processFrame(frame, f);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, ms);
    total += ms;
  }

  // processFrame did exactly what the stages did.
  ASSERT_EQ(timed->nextTrackId(), checked.nextTrackId);
  for (const auto& [a, b] : {std::pair{&timed->activeTracks(), &checked.activeTracks},
                             std::pair{&timed->finishedTracks(), &checked.finishedTracks}}) {
    ASSERT_EQ(a->size(), b->size());
    for (size_t i = 0; i < a->size(); ++i) {
      EXPECT_EQ((*a)[i]->id(), (*b)[i]->id());
      EXPECT_EQ((*a)[i]->latestPose(), (*b)[i]->latestPose());
    }
  }
  if (s.checkEnd) s.checkEnd(checked);

  std::cout << "[ timing   ] " << s.name << ": worst step " << worst << " ms, mean "
            << total / s.steps << " ms over " << s.steps << " steps of " << kWidth << "x" << kHeight
            << ", " << checked.nextTrackId << " tracks created" << std::endl;
  RecordProperty("worst_step_ms", std::to_string(worst));
  RecordProperty("mean_step_ms", std::to_string(total / s.steps));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HostileFrames,
    ::testing::Values(
        Scenario{"WholeFrameDiffers", 6, -1, [](int) { return fullFrame(); },
                 [](const StagedRun& t, int) {
                   // One blob: the whole quarter-size picture, every pixel a point.
                   ASSERT_EQ(t.blobs.size(), 1u);
                   EXPECT_EQ(t.blobs[0].area, 180.0 * 120.0);
                   EXPECT_EQ(t.blobs[0].points.size(), 180u * 120u);
                   EXPECT_EQ(t.blobs[0].centre, cv::Point(90, 60));
                 },
                 [](const StagedRun& t) {
                   // Born on the first frame at the frame's centre, and kept on every step.
                   ASSERT_EQ(t.nextTrackId, 1);
                   ASSERT_EQ(t.activeTracks.size(), 1u);
                   EXPECT_EQ(t.activeTracks[0]->startX(), 360);
                   EXPECT_EQ(t.activeTracks[0]->startY(), 240);
                   EXPECT_EQ(t.activeTracks[0]->poseCount(), 6);
                 }},
        Scenario{"Specks",
                 5,
                 0,
                 speckFrame,
                 [](const StagedRun& t, int) {
                   // The fixture must give what it claims.
                   EXPECT_GT(t.blobs.size(), 1000u);
                 },
                 {}},
        Scenario{"PixelNoise", 5, 0, pixelNoiseFrame, {}, {}},
        // Odd frames empty, even frames all foreground. A track misses every other frame, and
        // misses count over its whole life: born at 2, updated at 4, 6, 8, its latest pose
        // answers frame 5, four behind frame 9, where it retires; the next is born at 10.
        Scenario{"EmptyAndFullInTurn", 24, -1,
                 [](int f) { return f % 2 == 0 ? fullFrame() : emptyFrame(); },
                 [](const StagedRun& t, int f) { EXPECT_EQ(t.blobs.size(), f % 2 == 0 ? 1u : 0u); },
                 [](const StagedRun& t) {
                   EXPECT_EQ(t.nextTrackId, 3);
                   ASSERT_EQ(t.finishedTracks.size(), 2u);
                   ASSERT_EQ(t.activeTracks.size(), 1u);
                   const std::pair<const Track*, int> born[] = {{t.finishedTracks[0].get(), 2},
                                                                {t.finishedTracks[1].get(), 10},
                                                                {t.activeTracks[0].get(), 18}};
                   for (const auto& [track, frame] : born) {
                     EXPECT_EQ(track->firstFrame(), frame) << track->id();
                     EXPECT_EQ(track->poseCount(), 4) << track->id();
                   }
                 }}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trailscope
