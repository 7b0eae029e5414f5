// The batch pipeline against the plain step: a method's search on another thread, a few frames
// ahead, then its track step, must give exactly what processFrame gives frame by frame.
#include "video/search_pipeline.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "common/error.h"
#include "demo/scene_generator.h"
#include "tests/test_support.h"
#include "tracking/tracker.h"
#include "video/frame_reader.h"

namespace trailscope {
namespace {

using testing::TempDir;

// One small recording shared by every case: 12 ants that meet now and then, 80 frames.
class SearchPipelineTest : public ::testing::TestWithParam<Method> {
 protected:
  static void SetUpTestSuite() {
    scene_ = new TempDir;
    SceneOptions options;
    options.ants = 12;
    options.frames = 80;
    options.seed = 11;
    options.width = 320;
    options.height = 240;
    generateScene(scene_->path(), options);
  }
  static void TearDownTestSuite() {
    delete scene_;
    scene_ = nullptr;
  }

  static std::filesystem::path video() { return scene_->path() / "ants-colony2.avi"; }
  static Tracker makeTracker() {
    TrackerOptions options;
    options.method = GetParam();
    return Tracker(TrackerInputs::inFolder(scene_->path()), options);
  }

  static TempDir* scene_;
};

TempDir* SearchPipelineTest::scene_ = nullptr;

// Every pose of every track, and how it came about, equal to the last bit.
void expectSameTracks(const TrackList& a, const TrackList& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const Track& x = *a[i];
    const Track& y = *b[i];
    ASSERT_EQ(x.id(), y.id());
    ASSERT_EQ(x.firstFrame(), y.firstFrame());
    ASSERT_EQ(x.poseCount(), y.poseCount()) << "track " << x.id();
    for (int k = 0; k < x.poseCount(); ++k) {
      EXPECT_EQ(x.pose(k), y.pose(k)) << "track " << x.id() << " pose " << k;
      EXPECT_EQ(x.poseKind(k), y.poseKind(k)) << "track " << x.id() << " pose " << k;
    }
  }
}

TEST_P(SearchPipelineTest, GivesWhatProcessFrameGives) {
  Tracker stepped = makeTracker();
  {
    FrameReader reader(video(), -1);
    int number = 0;
    while (const cv::Mat* frame = reader.next()) stepped.processFrame(*frame, ++number);
    ASSERT_EQ(number, 80);
  }

  Tracker piped = makeTracker();
  FrameReader reader(video(), -1);
  FrameReader again(video(), -1);
  SearchPipeline pipeline(reader, piped.makeSearch(), /*keepFrames=*/true);
  int number = 0;
  while (Findings* findings = pipeline.next()) {
    // The frame handed back with its findings is the frame they were found in.
    const cv::Mat* frame = again.next();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(cv::norm(findings->frame, *frame, cv::NORM_INF), 0.0) << "frame " << number + 1;
    piped.trackFindings(*findings, ++number);
  }
  EXPECT_EQ(number, 80);
  EXPECT_EQ(piped.nextTrackId(), stepped.nextTrackId());
  expectSameTracks(piped.activeTracks(), stepped.activeTracks());
  expectSameTracks(piped.finishedTracks(), stepped.finishedTracks());
  // The scene holds animals: the comparison is over real tracks.
  EXPECT_GE(stepped.nextTrackId(), 12);
}

TEST_P(SearchPipelineTest, AFrameThatDoesNotFitIsThrownInFrameOrder) {
  // A search over a setup of another size refuses every frame; the error comes out of next().
  TempDir folder;
  SceneOptions options;
  options.ants = 1;
  options.frames = 2;
  options.width = 160;
  options.height = 120;
  generateScene(folder.path(), options);
  TrackerOptions trackerOptions;
  trackerOptions.method = GetParam();
  Tracker small(TrackerInputs::inFolder(folder.path()), trackerOptions);
  FrameReader reader(video(), -1);
  SearchPipeline pipeline(reader, small.makeSearch());
  try {
    pipeline.next();
    FAIL() << "a frame of another size was searched";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("frame 1: 320x240"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, SearchPipelineTest,
                         ::testing::Values(Method::kClassic, Method::kRobust),
                         [](const auto& info) {
                           return info.param == Method::kRobust ? "Robust" : "Classic";
                         });

}  // namespace
}  // namespace trailscope
