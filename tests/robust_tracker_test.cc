// The robust tracker on small drawn scenes: lifecycle, re-identification, the arena, and a
// generated recording scored against its truth.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "demo/scene_generator.h"
#include "score/observations.h"
#include "score/tracking_score.h"
#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "reports/interaction_report.h"
#include "tests/test_support.h"
#include "tracking/identity/identity_pass.h"
#include "tracking/tracker.h"
#include "tracking/robust/robust_tracker.h"

namespace trailscope {
namespace {

using testing::binary;
using testing::folderContents;
using testing::runCommand;
using testing::TempDir;

const cv::Size kFrame(240, 160);
const cv::Vec3b kFloor(200, 200, 200);

// A quarter-size template of 11 x 5 pixels, an ellipse along +x.
cv::Mat templatePicture() {
  cv::Mat picture(5, 11, CV_8UC3, cv::Scalar::all(0));
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 11; ++c) {
      const double u = (c - 5) / 5.5, v = (r - 2) / 2.5;
      if (u * u + v * v <= 1.0) picture.at<cv::Vec3b>(r, c) = cv::Vec3b(255, 255, 255);
    }
  }
  return picture;
}

const RobustTracker& robust(const Tracker& tracker) {
  return dynamic_cast<const RobustTracker&>(tracker.method());
}

// An ant pointing along +x with its centre of mass within a third of a pixel of (x, y): a large
// gaster behind, a small head in front; `scale` times the usual length and width.
void drawAnt(cv::Mat& frame, double x, double y, int grey = 40, double scale = 1.0) {
  const auto at = [&](double dx) {
    return cv::Point(static_cast<int>(x + scale * dx), static_cast<int>(y));
  };
  const auto size = [&](int a, int b) {
    return cv::Size(static_cast<int>(scale * a + 0.5), static_cast<int>(scale * b + 0.5));
  };
  cv::ellipse(frame, at(-3), size(11, 6), 0, 0, 360, cv::Scalar::all(grey), cv::FILLED);
  cv::ellipse(frame, at(11), size(5, 4), 0, 0, 360, cv::Scalar::all(grey), cv::FILLED);
}

class DrawnScene : public ::testing::Test {
 protected:
  DrawnScene()
      : background(kFrame, CV_8UC3, cv::Scalar(kFloor)),
        arena(kFrame, CV_8UC1, cv::Scalar(255)) {}

  // The robust method over the fixture's pictures as they are when it is called.
  Tracker makeTracker(const RobustOptions& robustOptions = {}) {
    EXPECT_TRUE(cv::imwrite((folder.path() / "bg.png").string(), background));
    EXPECT_TRUE(cv::imwrite((folder.path() / "mask.png").string(), arena));
    EXPECT_TRUE(cv::imwrite((folder.path() / "modelsmall.png").string(), templatePicture()));
    TrackerOptions options;
    options.method = Method::kRobust;
    options.threshold = 30;
    options.birthArea = 4;
    options.robust = robustOptions;
    return Tracker(TrackerInputs::inFolder(folder.path()), options);
  }

  // Tracks frames first..last with the ant at position(frame), or no ant when it gives x < 0.
  template <typename Where>
  void run(Tracker& tracker, int first, int last, Where position) {
    for (int f = first; f <= last; ++f) {
      cv::Mat frame = background.clone();
      const cv::Point2d p = position(f);
      if (p.x >= 0) drawAnt(frame, p.x, p.y);
      tracker.processFrame(frame, f);
    }
  }

  cv::Mat background, arena;
  TempDir folder;
};

// The pose measured at a frame: the writers read pose k of a track born at frame b as frame b + k.
const PoseMatrix& poseOfFrame(const Track& track, int frame) {
  return track.pose(frame - track.poseFrame(0));
}

