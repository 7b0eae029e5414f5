// The identity pass on small made-up runs: two animals that meet and part, told apart by how
// they look and by where they go, with the tracker's own pairing right or wrong.
#include "tracking/identity/identity_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <set>
#include <string>

namespace trailscope {
namespace {

constexpr int kFrames = 60;
// The tracker hands each track on to the other animal after this frame, when it goes wrong.
constexpr int kMiddle = 30;

// An animal on y = 100 that walks from startX towards the middle of x = 60 ... 240, and on past
// it or back to where it came from.
struct Animal {
  double startX;
  bool crosses;
  Appearance look;
  double y = 100.0;
};

double xAt(const Animal& a, int frame) {
  const double s = (frame - 1.0) / (kFrames - 1);
  if (a.crosses) return a.startX + s * (300.0 - 2.0 * a.startX);
  return a.startX + (150.0 - a.startX) * 0.95 * (1.0 - std::abs(2.0 * s - 1.0));
}

// The tracker's two tracks over two animals that meet in the middle; with `swapped` each track
// goes on as the other animal after kMiddle. Poses within 20 pixels of the other animal are
// measured in contact, without an appearance; those within `cutBelow` pixels are measured on
// their own but without an appearance, as bodies cut out of a blob they shared.
TrackList tracked(const Animal& a, const Animal& b, bool swapped, double cutBelow = 0.0) {
  TrackList tracks;
  for (int t = 0; t < 2; ++t) {
    auto track = std::make_unique<Track>(1, 0, 0, t);
    for (int frame = 1; frame <= kFrames; ++frame) {
      const bool handedOn = swapped && frame > kMiddle;
      const Animal& who = (t == 0) != handedOn ? a : b;
      const Animal& other = &who == &a ? b : a;
      const double apart = std::hypot(xAt(who, frame) - xAt(other, frame), who.y - other.y);
      const bool contact = apart < 20.0;
      track->appendPose(PoseMatrix::translation(xAt(who, frame), who.y),
                        contact ? PoseKind::kContact : PoseKind::kMeasured,
                        apart < std::max(20.0, cutBelow) ? Appearance{} : who.look);
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

// An animal of its own look that stands far from the others from frame 1 to `frames`.
std::unique_ptr<Track> standingFarAway(int id, int frames) {
  auto far = std::make_unique<Track>(1, 0, 0, id);
  for (int frame = 1; frame <= frames; ++frame) {
    far->appendPose(PoseMatrix::translation(100.0, 400.0), PoseKind::kMeasured,
                    {8.0F, 2.0F, 300.0F, 60.0F});
  }
  return far;
}

// Each output track's animal, judged by its appearance: one look per track, else -1.
std::vector<float> looksOf(const IdentityResult& result) {
  std::vector<float> looks;
  for (const auto& track : result.tracks) {
    std::set<float> seen;
    for (int k = 0; k < track->poseCount(); ++k) {
      if (track->appearance(k).hasShape()) seen.insert(track->appearance(k).length);
    }
    looks.push_back(seen.size() == 1 ? *seen.begin() : -1.0F);
  }
  return looks;
}

// Per frame, the positions of all tracks, to check that nothing was lost or made up.
std::map<int, std::multiset<std::pair<double, double>>> positions(const TrackList& tracks) {
  std::map<int, std::multiset<std::pair<double, double>>> at;
  for (const auto& t : tracks) {
    for (int k = 0; k < t->poseCount(); ++k)
      at[t->poseFrame(k)].insert({t->pose(k).tx, t->pose(k).ty});
  }
  return at;
}

struct Case {
  const char* name;
  bool swapped;    // the tracker handed each track on to the other animal
  bool lookAlike;  // the two animals look the same
  bool crossing;   // they walk on past each other (else each turns back)
  bool changed;    // the pass should pair them otherwise than the tracker
};

class IdentityPass : public ::testing::TestWithParam<Case> {};

TEST_P(IdentityPass, EachAnimalKeepsOneIdThroughTheContact) {
  const Case& c = GetParam();
  const Appearance big{10.0F, 2.5F, 400.0F, 40.0F};
  const Appearance small = c.lookAlike ? big : Appearance{8.0F, 2.0F, 300.0F, 60.0F};
  const Animal a{60.0, c.crossing, big};
  const Animal b{240.0, c.crossing, small};
  const TrackList finished;
  const TrackList active = tracked(a, b, c.swapped);
  const IdentityResult result = assignIdentities(finished, active);

  ASSERT_EQ(result.tracks.size(), 2u);
  EXPECT_EQ(result.tracks[0]->id(), 0);
  EXPECT_EQ(result.tracks[1]->id(), 1);
  EXPECT_EQ(positions(result.tracks), positions(active)) << "every pose kept, none made up";
  ASSERT_EQ(result.events.size(), 1u);
  EXPECT_EQ(result.events[0].ids, (std::vector<int>{0, 1}));
  EXPECT_LE(result.events[0].firstFrame, kMiddle);
  EXPECT_GT(result.events[0].lastFrame, kMiddle);
  EXPECT_EQ(result.events[0].changed, c.changed);
  EXPECT_EQ(result.decided, 1);
  EXPECT_EQ(result.changed, c.changed ? 1 : 0);
  if (!c.lookAlike) {
    // Each track shows one animal from its first frame to its last.
    const std::vector<float> looks = looksOf(result);
    EXPECT_EQ(std::set<float>(looks.begin(), looks.end()), (std::set<float>{8.0F, 10.0F}));
    EXPECT_GT(result.events[0].margin, 4.6) << "sure of it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityPass,
    ::testing::Values(Case{"TrackerRight", false, false, true, false},
                      Case{"TrackerSwappedTheyLookDifferent", true, false, true, true},
                      Case{"TrackerSwappedTheyTurnedBack", true, false, false, true},
                      // Nothing tells them apart but the tracker's own pairing: it stands.
                      Case{"LookAlikeTrackerRight", false, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BreakCase {
  const char* name;
  int lostFrames;   // frames between the end of the first track and the start of the second
  double jump;      // pixels the second starts off the line the animal walks
  bool joined;      // one animal: the pass joins the two tracks
};

class IdentityPassBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(IdentityPassBreak, ATrackLostAndStartedAgainNearbyIsOneAnimal) {
  // One animal walks 2 pixels a frame; the tracker loses it after frame 30 and starts a new
  // track on it later. Another animal walks far away for the whole run.
  const BreakCase& c = GetParam();
  const Appearance look{10.0F, 2.5F, 400.0F, 40.0F};
  TrackList active;
  auto first = std::make_unique<Track>(1, 0, 0, 0);
  for (int frame = 1; frame <= 30; ++frame) {
    first->appendPose(PoseMatrix::translation(60.0 + 2.0 * frame, 100.0), PoseKind::kMeasured,
                      look);
  }
  auto second = std::make_unique<Track>(31 + c.lostFrames, 0, 0, 1);
  for (int frame = 31 + c.lostFrames; frame <= 90; ++frame) {
    second->appendPose(PoseMatrix::translation(60.0 + 2.0 * frame, 100.0 + c.jump),
                       PoseKind::kMeasured, look);
  }
  active.push_back(std::move(first));
  active.push_back(std::move(second));
  active.push_back(standingFarAway(2, 90));
  // The break alone: loose ends far apart in time are joined otherwise (see below).
  IdentityOptions options;
  options.joinFrames = 0;
  const IdentityResult result = assignIdentities({}, active, options);
  ASSERT_EQ(result.tracks.size(), c.joined ? 2u : 3u);
  const Track& walker = *result.tracks[0];
  EXPECT_EQ(walker.firstFrame(), 1);
  if (c.joined) {
    EXPECT_EQ(walker.lastFrame(), 90);
    // The frames it was lost in are filled in, marked as such.
    for (int frame = 31; frame <= 30 + c.lostFrames; ++frame) {
      EXPECT_EQ(walker.poseKind(frame - 1), PoseKind::kInterpolated) << frame;
    }
  } else {
    EXPECT_EQ(walker.lastFrame(), 30);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityPassBreak,
    ::testing::Values(BreakCase{"LostForTwoFrames", 2, 0.0, true},
                      BreakCase{"FoundAgainASideStepAway", 6, 12.0, true},
                      BreakCase{"StartedFarAway", 2, 150.0, false},
                      BreakCase{"StartedLongAfter", 40, 0.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

class IdentityPassOverlap : public ::testing::TestWithParam<bool> {};

// The tracker lost an animal after frame 30 but filled its track on to frame 40 by interpolation,
// drifting away from it, while a new track saw the animal alone from frame 31: the pass makes
// them one animal, which then has two poses in frames 31 to 40. With measuredFirst it keeps the
// ones measured on the animal; otherwise the first track's, 30 pixels off by frame 40.
TEST_P(IdentityPassOverlap, OfTwoPosesInOneFrameTheMeasuredOneIsKept) {
  const bool measuredFirst = GetParam();
  const Appearance look{10.0F, 2.5F, 400.0F, 40.0F};
  const auto walk = [](int frame) { return 60.0 + 2.0 * frame; };
  TrackList active;
  auto first = std::make_unique<Track>(1, 0, 0, 0);
  for (int frame = 1; frame <= 30; ++frame) {
    first->appendPose(PoseMatrix::translation(walk(frame), 100.0), PoseKind::kMeasured, look);
  }
  for (int frame = 31; frame <= 40; ++frame) {
    first->appendPose(PoseMatrix::translation(walk(frame), 100.0 + 3.0 * (frame - 30)),
                      PoseKind::kInterpolated);
  }
  auto second = std::make_unique<Track>(31, 0, 0, 1);
  for (int frame = 31; frame <= 90; ++frame) {
    second->appendPose(PoseMatrix::translation(walk(frame), 100.0), PoseKind::kMeasured, look);
  }
  active.push_back(std::move(first));
  active.push_back(std::move(second));
  active.push_back(standingFarAway(2, 90));
  IdentityOptions options;
  options.measuredFirst = measuredFirst;
  const IdentityResult result = assignIdentities({}, active, options);
  ASSERT_EQ(result.tracks.size(), 2u) << "the walker's two tracks are one animal";
  const Track& walker = *result.tracks[0];
  ASSERT_EQ(walker.firstFrame(), 1);
  ASSERT_EQ(walker.lastFrame(), 90);
  for (int frame = 31; frame <= 40; ++frame) {
    const PoseMatrix& pose = walker.pose(frame - 1);
    EXPECT_NEAR(pose.tx, walk(frame), 1e-9) << frame;
    const double expectedY = measuredFirst ? 100.0 : 100.0 + 3.0 * (frame - 30);
    EXPECT_NEAR(pose.ty, expectedY, 1e-9) << frame;
    EXPECT_EQ(walker.poseKind(frame - 1),
              measuredFirst ? PoseKind::kMeasured : PoseKind::kInterpolated)
        << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IdentityPassOverlap, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "MeasuredFirst" : "FirstTrackFirst");
                         });

struct StrayCase {
  const char* name;
  double apart;         // pixels between the two tracks while in contact
  int breakFrames;      // IdentityOptions': 0 keeps the stray from joining a chain
  int strayTrackPoses;  // IdentityOptions'
  bool kept;            // the later track's first poses are kept
  size_t tracks;        // written
};

class IdentityPassStray : public ::testing::TestWithParam<StrayCase> {};

// Track 0 follows animal P (east along y = 100) alone to frame 20, in contact from 21 to 60, and
// alone from 61 on another animal far to the south, of another look. Track 1 starts inside the
// contact at frame 31, `apart` pixels south of track 0 and closest to it at frame 40, and leaves
// the contact as P (P's place and look). The pass makes track 1 P's continuation, whose chain
// then holds track 0's contact poses up to their hand-over where the tracks stand closest (40)
// and track 1's from 31: two poses of one chain in frames 31 to 40. Track 1's are an animal
// seen there, kept (joined to the chain that goes on from frame 41, or as a track of their own
// when they may not join and are 10 poses or more), unless they lie on track 0's animal (a
// track riding on another's until the tracker drops it).
TEST_P(IdentityPassStray, AnAnimalSeenWhereItsChainHoldsAnotherIsKept) {
  const StrayCase& c = GetParam();
  const Appearance p{10.0F, 2.5F, 400.0F, 40.0F};
  const Appearance other{8.0F, 2.0F, 300.0F, 80.0F};
  const auto x = [](int frame) { return 60.0 + 2.0 * frame; };
  TrackList active;
  auto first = std::make_unique<Track>(1, 0, 0, 0);
  for (int frame = 1; frame <= 90; ++frame) {
    const bool contact = frame > 20 && frame <= 60;
    first->appendPose(PoseMatrix::translation(x(frame), frame <= 60 ? 100.0 : 160.0),
                      contact ? PoseKind::kContact : PoseKind::kMeasured,
                      contact ? Appearance{} : (frame <= 20 ? p : other));
  }
  auto second = std::make_unique<Track>(31, 0, 0, 1);
  for (int frame = 31; frame <= 90; ++frame) {
    const bool contact = frame <= 60;
    const double south = c.apart + 0.3 * std::abs(frame - 40);
    second->appendPose(PoseMatrix::translation(x(frame), contact ? 100.0 + south : 100.0),
                       contact ? PoseKind::kContact : PoseKind::kMeasured,
                       contact ? Appearance{} : p);
  }
  active.push_back(std::move(first));
  active.push_back(std::move(second));
  IdentityOptions options;
  options.breakFrames = c.breakFrames;
  options.strayTrackPoses = c.strayTrackPoses;
  const IdentityResult result = assignIdentities({}, active, options);
  ASSERT_EQ(result.changed, 1) << "track 1 goes on as P";
  EXPECT_EQ(result.tracks.size(), c.tracks);

  const auto seen = positions(result.tracks);
  for (int frame = 31; frame <= 40; ++frame) {
    const std::pair<double, double> there{x(frame), 100.0 + c.apart + 0.3 * std::abs(frame - 40)};
    EXPECT_EQ(seen.at(frame).count(there), c.kept ? 1u : 0u) << frame;
    EXPECT_EQ(seen.at(frame).count({x(frame), 100.0}), 1u) << frame;
  }
  for (const auto& [frame, at] : positions(active)) {
    if (frame < 31 || frame > 40) {
      EXPECT_EQ(seen.at(frame), at) << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityPassStray,
    ::testing::Values(StrayCase{"JoinedBesideAnother", 12.0, 15, 60, true, 2},
                      StrayCase{"OnAnother", 2.0, 15, 60, false, 2},
                      StrayCase{"LongEnoughAlone", 12.0, 0, 10, true, 3},
                      StrayCase{"TooShortAlone", 12.0, 0, 11, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentityPassMerged, ABodyTheSizeOfTwoAnimalsIsNotAlone) {
  // Animal A walks along y = 100 for 60 frames, followed by one track. Animal B walks beside it
  // (25 pixels off) until frame 19, climbs onto it for frames 20 to 40, so that the tracker sees
  // one body of twice the area, measured alone, and loses B's track; from frame 41 B walks off
  // and a new track starts on it. A third animal far away keeps the typical area honest.
  const Appearance a{10.0F, 2.5F, 400.0F, 40.0F};
  const Appearance b{8.0F, 2.0F, 380.0F, 60.0F};
  const Appearance both{14.0F, 4.0F, 780.0F, 50.0F};
  const auto ax = [](int frame) { return 60.0 + 2.0 * frame; };
  const auto by = [](int frame) {
    return frame <= 19 ? 125.0 : frame <= 40 ? 100.0 : 100.0 + 3.0 * (frame - 40);
  };
  TrackList active;
  auto trackA = std::make_unique<Track>(1, 0, 0, 0);
  for (int frame = 1; frame <= 60; ++frame) {
    const bool carrying = frame >= 20 && frame <= 40;
    trackA->appendPose(PoseMatrix::translation(ax(frame), 100.0), PoseKind::kMeasured,
                       carrying ? both : a);
  }
  auto trackB = std::make_unique<Track>(1, 0, 0, 1);
  for (int frame = 1; frame <= 19; ++frame) {
    trackB->appendPose(PoseMatrix::translation(ax(frame), by(frame)), PoseKind::kMeasured, b);
  }
  auto trackB2 = std::make_unique<Track>(41, 0, 0, 2);
  for (int frame = 41; frame <= 60; ++frame) {
    trackB2->appendPose(PoseMatrix::translation(ax(frame), by(frame)), PoseKind::kMeasured, b);
  }
  auto far = std::make_unique<Track>(1, 0, 0, 3);
  for (int frame = 1; frame <= 60; ++frame) {
    far->appendPose(PoseMatrix::translation(100.0, 400.0), PoseKind::kMeasured, a);
  }
  active.push_back(std::move(trackA));
  active.push_back(std::move(trackB));
  active.push_back(std::move(trackB2));
  active.push_back(std::move(far));

  const IdentityResult result = assignIdentities({}, active);
  // B's two tracks are one animal: A's merged body opened a contact for them to meet in.
  ASSERT_EQ(result.tracks.size(), 3u);
  for (const auto& track : result.tracks) {
    const PoseMatrix first = track->pose(0);
    const PoseMatrix last = track->pose(track->poseCount() - 1);
    EXPECT_EQ(track->firstFrame(), 1);
    EXPECT_EQ(track->lastFrame(), 60);
    if (first.ty == 400.0) continue;  // the animal far away
    const bool isB = first.ty == by(1);
    EXPECT_DOUBLE_EQ(last.ty, isB ? by(60) : 100.0) << "track " << track->id();
  }
  // Without the limit the merged body is taken as A alone, and B stays two tracks (unless the
  // loose ends are joined afterwards).
  IdentityOptions lenient;
  lenient.mergedArea = 100.0;
  lenient.joinFrames = 0;
  EXPECT_EQ(assignIdentities({}, active, lenient).tracks.size(), 4u);
}

struct LooseEndCase {
  const char* name;
  int lostFrames;     // frames between the end of the walker's first track and its second
  double jump;        // pixels the second starts off the line the animal walks on
  float secondGrey;   // the grey of the animal the second track follows
  bool coveredGap;    // another track holds the frames between (the colony is full there)
  bool joined;
};

class IdentityPassLooseEnds : public ::testing::TestWithParam<LooseEndCase> {};

TEST_P(IdentityPassLooseEnds, AnAnimalUnseenForAWhileIsJoinedWhenNothingElseCanBeIt) {
  // One animal walks 1 pixel a frame; its track ends after frame 30 and a second track starts
  // on the line later. Two other animals stand far away all the time.
  const LooseEndCase& c = GetParam();
  const Appearance look{10.0F, 2.5F, 400.0F, 40.0F};
  TrackList active;
  auto first = std::make_unique<Track>(1, 0, 0, 0);
  for (int frame = 1; frame <= 30; ++frame) {
    first->appendPose(PoseMatrix::translation(60.0 + frame, 100.0), PoseKind::kMeasured, look);
  }
  const int restart = 31 + c.lostFrames;
  auto second = std::make_unique<Track>(restart, 0, 0, 1);
  for (int frame = restart; frame < restart + 60; ++frame) {
    second->appendPose(PoseMatrix::translation(60.0 + frame, 100.0 + c.jump), PoseKind::kMeasured,
                       {10.0F, 2.5F, 400.0F, c.secondGrey});
  }
  active.push_back(std::move(first));
  active.push_back(std::move(second));
  for (int t = 0; t < 2; ++t) {
    auto far = std::make_unique<Track>(1, 0, 0, 2 + t);
    for (int frame = 1; frame < restart + 60; ++frame) {
      far->appendPose(PoseMatrix::translation(100.0 + 200.0 * t, 400.0), PoseKind::kMeasured,
                      {8.0F, 2.0F, 300.0F, 60.0F + 10.0F * t});
    }
    active.push_back(std::move(far));
  }
  if (c.coveredGap) {
    auto between = std::make_unique<Track>(31, 0, 0, 4);
    for (int frame = 31; frame < restart; ++frame) {
      between->appendPose(PoseMatrix::translation(500.0, 100.0), PoseKind::kMeasured,
                          {8.0F, 2.0F, 300.0F, 90.0F});
    }
    active.push_back(std::move(between));
  }
  const IdentityResult result = assignIdentities({}, active);
  const size_t others = c.coveredGap ? 3u : 2u;
  ASSERT_EQ(result.tracks.size(), others + (c.joined ? 1u : 2u));
  const Track& walker = *result.tracks[0];
  EXPECT_EQ(walker.poseKind(0), PoseKind::kMeasured);
  EXPECT_EQ(walker.lastFrame(), c.joined ? restart + 59 : 30);
  if (c.joined) {
    // The frames it was not seen in are filled in, marked as such.
    for (int frame = 31; frame < restart; ++frame) {
      EXPECT_EQ(walker.poseKind(frame - 1), PoseKind::kInterpolated) << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityPassLooseEnds,
    ::testing::Values(LooseEndCase{"UnseenForFourSeconds", 120, 0.0, 40.0F, false, true},
                      LooseEndCase{"FoundFarOffItsWay", 120, 250.0, 40.0F, false, false},
                      LooseEndCase{"ADifferentAnimalStarts", 120, 0.0, 80.0F, false, false},
                      LooseEndCase{"UnseenForTooLong", 400, 0.0, 40.0F, false, false},
                      LooseEndCase{"AnotherTrackHeldTheColonyFull", 120, 0.0, 40.0F, true,
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ApartCase {
  const char* name;
  double contactGap;  // pixels between the two tracks while they touch
  bool gradual;       // the tracks close in and part a pixel and a half a frame, else at once
  double apartCost;
  double smoothStep;
  bool swapped;       // the pass pairs otherwise than the tracker did
};

class IdentityPassApart : public ::testing::TestWithParam<ApartCase> {};

TEST_P(IdentityPassApart, TheTrackerIsTrustedWhereItKeptItsTracksApart) {
  // Two animals walk side by side along x, 24 pixels apart, and 19 or 10 pixels apart (in
  // contact, sharing a blob) in frames 21 to 40, closing in at once (each track steps 7 pixels
  // aside for 10) or by a pixel and a half a frame from frame 11 and parting so to frame 50.
  // Their greys read as if the tracker had swapped them there (40 before and 40.8 after on
  // track 0, the other way round on track 1).
  const ApartCase& c = GetParam();
  const auto gap = [&](int frame) {
    if (frame > 20 && frame <= 40) return c.contactGap;
    if (!c.gradual) return 24.0;
    const double away = frame <= 20 ? 21 - frame : frame - 40;
    return std::min(24.0, c.contactGap + 1.5 * away);
  };
  TrackList active;
  for (int t = 0; t < 2; ++t) {
    auto track = std::make_unique<Track>(1, 0, 0, t);
    for (int frame = 1; frame <= 60; ++frame) {
      const bool contact = frame > 20 && frame <= 40;
      const double y = 100.0 + (t == 0 ? -0.5 : 0.5) * gap(frame);
      const float grey = ((t == 0) == (frame <= 20) ? 40.0F : 40.8F) +
                         0.5F * static_cast<float>(std::sin(frame * 1.7 + t));
      track->appendPose(PoseMatrix::translation(60.0 + frame, y),
                        contact ? PoseKind::kContact : PoseKind::kMeasured,
                        contact ? Appearance{} : Appearance{10.0F, 2.5F, 400.0F, grey});
    }
    active.push_back(std::move(track));
  }
  IdentityOptions options;
  options.apartCost = c.apartCost;
  options.smoothStep = c.smoothStep;
  const IdentityResult result = assignIdentities({}, active, options);
  ASSERT_EQ(result.decided, 1);
  EXPECT_EQ(result.changed, c.swapped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityPassApart,
    ::testing::Values(ApartCase{"KeptApartIsTrusted", 19.0, false, 20.0, 0.0, false},
                      ApartCase{"KeptApartWithoutTheRuleFollowsTheLooks", 19.0, false, 0.0, 5.0,
                                true},
                      ApartCase{"CloseTogetherAfterAJumpFollowsTheLooks", 10.0, false, 20.0, 5.0,
                                true},
                      ApartCase{"CloseTogetherWithoutAJumpIsTrusted", 10.0, true, 20.0, 5.0, false},
                      ApartCase{"WithoutTheStepRuleFollowsTheLooks", 10.0, true, 20.0, 0.0,
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentityPassPlaced, TouchingBodiesAreWrittenWhereTheyLie) {
  // Two animals side by side, 8 pixels apart for frames 11 to 20: the tracker followed their
  // shares of one blob, each 2 pixels too far out, and said where the bodies lie.
  TrackList active;
  for (int t = 0; t < 2; ++t) {
    const double side = t == 0 ? -1.0 : 1.0;
    auto track = std::make_unique<Track>(1, 0, 0, t);
    for (int frame = 1; frame <= 30; ++frame) {
      const bool touching = frame > 10 && frame <= 20;
      const double y = 100.0 + side * (touching ? 6.0 : 30.0);
      const cv::Point2f placed(0.0F, touching ? static_cast<float>(-2.0 * side) : 0.0F);
      track->appendPose(PoseMatrix::translation(10.0 * frame, y),
                        touching ? PoseKind::kContact : PoseKind::kMeasured,
                        touching ? Appearance{} : Appearance{10.0F, 2.5F, 400.0F, 40.0F + 20 * t},
                        placed);
    }
    active.push_back(std::move(track));
  }
  const IdentityResult result = assignIdentities({}, active);
  ASSERT_EQ(result.tracks.size(), 2u);
  for (const auto& track : result.tracks) {
    for (int k = 0; k < track->poseCount(); ++k) {
      const int frame = track->poseFrame(k);
      const double apart = std::abs(track->pose(k).ty - 100.0);
      EXPECT_DOUBLE_EQ(apart, frame > 10 && frame <= 20 ? 4.0 : 30.0) << "frame " << frame;
    }
  }
}

TEST(IdentityPassInput, TracksWithoutPoseKindsAreLeftToTheTracker) {
  TrackList active;
  auto track = std::make_unique<Track>(1, 0, 0, 7);
  for (int k = 0; k < 5; ++k) track->appendPose(PoseMatrix::translation(k, 0));
  active.push_back(std::move(track));
  const IdentityResult result = assignIdentities({}, active);
  EXPECT_TRUE(result.tracks.empty());
  EXPECT_TRUE(result.events.empty());
}

TEST(IdentityPassInput, AnimalsNeverApartKeepTheTrackersIdsAndAreNamed) {
  // Two tracks 5 pixels apart for their whole lives, from frame 11 to 40.
  TrackList active;
  for (int t = 0; t < 2; ++t) {
    auto track = std::make_unique<Track>(11, 0, 0, t);
    for (int k = 0; k < 30; ++k) {
      track->appendPose(PoseMatrix::translation(100 + k, 100 + 5 * t), PoseKind::kContact);
    }
    active.push_back(std::move(track));
  }
  const IdentityResult result = assignIdentities({}, active);
  ASSERT_EQ(result.tracks.size(), 2u);
  EXPECT_EQ(positions(result.tracks), positions(active));
  EXPECT_EQ(result.unresolved, (std::vector<std::pair<int, int>>{{11, 40}, {11, 40}}));
}

// A small colony: eight animals of distinct grey wander in a box and meet often; at every
// meeting the tracker hands the two tracks on to the wrong animals half the time. Poses near
// another animal carry no appearance.
struct Colony {
  static constexpr int kAnimals = 8;
  static constexpr double kTurn = 0.4;    // how much an animal turns from frame to frame
  static constexpr float kStep = 2.0F;    // grey between one animal and the next
  static constexpr double kNoise = 0.4;  // of a grey measured
  static constexpr int kLength = 900;
  TrackList tracks;
  int swaps = 0;

  explicit Colony(unsigned seed) {
    cv::RNG rng(seed);
    std::vector<cv::Point2d> at, velocity(kAnimals);
    for (int i = 0; i < kAnimals; ++i) at.emplace_back(rng.uniform(20.0, 120.0), rng.uniform(20.0, 120.0));
    std::vector<int> animalOf(kAnimals);  // per track
    for (int t = 0; t < kAnimals; ++t) {
      animalOf[t] = t;
      tracks.push_back(std::make_unique<Track>(1, 0, 0, t));
    }
    std::vector<char> wasClose(kAnimals * kAnimals, 0);
    for (int frame = 1; frame <= kLength; ++frame) {
      for (int i = 0; i < kAnimals; ++i) {
        velocity[i] += cv::Point2d(rng.gaussian(kTurn), rng.gaussian(kTurn));
        const double speed = cv::norm(velocity[i]);
        if (speed > 2.0) velocity[i] *= 2.0 / speed;
        at[i] += velocity[i];
        for (double* c : {&at[i].x, &at[i].y}) {
          if (*c < 10.0 || *c > 130.0) {
            *c = std::clamp(*c, 10.0, 130.0);
            velocity[i] = -velocity[i];
          }
        }
      }
      std::vector<double> nearest(kAnimals, 1e9);
      for (int i = 0; i < kAnimals; ++i) {
        for (int j = i + 1; j < kAnimals; ++j) {
          const double d = cv::norm(at[i] - at[j]);
          nearest[i] = std::min(nearest[i], d);
          nearest[j] = std::min(nearest[j], d);
          const bool close = d < 10.0;
          if (close && !wasClose[i * kAnimals + j] && rng.uniform(0, 2) == 1) {
            const int ti = static_cast<int>(std::find(animalOf.begin(), animalOf.end(), i) - animalOf.begin());
            const int tj = static_cast<int>(std::find(animalOf.begin(), animalOf.end(), j) - animalOf.begin());
            std::swap(animalOf[ti], animalOf[tj]);
            ++swaps;
          }
          wasClose[i * kAnimals + j] = close;
        }
      }
      for (int t = 0; t < kAnimals; ++t) {
        const int a = animalOf[t];
        Appearance look;
        if (nearest[a] >= 20.0) {
          look = Appearance{10.0F, 2.5F, 400.0F, greyOf(a) + static_cast<float>(rng.gaussian(kNoise))};
        }
        tracks[t]->appendPose(PoseMatrix::translation(at[a].x, at[a].y),
                              nearest[a] < 20.0 ? PoseKind::kContact : PoseKind::kMeasured, look);
      }
    }
  }
  static float greyOf(int animal) { return 30.0F + kStep * static_cast<float>(animal); }
  static int animalOfGrey(float grey) { return static_cast<int>(std::lround((grey - 30.0F) / kStep)); }
};

// Per output track, the share of its poses with an appearance that show its commonest animal.
std::vector<double> purity(const IdentityResult& result) {
  std::vector<double> shares;
  for (const auto& track : result.tracks) {
    std::map<int, int> seen;
    int all = 0;
    for (int k = 0; k < track->poseCount(); ++k) {
      const Appearance look = track->appearance(k);
      if (!look.hasGrey()) continue;
      ++seen[Colony::animalOfGrey(look.grey)];
      ++all;
    }
    int most = 0;
    for (const auto& [animal, count] : seen) most = std::max(most, count);
    shares.push_back(all > 0 ? static_cast<double>(most) / all : 0.0);
  }
  return shares;
}

TEST(IdentityPassColony, EachAnimalKeepsOneIdOverManyMeetings) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const Colony colony(seed);
    ASSERT_GT(colony.swaps, 20) << "seed " << seed << ": the tracker should go wrong often, not " << colony.swaps;
    const IdentityResult result = assignIdentities({}, colony.tracks);
    EXPECT_EQ(result.tracks.size(), static_cast<size_t>(Colony::kAnimals)) << "seed " << seed;
    // Every animal is in every frame: where a chain held two animals for a while, the chain
    // that lacked them takes one (else it is interpolated there, off its animal; 16 to 45
    // frames of 900 on these seeds).
    const auto written = positions(result.tracks);
    int differing = 0;
    for (const auto& [frame, at] : positions(colony.tracks)) {
      if (written.at(frame) != at) ++differing;
    }
    EXPECT_LE(differing, Colony::kLength / 100) << "seed " << seed;
    const std::vector<double> shares = purity(result);
    for (size_t t = 0; t < shares.size(); ++t) {
      EXPECT_GE(shares[t], 0.97) << "seed " << seed << " track " << t;
    }
  }
}

TEST(IdentityPassPile, AnAnimalLeavesOnlyByATrackItCanHaveBeenHandedTo) {
  // Three animals in one contact. R (track 2) touches Q (track 1) in frames 6 to 8, then stands
  // apart and leaves at frame 41 near where P came in; P (track 0) comes in at frame 10, touches
  // only Q, walks on fast and leaves far to the east at frame 31. P and R look alike, so where
  // they left is all the pass has to go on, and it points the wrong way: but R's track never met
  // P's or Q's after P came in, so P cannot have left by it.
  const Appearance alike{10.0F, 2.5F, 400.0F, 40.0F};
  const Appearance other{8.0F, 2.0F, 300.0F, 80.0F};
  const auto add = [](Track& t, double x, double y, bool contact, const Appearance& look) {
    t.appendPose(PoseMatrix::translation(x, y), contact ? PoseKind::kContact : PoseKind::kMeasured,
                 contact ? Appearance{} : look);
  };
  auto p = std::make_unique<Track>(1, 0, 0, 0);
  auto q = std::make_unique<Track>(1, 0, 0, 1);
  auto r = std::make_unique<Track>(1, 0, 0, 2);
  for (int frame = 1; frame <= 60; ++frame) {
    const double px = frame <= 10 ? 120.0 : 120.0 + 5.0 * (frame - 10);
    add(*p, px, 100.0, frame > 10 && frame <= 30, alike);
    add(*q, 150.0, 100.0, frame > 5 && frame <= 30, other);
    // R walks off to the south-west from frame 31 and stands at (110, 100) from frame 41.
    const double walked = std::clamp((frame - 30) / 11.0, 0.0, 1.0);
    const double ry = frame > 5 && frame <= 8 ? 115.0 : 140.0 - 40.0 * walked;
    add(*r, 150.0 - 40.0 * walked, ry, frame > 5 && frame <= 40, alike);
  }
  TrackList active;
  active.push_back(std::move(p));
  active.push_back(std::move(q));
  active.push_back(std::move(r));
  const IdentityResult result = assignIdentities({}, active);

  ASSERT_EQ(result.tracks.size(), 3u);
  ASSERT_EQ(result.events.size(), 1u);
  EXPECT_EQ(result.changed, 0) << "each animal leaves by its own track";
  for (size_t t = 0; t < 3; ++t) {
    const Track& in = *active[t];
    const auto same = std::find_if(result.tracks.begin(), result.tracks.end(), [&](const auto& o) {
      return o->pose(0).tx == in.pose(0).tx && o->pose(0).ty == in.pose(0).ty;
    });
    ASSERT_NE(same, result.tracks.end());
    EXPECT_EQ((*same)->pose(59).tx, in.pose(59).tx) << "track " << t;
    EXPECT_EQ((*same)->pose(59).ty, in.pose(59).ty) << "track " << t;
  }
}

// The tracker's two tracks over two look-alike animals, A on y = 97 at x = xOfA(frame) and B on
// y = 103 at x = xOfB(frame), frames 1 to `frames`: each track goes on as the other animal after
// `handOver`. Poses where `inContact(frame)` are measured in contact, without an appearance. With
// `facingApart` A faces +x and B faces -x, else both face +x.
TrackList handedOverPair(int frames, int handOver, const std::function<double(int)>& xOfA,
                         const std::function<double(int)>& xOfB,
                         const std::function<bool(int)>& inContact, bool facingApart) {
  const Appearance look{9.0F, 2.2F, 350.0F, 50.0F};
  TrackList tracks;
  for (int t = 0; t < 2; ++t) {
    auto track = std::make_unique<Track>(1, 0, 0, t);
    for (int frame = 1; frame <= frames; ++frame) {
      const bool onA = (t == 0) != (frame > handOver);
      const double facing = onA || !facingApart ? 1.0 : -1.0;
      const bool contact = inContact(frame);
      track->appendPose({facing, 0.0, onA ? xOfA(frame) : xOfB(frame), onA ? 97.0 : 103.0},
                        contact ? PoseKind::kContact : PoseKind::kMeasured,
                        contact ? Appearance{} : look);
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

// Two look-alike animals walk towards each other a pixel a frame on lines 6 pixels apart, slow
// to half that while they pass side by side (frames 31 to 70, in contact), and walk on, each
// facing the way it goes. The tracker took them for two that turned back: each track goes back
// the way it came after kTurn, facing that way. Where each left matches either story, since
// both walked slowly; only the way each faced tells them apart.
TEST(IdentityPassHeading, LookAlikeAnimalsLeaveAContactFacingTheWayTheyCameIn) {
  constexpr int kPassFrames = 100;
  constexpr int kTurn = 50;
  const auto xOfA = [](int frame) {
    if (frame <= 30) return 110.0 + (frame - 1);
    if (frame <= 70) return 140.0 + 0.5 * (frame - 31);
    return 160.0 + (frame - 71);
  };
  // Track 0 starts on animal A (from the left, facing +x), track 1 on B (mirrored).
  const auto tracked = [&] {
    return handedOverPair(
        kPassFrames, kTurn, xOfA, [&](int frame) { return 300.0 - xOfA(frame); },
        [](int frame) { return frame > 30 && frame <= 70; }, true);
  };
  const struct {
    const char* name;
    double headingCost;
    bool crossed;  // the output tracks walk on past each other
  } cases[] = {
      {"heading used", 6.0, true},
      // Nothing else tells them apart: the tracker's pairing stands.
      {"heading not used", 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdentityOptions options;
    options.headingCost = c.headingCost;
    const TrackList active = tracked();
    const IdentityResult result = assignIdentities({}, active, options);
    ASSERT_EQ(result.tracks.size(), 2u);
    for (const auto& track : result.tracks) {
      const double firstX = track->pose(0).tx;
      const double lastX = track->pose(track->poseCount() - 1).tx;
      // The animals met at x = 150: one that walked on past it ends on the other side.
      EXPECT_EQ((firstX < 150.0) != (lastX < 150.0), c.crossed)
          << "from x " << firstX << " to x " << lastX;
    }
    EXPECT_EQ(result.changed, c.crossed ? 1 : 0);
  }
}

// Two animals of their own looks far from the others, on lines 19 pixels apart, that swing to and
// fro past each other every 60 frames for 1,200 frames: 40 links the tracker kept apart, from
// which the pass learns how steady a pace is. Steady: each swings as far every time; unsteady:
// as far as 15 pixels and 45 pixels in turn, so that its pace changes threefold from one
// fragment to the next.
enum class Neighbours { kNone, kSteady, kUnsteady };

void addSwingers(TrackList& tracks, Neighbours kind) {
  if (kind == Neighbours::kNone) return;
  constexpr int kSwingFrames = 1200;
  const auto swing = [&](int frame) {
    const bool wide = kind == Neighbours::kSteady || (frame / 60) % 2 == 1;
    return (wide ? 45.0 : 15.0) * std::sin(2.0 * CV_PI * frame / 120.0);
  };
  for (int t = 0; t < 2; ++t) {
    auto track = std::make_unique<Track>(1, 0, 0, 10 + t);
    const Appearance look{9.0F, 2.2F, 350.0F, t == 0 ? 70.0F : 90.0F};
    for (int frame = 1; frame <= kSwingFrames; ++frame) {
      const double x = 300.0 + (t == 0 ? swing(frame) : -swing(frame));
      const bool contact = std::abs(2.0 * swing(frame)) < std::sqrt(20.0 * 20.0 - 19.0 * 19.0);
      track->appendPose(PoseMatrix::translation(x, t == 0 ? 300.0 : 319.0),
                        contact ? PoseKind::kContact : PoseKind::kMeasured,
                        contact ? Appearance{} : look);
    }
    tracks.push_back(std::move(track));
  }
}

// Two look-alike animals of one shade and size walk towards each other, one two pixels a frame
// and one a pixel a frame (each with a small sway), dawdle side by side (in contact) and turn
// back, each at its own pace. The tracker took them for two that walked on past each other:
// each track goes on as the other animal after kSwap. Where each left and which way it faced
// fit the tracker's story as well as the true one; only their paces tell them apart, as far as
// the recording shows paces to be steady.
TEST(IdentityPassPace, LookAlikeAnimalsAreToldApartByHowFastTheyWalk) {
  constexpr int kPaceFrames = 100;
  constexpr int kSwap = 50;
  const auto sway = [](int frame) { return 0.3 * std::sin(1.3 * frame); };
  const auto xOfFast = [&](int frame) {
    if (frame <= 30) return 70.0 + 2.0 * (frame - 1) + sway(frame);
    if (frame <= 70) return 128.0 + 0.15 * (frame - 30);
    return 134.0 - 2.0 * (frame - 70) + sway(frame);
  };
  const auto xOfSlow = [&](int frame) {
    if (frame <= 30) return 178.0 - (frame - 1) + sway(frame);
    if (frame <= 70) return 149.0 - 0.15 * (frame - 30);
    return 143.0 + (frame - 70) + sway(frame);
  };
  const auto tracked = [&] {
    return handedOverPair(
        kPaceFrames, kSwap, xOfFast, xOfSlow,
        [&](int frame) { return std::hypot(xOfFast(frame) - xOfSlow(frame), 6.0) < 20.0; }, false);
  };
  const struct {
    const char* name;
    bool pace;
    Neighbours neighbours;
    bool turnedBack;  // each output track ends on the side it started on
  } cases[] = {
      // Too few links kept apart to measure: paces drift by driftShare.
      {"pace used", true, Neighbours::kNone, true},
      // Nothing else tells them apart: the tracker's pairing stands.
      {"pace not used", false, Neighbours::kNone, false},
      {"paces steady", true, Neighbours::kSteady, true},
      // A pace that changes threefold between fragments says little: the tracker's pairing
      // stands.
      {"paces unsteady", true, Neighbours::kUnsteady, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdentityOptions options;
    options.pace = c.pace;
    TrackList active = tracked();
    addSwingers(active, c.neighbours);
    const IdentityResult result = assignIdentities({}, active, options);
    ASSERT_EQ(result.tracks.size(), active.size());
    for (const auto& track : result.tracks) {
      if (track->pose(0).ty >= 300.0) continue;  // a swinger
      const double firstX = track->pose(0).tx;
      const double lastX = track->pose(track->poseCount() - 1).tx;
      EXPECT_EQ((firstX < 139.0) == (lastX < 139.0), c.turnedBack)
          << "from x " << firstX << " to x " << lastX;
    }
    EXPECT_EQ(result.changed, c.turnedBack ? 1 : 0);
  }
}

TEST(IdentityPassInput, BadOptionsAreRefusedByName) {
  const struct {
    const char* field;
    void (*spoil)(IdentityOptions&);
  } cases[] = {
      {"contactDistance", [](IdentityOptions& o) { o.contactDistance = 0.0; }},
      {"motionSigma", [](IdentityOptions& o) { o.motionSigma = -1.0; }},
      {"motionCarry", [](IdentityOptions& o) { o.motionCarry = 1.5; }},
      {"sampleCap", [](IdentityOptions& o) { o.sampleCap = 0; }},
      {"unpairedCost", [](IdentityOptions& o) { o.unpairedCost = 0.0; }},
      {"breakFrames", [](IdentityOptions& o) { o.breakFrames = -1; }},
      {"refineRounds", [](IdentityOptions& o) { o.refineRounds = 21; }},
      {"refineSamples", [](IdentityOptions& o) { o.refineSamples = 0.5; }},
      {"mergedArea", [](IdentityOptions& o) { o.mergedArea = 1.0; }},
      {"joinFrames", [](IdentityOptions& o) { o.joinFrames = -1; }},
      {"joinCost", [](IdentityOptions& o) { o.joinCost = 0.0; }},
      {"apartCost", [](IdentityOptions& o) { o.apartCost = -1.0; }},
      {"headingCost", [](IdentityOptions& o) { o.headingCost = -1.0; }},
      {"headingFrames", [](IdentityOptions& o) { o.headingFrames = 0.0; }},
      {"standingShare", [](IdentityOptions& o) { o.standingShare = 0.0; }},
      {"strayApart", [](IdentityOptions& o) { o.strayApart = 0.0; }},
      {"smoothStep", [](IdentityOptions& o) { o.smoothStep = -1.0; }},
      {"strayTrackPoses", [](IdentityOptions& o) { o.strayTrackPoses = 0; }},
      {"turnSigma", [](IdentityOptions& o) { o.heading.turnSigma = 0.0; }},
  };
  for (const auto& c : cases) {
    IdentityOptions options;
    c.spoil(options);
    try {
      options.check();
      ADD_FAILURE() << c.field << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace trailscope