TEST_F(DrawnScene, LostAfterConsecutiveMissesAndEndsAtItsLastMeasuredPose) {
  Tracker tracker = makeTracker();
  // Seen at frames 1 to 10, walking 1 px per frame; then gone for good.
  run(tracker, 1, 10, [](int f) { return cv::Point2d(60 + f, 80); });
  ASSERT_EQ(tracker.activeTracks().size(), 1u);
  run(tracker, 11, 13, [](int) { return cv::Point2d(-1, 0); });
  ASSERT_EQ(tracker.activeTracks().size(), 1u) << "three misses do not end a track";
  EXPECT_FALSE(robust(tracker).seenLast(0));
  run(tracker, 14, 14, [](int) { return cv::Point2d(-1, 0); });
  EXPECT_EQ(tracker.activeTracks().size(), 0u) << "the fourth in a row does";
  ASSERT_EQ(tracker.finishedTracks().size(), 1u);
  EXPECT_EQ(robust(tracker).waitingTracks(), 1u) << "a lost track waits to be found again";
  run(tracker, 15, 100, [](int) { return cv::Point2d(-1, 0); });
  EXPECT_EQ(robust(tracker).waitingTracks(), 1u);
  run(tracker, 101, 101, [](int) { return cv::Point2d(-1, 0); });
  EXPECT_EQ(robust(tracker).waitingTracks(), 0u) << "90 frames after its last sighting it ends";
  EXPECT_EQ(tracker.activeTracks().size(), 0u);
  ASSERT_EQ(tracker.finishedTracks().size(), 1u);
  const Track& track = *tracker.finishedTracks()[0];
  // No predicted poses after the last sighting.
  EXPECT_EQ(track.firstFrame(), 1);
  EXPECT_EQ(track.poseCount(), 10);
  EXPECT_NEAR(poseOfFrame(track, 10).tx, 70.0, 1.5);
}

TEST_F(DrawnScene, MissesCountOnlyInARow) {
  // Gone for three frames twice (six misses in all): one track throughout, no frame left out.
  Tracker tracker = makeTracker();
  run(tracker, 1, 30, [](int f) {
    return (f >= 8 && f <= 10) || (f >= 18 && f <= 20) ? cv::Point2d(-1, 0) : cv::Point2d(50 + f, 70);
  });
  ASSERT_EQ(tracker.nextTrackId(), 1);
  const Track& track = *tracker.activeTracks()[0];
  EXPECT_EQ(track.poseCount(), 30);
  // The gap holds interpolated positions between the poses around it.
  EXPECT_NEAR(poseOfFrame(track, 9).tx, 59.0, 1.5);
  EXPECT_NEAR(poseOfFrame(track, 19).tx, 69.0, 1.5);
}

struct RefindCase {
  const char* name;
  int hidden;        // frames without the ant
  double jump;       // pixels it moved beyond its walk while hidden
  bool sameTrack;
};

class Refinding : public DrawnScene, public ::testing::WithParamInterface<RefindCase> {};

TEST_P(Refinding, ALostTrackIsFoundAgainNearWhereItWasLost) {
  const RefindCase& c = GetParam();
  Tracker tracker = makeTracker();
  const int back = 11 + c.hidden;
  run(tracker, 1, back + 9, [&](int f) {
    if (f > 10 && f < back) return cv::Point2d(-1, 0);
    return cv::Point2d(40 + 2 * f + (f >= back ? c.jump : 0.0), 60);
  });
  if (c.sameTrack) {
    EXPECT_EQ(tracker.nextTrackId(), 1);
    const Track& track = *tracker.activeTracks()[0];
    EXPECT_EQ(track.poseCount(), back + 9);
    EXPECT_TRUE(robust(tracker).seenLast(0));
  } else {
    EXPECT_EQ(tracker.nextTrackId(), 2);
    // The first ends at its last sighting, frame 10.
    ASSERT_EQ(tracker.finishedTracks().size(), 1u);
    EXPECT_EQ(tracker.finishedTracks()[0]->poseCount(), 10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refinding,
    ::testing::Values(RefindCase{"BriefOcclusion", 6, 0.0, true},
                      RefindCase{"LongerOcclusionWithinTheRadius", 30, 20.0, true},
                      RefindCase{"TooFarAway", 6, 90.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PileCase {
  const char* name;
  double cover;        // RobustOptions::duplicateCover
  double spread;       // rows between the middle ant and each other one, in the pile
  size_t trackedThere; // tracks still followed at the pile's end
};

class Piles : public DrawnScene, public ::testing::WithParamInterface<PileCase> {};

// Three ants walk apart, then as one blob for 40 frames (longer than duplicateFrames), then
// apart again. Stacked 7 rows apart they overlap so much that the blob's area is 2.4 ants':
// by its area alone it holds two animals, but it covers 0.8 of the three tracks' areas alone,
// so none is surplus and each keeps its ant. Lying on one spot they cover a third of their
// areas, and the tracks beyond one are dropped.
TEST_P(Piles, TracksInAPileAreKeptWhileTracksOnOneAnimalAreDropped) {
  const PileCase& c = GetParam();
  RobustOptions options;
  options.duplicateCover = c.cover;
  Tracker tracker = makeTracker(options);
  const double lanes[3] = {-1.0, 0.0, 1.0};
  // How far the lanes lie from the middle one: 40 rows apart, closing in over frames 21 to 30,
  // `spread` from 31 to 70, opening again over 71 to 80.
  const auto apart = [&](int f) {
    if (f <= 20 || f > 80) return 40.0;
    if (f <= 30) return 40.0 + (c.spread - 40.0) * (f - 20) / 10.0;
    if (f <= 70) return c.spread;
    return c.spread + (40.0 - c.spread) * (f - 70) / 10.0;
  };
  const auto draw = [&](int first, int last) {
    for (int f = first; f <= last; ++f) {
      cv::Mat frame = background.clone();
      for (double lane : lanes) drawAnt(frame, 60 + f, 80 + lane * apart(f));
      tracker.processFrame(frame, f);
    }
  };
  draw(1, 70);
  ASSERT_GT(robust(tracker).singleArea(), 0.0);
  EXPECT_EQ(tracker.activeTracks().size(), c.trackedThere);
  draw(71, 100);
  // Apart again, every ant has a track, the dropped ones found again.
  ASSERT_EQ(tracker.activeTracks().size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(robust(tracker).seenLast(i));
  if (c.trackedThere == 3) {
    EXPECT_EQ(tracker.nextTrackId(), 3) << "no track was lost or started";
    EXPECT_EQ(robust(tracker).waitingTracks(), 0u);
    // Each track still follows the ant it started on: the lanes keep their order.
    for (const auto& track : tracker.activeTracks()) {
      const double start = track->pose(0).ty, end = track->latestPose().ty;
      EXPECT_NEAR(end, start, 3.0) << "track " << track->id();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Piles,
    ::testing::Values(PileCase{"PileKept", kRobustDuplicateCover, 7.0, 3},
                      PileCase{"PileDroppedByTheAreaAlone", 1e9, 7.0, 2},
                      PileCase{"OneSpotDropped", kRobustDuplicateCover, 0.0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A big ant (1.2 times as long and wide: 1.4 times the usual area) walks with two of the usual
// size; one of those walks under it and stays hidden there for 40 frames. By its area alone the
// big ant's blob could hold two animals, but it is one animal of its own size: the hidden ant's
// track, riding on it, is dropped.
TEST_F(DrawnScene, ATrackRidingOnABigAnimalIsDropped) {
  Tracker tracker = makeTracker();
  const auto hiddenY = [](int f) {
    if (f <= 20) return 120.0;
    if (f <= 30) return 120.0 - 8.0 * (f - 20);
    return 40.0;
  };
  for (int f = 1; f <= 70; ++f) {
    cv::Mat frame = background.clone();
    drawAnt(frame, 60 + f, 80);
    drawAnt(frame, 60 + f, hiddenY(f));
    drawAnt(frame, 60 + f, 40, 40, 1.2);  // drawn last: over the hidden one
    tracker.processFrame(frame, f);
  }
  ASSERT_GT(robust(tracker).singleArea(), 0.0);
  EXPECT_EQ(tracker.activeTracks().size(), 2u) << "one track per animal in sight";
}

struct CrowdCase {
  const char* name;
  int crowdFrames;
  size_t tracksOnThePair;  // while the two still touch
};

class Crowds : public DrawnScene, public ::testing::WithParamInterface<CrowdCase> {};

// Two ants come into view lying one over the other (one animal's area: one track), then the
// lower one slides out to lie beside the other, still touching it, and both stand there. Two
// lone ants walk far away. The pair is one blob of more than one animal's area and a half: it
// holds an animal no track follows, and takes a second track, on the ant the first does not
// follow.
TEST_P(Crowds, AnAnimalNoTrackFollowsInABlobTakesATrack) {
  const CrowdCase& c = GetParam();
  RobustOptions options;
  options.crowdFrames = c.crowdFrames;
  Tracker tracker = makeTracker(options);
  // The lower ant slides down a pixel a frame from frame 6 to 9 pixels below the upper one (the
  // ants are 12 high): they still overlap.
  const auto lowerY = [](int f) { return 80.0 + std::clamp(f - 5.0, 0.0, 9.0); };
  for (int f = 1; f <= 50; ++f) {
    cv::Mat frame = background.clone();
    drawAnt(frame, 40 + f, 20);
    drawAnt(frame, 40 + f, 140);
    drawAnt(frame, 120, 80);
    drawAnt(frame, 120, lowerY(f));
    tracker.processFrame(frame, f);
  }
  ASSERT_GT(robust(tracker).singleArea(), 0.0);
  size_t onUpper = 0, onLower = 0, onThePair = 0;
  for (const auto& track : tracker.activeTracks()) {
    const PoseMatrix& at = track->latestPose();
    if (std::abs(at.tx - 120.0) > 20.0) continue;
    ++onThePair;
    if (std::hypot(at.tx - 120.0, at.ty - 80.0) < 3.0) ++onUpper;
    if (std::hypot(at.tx - 120.0, at.ty - lowerY(50)) < 3.0) ++onLower;
  }
  EXPECT_EQ(onThePair, c.tracksOnThePair);
  if (c.tracksOnThePair == 2) {
    EXPECT_EQ(onUpper, 1u);
    EXPECT_EQ(onLower, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Crowds,
    ::testing::Values(CrowdCase{"FollowedWhileTheyTouch", kRobustCrowdFrames, 2},
                      CrowdCase{"NotWithoutCrowds", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawnScene, EachBodyKeepsItsOwnGreyOnAnyFloorAndWhenCutFromAGroup) {
  // The floor darkens from right to left; a dark ant follows a paler one, catches it up (head
  // to tail, their blob is cut in two), then falls back.
  for (int x = 0; x < kFrame.width; ++x) {
    background.col(x).setTo(cv::Scalar::all(140 + 90 * x / (kFrame.width - 1)));
  }
  Tracker tracker = makeTracker();
  const int greys[2] = {40, 95};
  for (int f = 1; f <= 60; ++f) {
    cv::Mat frame = background.clone();
    const double x = 20 + 2.0 * f;
    const double behind = 33.0 + std::clamp(std::abs(f - 30.0) - 10.0, 0.0, 7.0);
    drawAnt(frame, x, 60, greys[0]);
    drawAnt(frame, x + behind, 60, greys[1]);
    tracker.processFrame(frame, f);
  }
  ASSERT_EQ(tracker.activeTracks().size(), 2u);
  for (const auto& track : tracker.activeTracks()) {
    const int grey = track->pose(0).tx < 45 ? greys[0] : greys[1];
    int alone = 0, cut = 0;
    for (int k = 0; k < track->poseCount(); ++k) {
      const Appearance look = track->appearance(k);
      if (!look.hasGrey()) continue;
      (look.hasShape() ? alone : cut) += 1;
      EXPECT_NEAR(look.grey, grey, 2.0) << "track " << track->id() << " pose " << k
                                        << (look.hasShape() ? " alone" : " cut from a group");
    }
    EXPECT_GT(alone, 30) << "track " << track->id();
    EXPECT_GT(cut, 10) << "track " << track->id();
  }
}

TEST_F(DrawnScene, NothingOutsideTheArenaIsFollowed) {
  arena(cv::Rect(0, 0, 120, 160)).setTo(0);
  Tracker tracker = makeTracker();
  // One ant in the left half (outside), one in the right half (inside).
  for (int f = 1; f <= 12; ++f) {
    cv::Mat frame = background.clone();
    drawAnt(frame, 50 + f, 80);
    drawAnt(frame, 170 + f, 80);
    tracker.processFrame(frame, f);
  }
  ASSERT_EQ(tracker.nextTrackId(), 1);
  EXPECT_NEAR(poseOfFrame(*tracker.activeTracks()[0], 12).tx, 182.0, 1.5);
}

TEST_F(DrawnScene, PositionKeepsItsFractionAndHeadingPointsToTheHead) {
  Tracker tracker = makeTracker();
  run(tracker, 1, 3, [](int) { return cv::Point2d(100, 80); });
  const PoseMatrix& pose = poseOfFrame(*tracker.activeTracks()[0], 3);
  // The drawn body's centre of mass is between whole pixels; the pose keeps it.
  EXPECT_NE(pose.tx, std::floor(pose.tx));
  EXPECT_NEAR(pose.c, 1.0, 0.01) << "heading along +x, toward the head";
}

// One generated recording (8 ants, 120 frames) shared by the tests below.
class GeneratedScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scene_ = new TempDir;
    SceneOptions options;
    options.ants = 8;
    options.frames = 120;
    options.seed = 5;
    generateScene(scene_->path(), options);
  }
  static void TearDownTestSuite() {
    delete scene_;
    scene_ = nullptr;
  }
  static testing::CommandResult trackRobust(const std::filesystem::path& out) {
    return runCommand(binary("cli/trailscope-track").string(),
                      {"--dir", scene_->path().string(), "--out", out.string(), "--method",
                       "robust", "--quiet"});
  }
  static TempDir* scene_;
};

TempDir* GeneratedScene::scene_ = nullptr;

TEST_F(GeneratedScene, TheAntsAreFollowedWithFewErrors) {
  TempDir out;
  const auto result = trackRobust(out.path());
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const TrackingScore s = scoreTracking(readObservationsCsv(*scene_ / "truth.csv"),
                                        readTrackerOutput(out.path()), 20.0);
  // Measured when written: MOTA 1.000, IDF1 1.000, MOTP 1.6 px, 8 tracks; the floors leave room
  // for changes of the method.
  EXPECT_GT(s.mota, 0.8);
  EXPECT_GT(s.idf1, 0.7);
  EXPECT_LT(s.motp, 4.0);
  EXPECT_LE(s.trackIds, 12);
}

TEST_F(GeneratedScene, TheBatchPipelineWritesWhatOneThreadWrites) {
  TempDir piped, single;
  ASSERT_EQ(trackRobust(piped.path()).exitCode, 0);

  TrackerOptions options;
  options.method = Method::kRobust;
  Tracker tracker(TrackerInputs::inFolder(scene_->path()), options);
  cv::VideoCapture video((*scene_ / "ants-colony2.avi").string(), cv::CAP_FFMPEG);
  cv::Mat frame;
  int number = 0;
  while (video.read(frame)) tracker.processFrame(frame, ++number);
  ASSERT_EQ(number, 120);
  // The batch command's identity pass after the last frame, as there.
  const IdentityResult identities =
      assignIdentities(tracker.finishedTracks(), tracker.activeTracks());
  ASSERT_FALSE(identities.tracks.empty());
  const ExportedTracks exported =
      exportedTracks(identities.tracks, {}, kDefaultMinimumExportPoses);
  writeBtf(exported, single.path());
  writeInteractionReport(exported, single.path());
  // The batch command writes more files than these; the comparison is over these.
  const auto expected = folderContents(single.path());
  auto written = folderContents(piped.path());
  std::erase_if(written, [&](const auto& file) { return !expected.contains(file.first); });
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace trailscope
