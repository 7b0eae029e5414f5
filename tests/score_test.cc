// The scorer on small hand-made tables, its readers, and the command.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <tuple>

#include "common/error.h"
#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "reports/interaction_report.h"
#include "score/meetings.h"
#include "score/observations.h"
#include "score/tracking_score.h"
#include "tests/test_support.h"
#include "track/track.h"

namespace trailscope {
namespace {

using testing::binary;
using testing::runCommand;
using testing::TempDir;
using testing::writeFile;

// Two ants walking apart along x, 6 frames: ant 1 at y = 100, ant 2 at y = 300.
Observations twoAnts() {
  Observations truth;
  // Ant 1 goes from x = 102 to 112 and ant 2 from x = 298 to 288, 200 px apart in y. With the
  // gates used here, 10 and 20 px, a track that follows one ant can't be matched to the other, so
  // the counts in scoreCases() depend on the ids alone.
  for (int f = 1; f <= 6; ++f) {
    truth.push_back({f, 1, 100.0 + 2 * f, 100.0, 0.0, true});
    truth.push_back({f, 2, 300.0 - 2 * f, 300.0, 180.0, true});
  }
  return truth;
}

// A track at the truth row offset by (dx, dy), with an id of its own.
Observation follow(const Observation& t, int id, double dx = 1.0, double dy = 0.0) {
  // The default offset of 1 px keeps a following track well inside the gates while its position
  // still differs from the truth. The heading is copied, so these tracks add no heading error.
  return {t.frame, id, t.x + dx, t.y + dy, t.heading, true};
}

// One table of tracked rows scored against twoAnts(), with the expected counts. The truth has 12
// rows, so mota is 1 - (falsePositives + misses + switches) / 12. idf1 is 2 * (rows on the mapped
// track) / (truth rows + tracked rows).
struct ScoreCase {
  const char* name;
  Observations tracked;
  double gate;
  long long falsePositives, misses, switches;
  double mota, idf1;
};

std::vector<ScoreCase> scoreCases() {
  const Observations truth = twoAnts();
  std::vector<ScoreCase> cases;

  Observations perfect;
  // Tracks 11 and 12 follow ants 1 and 2. The ids differ from the truth ids on purpose: a perfect
  // score must come from the positions and from keeping the same id, not from equal id numbers.
  for (const Observation& t : truth) perfect.push_back(follow(t, t.id + 10));
  cases.push_back({"Perfect", perfect, 20.0, 0, 0, 0, 1.0, 1.0});

  // Ant 1 is followed by track 11 up to frame 3 and by track 12 from frame 4.
  Observations handedOver;
  for (const Observation& t : truth) {
    handedOver.push_back(follow(t, t.id == 2 ? 20 : (t.frame <= 3 ? 11 : 12)));
  }
  // The mapping can give ant 1 only one of its two tracks, worth 3 frames, while ant 2 keeps all
  // 6. That makes 9 rows right, and 2 * 9 / (12 + 12) = 0.75. The switch is the only MOTA error,
  // so 1 of 12 is lost.
  cases.push_back({"IdChangeIsOneSwitch", handedOver, 20.0, 0, 0, 1, 1.0 - 1.0 / 12, 0.75});

  // Both tracks trade animals at frame 4: each ant changes track once.
  Observations traded;
  for (const Observation& t : truth) {
    const bool late = t.frame >= 4;
    // The comparison with late swaps the ids from frame 4. Ant 1 has track 11 on frames 1-3 and 12
    // on 4-6; ant 2 has 12 first and then 11. For example, ant 2 at frame 5 gives (false != true),
    // so track 11.
    traded.push_back(follow(t, (t.id == 1) != late ? 11 : 12));
  }
  // Whichever way the two tracks are mapped, each ant has the right one for 3 frames: 6 rows
  // right, and 2 * 6 / 24 = 0.5.
  cases.push_back({"TradedIdsAreTwoSwitches", traded, 20.0, 0, 0, 2, 1.0 - 2.0 / 12, 0.5});

  Observations oneMissing;
  for (const Observation& t : truth) {
    if (t.id == 1) oneMissing.push_back(follow(t, 5));
  }
  // Ant 2's 6 rows are misses, so MOTA is 1 - 6 / 12. Only 6 tracked rows exist, which makes the
  // IDF1 denominator 12 + 6 = 18.
  cases.push_back({"MissingTrack", oneMissing, 20.0, 0, 6, 0, 0.5, 2.0 * 6 / 18});

  Observations extra = perfect;
  // Track 99 stands still at (500, 50), far more than 20 px from both ants, so its 6 rows are
  // false positives. They raise the tracked rows to 18, hence the 30 in the expected IDF1 of 0.8.
  for (int f = 1; f <= 6; ++f) extra.push_back({f, 99, 500.0, 50.0, 0.0, true});
  cases.push_back({"FalseTrack", extra, 20.0, 6, 0, 0, 0.5, 2.0 * 12 / 30});

  // 15 px off: inside a 20 px gate, outside a 10 px one (then a miss and a false positive each).
  Observations offset;
  for (const Observation& t : truth) offset.push_back(follow(t, t.id, 9.0, 12.0));
  cases.push_back({"InsideTheGate", offset, 20.0, 0, 0, 0, 1.0, 1.0});
  // The same rows as in the case above, with only the gate changed. A row outside the gate costs
  // twice, as a miss and as a false positive, so MOTA is 1 - 24 / 12 = -1: it is not held at zero.
  cases.push_back({"OutsideTheGate", offset, 10.0, 12, 12, 0, -1.0, 0.0});
  return cases;
}

class ScoreTable : public ::testing::TestWithParam<ScoreCase> {};

// The truth is built anew by twoAnts(), the same function the cases derive their tracks from, so a
// change there moves both sides. The fixed 6 frames and 12 truth rows below have to change with
// it.
TEST_P(ScoreTable, CountsAsCLEARMOTAndIDF1Define) {
  const ScoreCase& c = GetParam();
  const TrackingScore s = scoreTracking(twoAnts(), c.tracked, c.gate);
  EXPECT_EQ(s.frames, 6);
  EXPECT_EQ(s.truthCount, 12);
  EXPECT_EQ(s.falsePositives, c.falsePositives);
  EXPECT_EQ(s.misses, c.misses);
  EXPECT_EQ(s.idSwitches, c.switches);
  // The expected value is written as a fraction such as 1.0 - 1.0 / 12, which may round
  // differently from the scorer's own order of operations, so the comparison allows a tiny
  // difference.
  EXPECT_NEAR(s.mota, c.mota, 1e-12);
  EXPECT_NEAR(s.idf1, c.idf1, 1e-12);
}

// The name of a case becomes part of the test's name. GoogleTest accepts only letters and digits
// there and needs the names within one suite to differ, so a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, ScoreTable, ::testing::ValuesIn(scoreCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Score, PositionAndHeadingErrors) {
  const Observations truth = {{1, 1, 0.0, 0.0, 350.0, true},
                              {1, 2, 100.0, 0.0, 0.0, true},
                              {1, 3, 200.0, 0.0, 90.0, true}};
  // 3-4-5 px off; heading 350 against 10 is 20 degrees; 0 against 180 is a flip, 180 (not 0);
  // 90 against -90 is 180 as well.
  const Observations tracked = {{1, 7, 3.0, 4.0, 10.0, true},
                                {1, 8, 100.0, 5.0, 180.0, true},
                                {1, 9, 205.0, 0.0, -90.0, true}};
  // The three position errors are 5 px by different routes, (3, 4), (0, 5) and (5, 0), so their
  // mean is 5 as well. The ants are 100 px apart, which leaves one possible partner per ant inside
  // the gate.
  const TrackingScore s = scoreTracking(truth, tracked, 20.0);
  EXPECT_NEAR(s.motp, 5.0, 1e-12);
  EXPECT_EQ(s.headingPairs, 3);
  EXPECT_NEAR(s.headingMean, (20.0 + 180.0 + 180.0) / 3, 1e-9);
  // The sorted errors are 20, 180, 180, so the median is 180 while the mean is about 126.7. The
  // two checks together tell the measures apart.
  EXPECT_NEAR(s.headingMedian, 180.0, 1e-9);
}

TEST(Score, TheLeastTotalDistanceWinsOverTheNearestFirst) {
  // Track 7 is nearest to ant 1, but taking it leaves ant 2 without a track in the gate.
  const Observations truth = {{1, 1, 0.0, 0.0, 0.0, false}, {1, 2, 15.0, 0.0, 0.0, false}};
  // Ant 1 is 6 px from track 7 and 8 px from track 8; ant 2 is 9 px from track 7 and 23 px from
  // track 8, outside the 10 px gate. Only 1 with 8 and 2 with 7 gives two matches.
  const Observations tracked = {{1, 7, 6.0, 0.0, 0.0, false}, {1, 8, -8.0, 0.0, 0.0, false}};
  const TrackingScore s = scoreTracking(truth, tracked, 10.0);
  // The two matches add up to 17 px, more than the 6 px of the single nearest pair. The number of
  // matches therefore has to count before the total distance.
  EXPECT_EQ(s.matches, 2);
  EXPECT_NEAR(s.motp, (8.0 + 9.0) / 2, 1e-12);
  // Neither side has a heading here, so the zeros in the heading column must not be taken as three
  // agreeing angles: no pair is counted.
  EXPECT_EQ(s.headingPairs, 0);
}

TEST(Score, OnlyFramesOfTheTruthAreScored) {
  const Observations truth = {{2, 1, 0.0, 0.0, 0.0, false}};
  // Track 7 has a row in frame 1 and track 8 one in frame 3, but the truth has only frame 2. Those
  // two rows are neither false positives nor do they bring in an id, so track 8 doesn't show up in
  // trackIds.
  const Observations tracked = {{1, 7, 50.0, 0.0, 0.0, false}, {2, 7, 1.0, 0.0, 0.0, false},
                                {3, 8, 90.0, 0.0, 0.0, false}};
  const TrackingScore s = scoreTracking(truth, tracked, 20.0);
  EXPECT_EQ(s.frames, 1);
  EXPECT_EQ(s.falsePositives, 0);
  EXPECT_EQ(s.trackIds, 1);
  EXPECT_DOUBLE_EQ(s.mota, 1.0);
}

TEST(Score, TheIdf1MappingNamesTheTruthIdOfEachMappedTrack) {
  // Ant 1: track 11 on frames 1-4, track 12 on 5-6 (fewer frames: left unmapped). Ant 2: track 20.
  Observations tracked;
  for (const Observation& t : twoAnts()) {
    tracked.push_back(follow(t, t.id == 2 ? 20 : (t.frame <= 4 ? 11 : 12)));
  }
  const TrackingScore s = scoreTracking(twoAnts(), tracked, 20.0);
  // Track 12 is absent from the map because a truth id is mapped to one track at most, and track
  // 11 covers more of ant 1's frames, 4 against 2. scoreMeetings() takes this map to turn the
  // track ids of report rows into truth ids.
  EXPECT_EQ(s.truthIdOfTrack, (std::map<int, int>{{11, 1}, {20, 2}}));
}

// ---------------------------------------------------------------------------------------------
// Positions in contact and head/tail flips

// An animal or a track at a place, without a heading.
Observation at(int frame, int id, double x, double y) { return {frame, id, x, y, 0.0, false}; }

// The first two counts are of matched animals, split by whether the animal is in contact in the
// truth. truthPairs counts pairs of animals in contact where both have a track, and the means are
// over those pairs. errorMean is tracked minus true distance, so it is negative when the tracks
// are too close. Values with nothing to measure are 0.
struct ContactExpected {
  long long contactPairs, alonePairs;
  double contactMedian, aloneMedian;
  long long truthPairs;
  double truthMean, trackedMean, errorMean;
};

// Thousands of ids on each side: the IDF1 mapping and each frame's pairs take only the pairs
// that meet, so this neither runs out of memory nor takes long.
struct ManyIdsCase {
  const char* name;
  int framesUsed;   // the ids spread over this many frames
  bool tracksMeet;  // each track on its own animal, or 10,000 px away from all
};

class ManyIds : public ::testing::TestWithParam<ManyIdsCase> {};

TEST_P(ManyIds, AreScoredWithoutATableOfAllPairs) {
  constexpr int kIds = 6000;
  Observations truth, tracked;
  for (int id = 1; id <= kIds; ++id) {
    // With 600 frames the ids fall 10 to a frame, in frames 1 to 600. With framesUsed = 1 the
    // remainder is 0 for all ids, so all 6000 share frame 1. A table of all pairs would need 6000
    // * 6000 = 36 million entries.
    const int frame = id % GetParam().framesUsed + 1;
    // The animals are 50 px apart, more than the 20 px gate. A track 1 px to the right of its own
    // animal is 49 px from the next, so it can be matched to its own only.
    const double x = 50.0 * id;
    truth.push_back({frame, id, x, 10.0, 0.0, false});
    tracked.push_back(
        {frame, id + kIds, x + 1.0, GetParam().tracksMeet ? 10.0 : 10'010.0, 0.0, false});
  }
  const TrackingScore s = scoreTracking(truth, tracked, 20.0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes, so dividing by 1024 makes megabytes. It is the peak of the
  // whole process, earlier tests included, so it is printed for the reader and not checked.
  std::printf("peak memory of the test process: %ld MB\n", usage.ru_maxrss / 1024);
  EXPECT_EQ(s.truthIds, kIds);
  EXPECT_EQ(s.trackIds, kIds);
  if (GetParam().tracksMeet) {
    EXPECT_EQ(s.matches, kIds);
    EXPECT_DOUBLE_EQ(s.idf1, 1.0);
    ASSERT_EQ(s.truthIdOfTrack.size(), static_cast<size_t>(kIds));
    // Track ids are the animal ids plus 6000, so track 6017 must map to animal 17. This spot check
    // shows that the mapping pairs the right ids and not just the right number of them.
    EXPECT_EQ(s.truthIdOfTrack.at(kIds + 17), 17);
  } else {
    EXPECT_EQ(s.misses, kIds);
    EXPECT_EQ(s.falsePositives, kIds);
    // Exact equality holds because no row is matched: the numerator of IDF1 is zero, and no
    // rounding can come into it.
    EXPECT_EQ(s.idf1, 0.0);
    EXPECT_TRUE(s.truthIdOfTrack.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManyIds,
                         ::testing::Values(ManyIdsCase{"NeverMeetOverManyFrames", 600, false},
                                           ManyIdsCase{"NeverMeetInOneFrame", 1, false},
                                           ManyIdsCase{"EachMeetsItsOwn", 600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ContactCase {
  const char* name;
  Observations truth, tracked;
  ContactExpected expected;
};

// Contact is judged from the true positions, with 7.5 px as the limit, while the errors come from
// the tracks matched to them. Each expected row reads in the order of ContactExpected. With two
// errors the median is their mean: 1 and 3 give 2.
std::vector<ContactCase> contactCases() {
  // Frame 1: ants 1 and 2 are 5 px apart (in contact), ant 3 is alone.
  const Observations truth = {at(1, 1, 0, 0), at(1, 2, 5, 0), at(1, 3, 100, 0)};
  std::vector<ContactCase> cases;
  // Errors 1 and 3 in contact, 0.5 alone; the tracks of the pair are 9 px apart: 4 too far.
  cases.push_back({"PlacedFurtherApart",
                   truth,
                   {at(1, 7, -1, 0), at(1, 8, 8, 0), at(1, 9, 100, 0.5)},
                   {2, 1, 2.0, 0.5, 1, 5.0, 9.0, 4.0}});
  // Both tracks pulled toward each other by 1 px: 3 px apart, 2 too close.
  cases.push_back({"PlacedCloser",
                   truth,
                   {at(1, 7, 1, 0), at(1, 8, 4, 0), at(1, 9, 103, 4)},
                   {2, 1, 1.0, 5.0, 1, 5.0, 3.0, -2.0}});
  // Ant 2 has no track: ant 1 is still in contact, but the pair is not measured.
  cases.push_back({"OnlyOneOfThePairMatched",
                   truth,
                   {at(1, 7, 0, 2), at(1, 9, 100, 1)},
                   {1, 1, 2.0, 1.0, 0, 0.0, 0.0, 0.0}});
  // 7.5 px apart is not closer than 7.5: both animals alone.
  cases.push_back({"AtTheContactDistanceIsAlone",
                   {at(1, 1, 0, 0), at(1, 2, 7.5, 0)},
                   {at(1, 7, 1, 0), at(1, 8, 10.5, 0)},
                   {0, 2, 0.0, 2.0, 0, 0.0, 0.0, 0.0}});
  // Three ants in one clump in frame 1, two in frame 2. Errors 0, 0, 4 and 0, 0. Pairs: (1, 2)
  // 3 against 3, (1, 3) 4 against 8, (2, 3) 5 against sqrt(73), frame 2's (1, 2) 6 against 6.
  const double root73 = std::sqrt(73.0);
  // The largest true distance in the clump is 5 px, so all five animals are in contact and none is
  // alone. The true distances add up to 3 + 4 + 5 + 6 = 18 and the tracked ones to 3 + 8 +
  // sqrt(73) + 6. Their difference is sqrt(73) - 1, shared by 4 pairs. The centre errors 0, 0, 0,
  // 0, 4 have the median 0.
  cases.push_back({"ThreeInAClumpOverTwoFrames",
                   {at(1, 1, 0, 0), at(1, 2, 3, 0), at(1, 3, 0, 4), at(2, 1, 0, 0), at(2, 2, 6, 0)},
                   {at(1, 7, 0, 0), at(1, 8, 3, 0), at(1, 9, 0, 8), at(2, 7, 0, 0), at(2, 8, 6, 0)},
                   {5, 0, 0.0, 0.0, 4, 18.0 / 4, (17.0 + root73) / 4, (root73 - 1.0) / 4}});
  return cases;
}

class ContactTable : public ::testing::TestWithParam<ContactCase> {};

TEST_P(ContactTable, SplitsTheCentreErrorAndMeasuresPairDistances) {
  const ContactCase& c = GetParam();
  const ContactExpected& e = c.expected;
  const TrackingScore s = scoreTracking(c.truth, c.tracked, 20.0);
  // This counts animals, not pairs of animals: a clump of three with tracks adds 3 here but 3
  // separate distances to contactTruthPairs, and a clump of two adds 2 here and only 1 there.
  EXPECT_EQ(s.contactPairs, e.contactPairs);
  EXPECT_EQ(s.alonePairs, e.alonePairs);
  EXPECT_NEAR(s.contactErrorMedian, e.contactMedian, 1e-12);
  EXPECT_NEAR(s.aloneErrorMedian, e.aloneMedian, 1e-12);
  EXPECT_EQ(s.contactTruthPairs, e.truthPairs);
  EXPECT_NEAR(s.pairTruthDistanceMean, e.truthMean, 1e-12);
  EXPECT_NEAR(s.pairTrackedDistanceMean, e.trackedMean, 1e-12);
  // The sign matters: 9 px for a true 5 px is 4, and 3 px for a true 5 px is -2. An absolute
  // difference would fail the PlacedCloser case.
  EXPECT_NEAR(s.pairDistanceErrorMean, e.errorMean, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactTable, ::testing::ValuesIn(contactCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct FlipCase {
  const char* name;
  double truthHeading, trackHeading;
  bool trackHasHeading;
  bool flip;
};

class Flips : public ::testing::TestWithParam<FlipCase> {};

// Each case's pair in frame 1, beside an animal followed with the right heading in both frames.
TEST_P(Flips, AreHeadingErrorsAboveNinetyDegrees) {
  const FlipCase& c = GetParam();
  const Observations truth = {{1, 1, 0.0, 0.0, c.truthHeading, true},
                              {1, 2, 100.0, 0.0, 45.0, true},
                              {2, 2, 100.0, 0.0, 45.0, true}};
  const Observations tracked = {{1, 7, 0.0, 0.0, c.trackHeading, c.trackHasHeading},
                                {1, 8, 100.0, 0.0, 45.0, true},
                                {2, 8, 100.0, 0.0, 45.0, true}};
  const TrackingScore s = scoreTracking(truth, tracked, 20.0);
  // Animal 2 gives one heading pair in each of the two frames. The case's own pair is the third,
  // and it drops out when the track has no heading.
  EXPECT_EQ(s.headingPairs, c.trackHasHeading ? 3 : 2);
  // Animal 2 has no heading error, so a flip can come only from the case's own pair.
  EXPECT_EQ(s.headingFlips, c.flip ? 1 : 0);
}

// The error is the smaller way round the circle, and exactly 90 is not a flip. 269 against 0 is
// 91, a flip; 270.5 is 89.5, none. -170 against 15 differs by 185, which is 175 the short way, a
// flip.
INSTANTIATE_TEST_SUITE_P(
    Cases, Flips,
    ::testing::Values(FlipCase{"Small", 350.0, 10.0, true, false},
                      FlipCase{"HeadForTail", 0.0, 180.0, true, true},
                      FlipCase{"RightAngleIsNoFlip", 0.0, 90.0, true, false},
                      FlipCase{"JustPastARightAngle", 0.0, 269.0, true, true},
                      FlipCase{"JustShortOfARightAngle", 0.0, 270.5, true, false},
                      FlipCase{"AcrossTheWrap", -170.0, 15.0, true, true},
                      FlipCase{"TrackWithoutHeading", 0.0, 180.0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Meetings

struct MeetingCase {
  const char* name;
  int firstFrame;
  // Per frame from firstFrame, where ant 4 is against ant 9 (which sits at (100, 50)):
  // 'c' 3 px away, 'f' 100 px away, '-' no row of ant 4 (filled in between its neighbours).
  std::string pattern;
  // The start is the first close frame plus one, and the end is the start plus the number of close
  // frames. Eleven close frames from 100 on give 101 and 101 + 11 = 112.
  std::vector<std::pair<int, int>> runs;  // start and end frame, numbered as the report does
};

class MeetingTable : public ::testing::TestWithParam<MeetingCase> {};

TEST_P(MeetingTable, FollowTheReportsRule) {
  const MeetingCase& c = GetParam();
  Observations truth;
  for (int k = 0; k < static_cast<int>(c.pattern.size()); ++k) {
    const int frame = c.firstFrame + k;
    // Ant 9 has a row in all frames of the pattern, so a gap belongs to ant 4 alone. In a gap ant
    // 4 is placed between its neighbours: between 103 and 200 the middle is 151.5, which is 51.5
    // px from ant 9 and so far.
    truth.push_back({frame, 9, 100.0, 50.0, 0.0, false});
    if (c.pattern[k] != '-') {
      truth.push_back({frame, 4, c.pattern[k] == 'c' ? 103.0 : 200.0, 50.0, 0.0, false});
    }
  }
  Meetings expected;
  // The expected pair has the smaller id first, although ant 9's row is pushed before ant 4's in
  // each frame. The order of ids in a meeting must not follow the order of the rows.
  for (const auto& [start, end] : c.runs) expected.push_back({4, 9, start, end});
  EXPECT_EQ(findMeetings(truth), expected);
}

std::string times(char c, int count) { return std::string(static_cast<size_t>(count), c); }

// More than ten close frames make a meeting, and a far frame must close it. In ShortInterruption
// the far frames 7 and 8 come after only 6 close ones, so counting goes on to 11 and the end is 2
// + 11 = 13, although frame 13 itself is still close. In OpenAtTheEnd 30 close frames are not
// reported because no far frame follows.
INSTANTIATE_TEST_SUITE_P(
    Patterns, MeetingTable,
    ::testing::Values(
        // Frames 100-110 close, 111 far: the report's numbering starts one later.
        MeetingCase{"ElevenThenFar", 95, "fffff" + times('c', 11) + "ffff", {{101, 112}}},
        MeetingCase{"TenCloseAreTooFew", 0, times('c', 10) + "ff", {}},
        // A far frame inside a short run does not end it.
        MeetingCase{"ShortInterruption", 1, times('c', 6) + "ff" + times('c', 5) + "f", {{2, 13}}},
        MeetingCase{
            "TwoMeetings", 10, times('c', 11) + "f" + times('c', 12) + "f", {{11, 22}, {23, 35}}},
        MeetingCase{"OpenAtTheEnd", 0, "ff" + times('c', 30), {}},
        // Missing rows between close rows are close; between close and far, the middle is far.
        MeetingCase{"GapInsideAMeeting", 1, times('c', 5) + "---" + times('c', 5) + "f", {{2, 15}}},
        MeetingCase{"GapAfterAMeeting", 1, times('c', 11) + "-f", {{2, 13}}},
        MeetingCase{"NeverClose", 1, times('f', 20), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Seeded walks of tracks in a small square, so that they meet now and then.
TrackList walkingTracks() {
  // The C++ standard fixes the numbers that mt19937 gives for a seed, so the walks are the same on
  // each platform. Another seed or another order of calls gives other walks, and the test below
  // needs at least three meetings.
  std::mt19937 random(7);
  // The remainder is 0 to 8, which becomes -1 to 1 in steps of a quarter. It is cast to int before
  // 4 is taken away, since the generator's type is unsigned and would wrap below zero. Quarters
  // are exact in binary, so positions add up without rounding.
  const auto step = [&] { return static_cast<double>(static_cast<int>(random() % 9) - 4) / 4.0; };
  TrackList tracks;
  const int births[] = {0, 3, 0, 20, 7};
  const int lengths[] = {200, 150, 120, 180, 60};
  for (int i = 0; i < 5; ++i) {
    // The ids run downwards, 22, 19, 16, 13, 10, while the list runs upwards. A report pair
    // written in list order then has the larger id first, which shows whether a reader or a
    // comparison wrongly relies on the order of ids.
    auto track = std::make_unique<Track>(births[i], 0, 0, 10 + 3 * (4 - i));
    double x = 10.0 + 4.0 * i, y = 10.0;
    for (int k = 0; k < lengths[i]; ++k) {
      // The clamp keeps the walks in a 25 px square so that the tracks meet again and again. It
      // also brings in the last track, whose starting value of x is 26.
      x = std::clamp(x + step(), 0.0, 25.0);
      y = std::clamp(y + step(), 0.0, 25.0);
      track->appendPose(PoseMatrix::translation(x, y));
    }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

// A meeting as an unordered pair of ids with its frames, to compare lists whose pairs are written
// in different orders.
std::vector<std::tuple<int, int, int, int>> normalised(const Meetings& meetings) {
  std::vector<std::tuple<int, int, int, int>> out;
  for (const Meeting& m : meetings) {
    // The smaller id goes first, and the sort below removes the order of the list, so two lists
    // are equal when they hold the same meetings the same number of times.
    out.emplace_back(std::min(m.firstId, m.secondId), std::max(m.firstId, m.secondId), m.startFrame,
                     m.endFrame);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Meetings, TheReportsRowsReadBackAndAreTheMeetingsOfItsTracks) {
  TempDir dir;
  const TrackList none, tracks = walkingTracks();
  const ExportedTracks exported = exportedTracks(none, tracks, kDefaultMinimumExportPoses);
  writeInteractionReport(exported, dir.path());
  const std::optional<Meetings> rows = readInteractionReport(dir.path());
  ASSERT_TRUE(rows.has_value());
  // Without this the comparisons below could pass with nothing in them: empty rows equal empty
  // rows.
  ASSERT_GE(rows->size(), 3u) << "the walks should meet";
  // The rows as the writer made them, in its order.
  std::string written;
  // Each pair is visited once, with the earlier exported track first. reportPair() appends its
  // rows to the string, so this gives the table body without the page around it.
  for (size_t i = 0; i < exported.size(); ++i) {
    for (size_t j = i + 1; j < exported.size(); ++j) {
      reportPair(*exported[i], *exported[j], written);
    }
  }
  std::string read;
  for (const Meeting& m : *rows) {
    // The rows are put back into the report's own markup and compared as text. One comparison then
    // covers the four numbers of each row, the number of rows and their order.
    read += "<tr><td>" + std::to_string(m.firstId) + "</td><td>" + std::to_string(m.secondId) +
            "</td><td>" + std::to_string(m.startFrame) + "</td><td>" + std::to_string(m.endFrame) +
            "</td></tr>\n";
  }
  EXPECT_EQ(read, written);

  // The same positions as observations give the same meetings.
  Observations observations;
  for (const auto& t : tracks) {
    for (int k = 0; k < t->poseCount(); ++k) {
      // Each pose becomes a row with the frame it belongs to, not its index in the track: a track
      // born at frame 20 starts there. The tracks have no gaps, so findMeetings() has nothing to
      // fill in.
      observations.push_back({t->poseFrame(k), t->id(), t->pose(k).tx, t->pose(k).ty, 0.0, false});
    }
  }
  // Both sides are normalised because the report writes pairs in export order, here with
  // descending ids, and findMeetings() need not do the same.
  EXPECT_EQ(normalised(findMeetings(observations)), normalised(*rows));
}

TEST(Meetings, AFolderWithoutAReportHasNoRows) {
  TempDir dir;
  // A missing report is told apart from a report without rows. The command relies on the
  // difference: it prints "-" for the report's measures when there is no file, rather than a count
  // of 0.
  EXPECT_FALSE(readInteractionReport(dir.path()).has_value());
}

class BadReport : public ::testing::TestWithParam<const char*> {};

TEST_P(BadReport, NamesTheFileAndTheLine) {
  TempDir dir;
  writeFile(
      dir / "interaction_report.html",
      std::string("<html>\n<tr><td><b>Ant 1 ID</b></td></tr>\n") + GetParam() + "\n</html>\n");
  try {
    readInteractionReport(dir.path());
    // FAIL() returns from the test, so a reader that accepts the bad row is reported here and does
    // not end as a silent pass.
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("interaction_report.html: line 3:"), std::string::npos) << message;
  }
}

// The four rows have too few cells, a cell that isn't a number, a fraction where a whole frame is
// needed, and one cell too many.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadReport,
    ::testing::Values("<tr><td>1</td><td>2</td><td>3</td></tr>",
                      "<tr><td>1</td><td>x</td><td>3</td><td>4</td></tr>",
                      "<tr><td>1</td><td>2</td><td>3.5</td><td>4</td></tr>",
                      "<tr><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td></tr>"));

// The truth is written in truth ids and the rows in track ids; truthIdOfTrack leads from the
// second to the first. A row with a track that is missing from the map can't match.
struct MeetingScoreCase {
  const char* name;
  Meetings truth, rows;
  std::map<int, int> truthIdOfTrack;
  long long matched;
};

std::vector<MeetingScoreCase> meetingScoreCases() {
  const Meetings one = {{1, 2, 101, 120}};
  const std::map<int, int> map = {{10, 1}, {20, 2}, {30, 3}};
  std::vector<MeetingScoreCase> cases;
  cases.push_back({"Matches", one, {{10, 20, 105, 125}}, map, 1});
  // The row runs from 95 up to but not including 102, and the meeting starts at 101, so they share
  // frame 101 alone. One common frame is enough, and the order of the two ids doesn't matter.
  cases.push_back({"SwappedIdsMatch", one, {{20, 10, 95, 102}}, map, 1});
  cases.push_back({"TruthIdsTheOtherWayRound", {{2, 1, 101, 120}}, {{10, 20, 101, 120}}, map, 1});
  cases.push_back({"IdsMapElsewhere", one, {{10, 30, 101, 120}}, map, 0});
  cases.push_back({"UnmappedTrack", one, {{10, 44, 101, 120}}, map, 0});
  // The end frame is not part of the range: touching ranges share no frame.
  cases.push_back({"RowStartsAtTheEnd", one, {{10, 20, 120, 140}}, map, 0});
  // The last frame of the meeting 101 to 120 is 119, just where this row starts. The case before
  // it starts one frame later and shares nothing.
  cases.push_back({"RowSharesTheLastFrame", one, {{10, 20, 119, 140}}, map, 1});
  cases.push_back({"RowEndsAtTheStart", one, {{10, 20, 80, 101}}, map, 0});
  cases.push_back(
      {"OneRowForTwoMeetings", {{1, 2, 101, 120}, {1, 2, 130, 150}}, {{10, 20, 100, 160}}, map, 1});
  // Both rows overlap the meeting, but it can be used up only once: the second row stays unmatched
  // and counts against the precision.
  cases.push_back({"TwoRowsForOneMeeting", one, {{10, 20, 100, 110}, {20, 10, 111, 125}}, map, 1});
  // The first row shares most frames with the first meeting, but the second row can match only
  // that one: both match when the first row takes the second meeting.
  cases.push_back({"AsManyAsCanMatch",
                   {{1, 2, 100, 120}, {1, 2, 118, 140}},
                   {{10, 20, 105, 119}, {10, 20, 100, 104}},
                   map,
                   2});
  // Both meetings cover the same frames, so only the ids tell them apart. The rows come in the
  // opposite order, ants 3 and 1 first, so matching them by position in the list would fail.
  cases.push_back({"PairsAreKeptApart",
                   {{1, 2, 100, 120}, {1, 3, 100, 120}},
                   {{30, 10, 100, 120}, {20, 10, 100, 120}},
                   map,
                   2});
  cases.push_back({"NoRows", one, {}, map, 0});
  cases.push_back({"NoMeetings", {}, {{10, 20, 100, 120}}, map, 0});
  return cases;
}

class MeetingScoreTable : public ::testing::TestWithParam<MeetingScoreCase> {};

TEST_P(MeetingScoreTable, MatchesRowsToTrueMeetingsOnceEach) {
  const MeetingScoreCase& c = GetParam();
  const MeetingScore s = scoreMeetings(c.truth, c.rows, c.truthIdOfTrack);
  // Both totals count the entries as given, also rows whose tracks have no truth id. They are what
  // the matches are divided by: recall over the true meetings, precision over the rows of the
  // report.
  EXPECT_EQ(s.trueMeetings, static_cast<long long>(c.truth.size()));
  EXPECT_EQ(s.reportMeetings, static_cast<long long>(c.rows.size()));
  EXPECT_EQ(s.matched, c.matched);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeetingScoreTable, ::testing::ValuesIn(meetingScoreCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObservationsCsv, ColumnsAreFoundByTheirHeaderNames) {
  TempDir dir;
  // The columns are shuffled, with an unknown one in front. Two lines end in CRLF and the last in
  // LF, and the empty line between the rows is skipped. The first row therefore reads frame 7, id
  // 4, x 1.25, y 2.5.
  writeFile(dir / "t.csv", "note,y,heading_deg,id,x,frame\r\nhello,2.5,-30,4,1.25,7\r\n\r\nx,3,10,5,0,8\n");
  const Observations o = readObservationsCsv(dir / "t.csv");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].frame, 7);
  EXPECT_EQ(o[0].id, 4);
  EXPECT_DOUBLE_EQ(o[0].x, 1.25);
  EXPECT_DOUBLE_EQ(o[0].y, 2.5);
  EXPECT_DOUBLE_EQ(o[0].heading, -30.0);
  EXPECT_TRUE(o[0].hasHeading);
  EXPECT_EQ(o[1].frame, 8);

  writeFile(dir / "noheading.csv", "frame,id,x,y\n1,1,2,3\n");
  // The heading column is optional. Without it the rows must say so, or a default angle would be
  // scored as a real heading.
  EXPECT_FALSE(readObservationsCsv(dir / "noheading.csv").at(0).hasHeading);
}

struct BadCsv {
  const char* name;
  const char* content;
  const char* cause;
};

class ObservationsCsvErrors : public ::testing::TestWithParam<BadCsv> {};

TEST_P(ObservationsCsvErrors, NameTheFileTheLineAndTheCause) {
  TempDir dir;
  writeFile(dir / "bad.csv", GetParam().content);
  try {
    readObservationsCsv(dir / "bad.csv");
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("bad.csv"), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().cause), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObservationsCsvErrors,
    ::testing::Values(
        BadCsv{"Empty", "", "empty"}, BadCsv{"NoIdColumn", "frame,x,y\n1,2,3\n", "no column 'id'"},
        BadCsv{"NotANumber", "frame,id,x,y\n1,1,2,3\n2,1,two,3\n", "line 3: column x"},
        BadCsv{"ShortLine", "frame,id,x,y\n1,1,2\n", "line 2: has 3 fields"},
        BadCsv{"HeaderOnly", "frame,id,x,y\n", "no observations"},
        BadCsv{"HeaderAndBlankLines", "frame,id,x,y\n\n \r\n", "no observations"},
        BadCsv{"RowTwice", "frame,id,x,y\n1,1,2,3\n2,1,2,3\n1,1,2,3\n",
               "line 4: frame 1, id 1 has a row already, at line 2"},
        BadCsv{"RowTwiceElsewhere", "frame,id,x,y\n7,-3,2,3\n7,3,2,3\n7,-3,9,9\n",
               "line 4: frame 7, id -3 has a row already, at line 2"},
        BadCsv{"NanX", "frame,id,x,y\n1,1,nan,3\n", "line 2: column x: not a finite"},
        BadCsv{"InfY", "frame,id,x,y\n1,1,2,inf\n", "line 2: column y: not a finite"},
        BadCsv{"NegativeInfY", "frame,id,x,y\n1,1,2,-inf\n", "column y: not a finite"},
        BadCsv{"NanHeading", "frame,id,x,y,heading_deg\n1,1,2,3,0\n2,1,2,3,NaN\n",
               "line 3: column heading_deg: not a finite"},
        BadCsv{"FrameZero", "frame,id,x,y\n0,1,2,3\n",
               "line 2: column frame: must be 1 or more, not 0"},
        BadCsv{"FrameNegative", "frame,id,x,y\n1,1,2,3\n-5,1,2,3\n",
               "line 3: column frame: must be 1 or more, not -5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Headers as other programs write them: R's write.csv quotes every name (and adds a column of
// row names), a spreadsheet puts a byte-order mark first.
struct HeaderCase {
  const char* name;
  const char* content;
};

class ObservationsCsvHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ObservationsCsvHeaders, AreRead) {
  TempDir dir;
  writeFile(dir / "t.csv", GetParam().content);
  const Observations o = readObservationsCsv(dir / "t.csv");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].frame, 3);
  EXPECT_EQ(o[0].id, 4);
  EXPECT_DOUBLE_EQ(o[0].x, 1.5);
  EXPECT_DOUBLE_EQ(o[0].y, 2.5);
  EXPECT_EQ(o[1].frame, 4);
}

// The nameless column of row names has to be passed over like any unknown column. The quotes must
// go from names and values alike, and the byte-order mark from the first name, or "frame" would
// not be found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObservationsCsvHeaders,
    ::testing::Values(
        HeaderCase{"RWriteCsv",
                   "\"\",\"frame\",\"id\",\"x\",\"y\"\n\"1\",3,4,1.5,2.5\n\"2\",4,4,1,2\n"},
        HeaderCase{"RQuotedValues",
                   "\"frame\",\"id\",\"x\",\"y\"\r\n3,\"4\",1.5,2.5\r\n4,\"4\",1,2\r\n"},
        HeaderCase{"ByteOrderMark",
                   "\xEF\xBB\xBF"
                   "frame,id,x,y\n3,4,1.5,2.5\n4,4,1,2\n"},
        HeaderCase{"ByteOrderMarkAndQuotes",
                   "\xEF\xBB\xBF\"frame\",\"id\",\"x\",\"y\"\n3,4,1.5,2.5\n4,4,1,2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackerOutput, BtfRowsGetTheirFramesBack) {
  TempDir dir;
  TrackList finished, active;
  // Born at frame 2: poses 2..13 at x = 10 + frame (BTF needs 10 poses to write a track).
  auto track = std::make_unique<Track>(2, 0, 0, 3);
  for (int f = 2; f <= 13; ++f) track->appendPose(PoseMatrix::translation(10.5 + f, 20.75));
  active.push_back(std::move(track));
  writeBtf(exportedTracks(finished, active, kDefaultMinimumExportPoses), dir.path());
  const Observations o = readTrackerOutput(dir.path());
  // Frames 2 to 13 are 12 poses, just enough above the 10 that are needed for the track to be
  // written at all.
  ASSERT_EQ(o.size(), 12u);
  for (size_t i = 0; i < o.size(); ++i) {
    // The first row has to come back as frame 2, the birth of the track, and not as frame 0 or 1
    // of the file.
    EXPECT_EQ(o[i].frame, static_cast<int>(i) + 2);
    EXPECT_EQ(o[i].id, 3);
    EXPECT_DOUBLE_EQ(o[i].x, static_cast<int>(10.5 + o[i].frame));  // truncated as written
    EXPECT_DOUBLE_EQ(o[i].y, 20.0);
  }

  // trajectories.csv, when there, is read instead.
  writeFile(dir / "trajectories.csv", "frame,id,x,y,heading_deg\n5,1,1.5,2.5,3\n");
  // The BTF files with their 12 rows are still in the folder, so a size of 1 can come only from
  // the CSV file.
  EXPECT_EQ(readTrackerOutput(dir.path()).size(), 1u);
}

// The five BTF files of rows (time, id), at x = 10, y = 20, angle 0.
void writeBtfRows(const std::filesystem::path& folder,
                  const std::vector<std::pair<std::string, int>>& rows) {
  std::string times, xs, ys, angles, ids;
  // The five files are columns of one table: line n of each belongs to row n, so each row adds one
  // line to all of them. The time is passed as text and can thus be one that stands for no frame.
  for (const auto& [time, id] : rows) {
    times += time + "\n";
    xs += "10\n";
    ys += "20\n";
    angles += "0\n";
    ids += std::to_string(id) + "\n";
  }
  writeFile(folder / "timestamp.btf", times);
  writeFile(folder / "ximage.btf", xs);
  writeFile(folder / "yimage.btf", ys);
  writeFile(folder / "angle.btf", angles);
  writeFile(folder / "id.btf", ids);
}

TEST(TrackerOutput, BtfFramesComeFromTheTimeAloneInAnyOrder) {
  TempDir dir;
  // The last frame whose time in milliseconds still fits an int. It is worked out from the
  // writer's own constant, so the test stays at the edge if the frame time changes.
  const int far = static_cast<int>(std::numeric_limits<int>::max() / kMillisecondsPerFrame);
  writeBtfRows(dir.path(), {{std::to_string(btfTimestamp(far)), 1},
                            {"33", 1},
                            {std::to_string(btfTimestamp(far - 1)), 2},
                            {"0", 2},
                            {std::to_string(btfTimestamp(1000)), 1}});
  const Observations o = readTrackerOutput(dir.path());
  ASSERT_EQ(o.size(), 5u);
  // The rows come back in file order, not sorted: here frame far comes first and 0 fourth. A
  // reader that counted frames up from the row before would get these jumps wrong.
  EXPECT_EQ(o[0].frame, far);
  EXPECT_EQ(o[1].frame, 1);
  EXPECT_EQ(o[2].frame, far - 1);
  EXPECT_EQ(o[3].frame, 0);
  EXPECT_EQ(o[4].frame, 1000);
}

struct BadBtf {
  const char* name;
  std::vector<std::pair<std::string, int>> rows;
  const char* cause;  // after the folder
};

class TrackerOutputErrors : public ::testing::TestWithParam<BadBtf> {};

TEST_P(TrackerOutputErrors, NameTheFileTheLineAndTheCause) {
  TempDir dir;
  writeBtfRows(dir.path(), GetParam().rows);
  try {
    readTrackerOutput(dir.path());
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(GetParam().cause), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackerOutputErrors,
    ::testing::Values(
        BadBtf{"LargestInt",
               {{"2147483647", 1}},
               "timestamp.btf: line 1: time 2147483647 ms is outside"},
        BadBtf{"PastTheLastFrame",
               {{"0", 1}, {"2147483630", 1}},
               "timestamp.btf: line 2: time 2147483630 ms is outside"},
        BadBtf{"Negative", {{"-33", 1}}, "timestamp.btf: line 1: time -33 ms is outside"},
        BadBtf{"BetweenFrames",
               {{"33", 1}, {"34", 1}},
               "timestamp.btf: line 2: time 34 ms is not a frame's"},
        BadBtf{"RowTwice",
               {{"33", 5}, {"66", 5}, {"33", 5}},
               "id.btf: line 3: frame 1, id 5 has a row already, at line 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused inputs: exit 1 and one line naming the file and the line.
struct RefusedRun {
  const char* name;
  const char* truth;
  const char* tracked;  // trajectories.csv
  const char* message;
};

class ScoreCommandRefuses : public ::testing::TestWithParam<RefusedRun> {};

TEST_P(ScoreCommandRefuses, WithExitOneAndOneLine) {
  TempDir dir;
  writeFile(dir / "truth.csv", GetParam().truth);
  std::filesystem::create_directory(dir / "run");
  writeFile(dir / "run" / "trajectories.csv", GetParam().tracked);
  const auto run = runCommand(binary("cli/trailscope-score").string(),
                              {(dir / "truth.csv").string(), (dir / "run").string()});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
  // Exactly one newline on the error stream means one message: no usage text and no second error
  // after the first.
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  // Nothing may reach the standard output, so a script that reads the scores can't pick up part of
  // a result from a refused run.
  EXPECT_EQ(run.output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreCommandRefuses,
    ::testing::Values(RefusedRun{"TruthHeaderOnly", "frame,id,x,y\n", "frame,id,x,y\n",
                                 "truth.csv: no observations"},
                      RefusedRun{"TruthRowTwice", "frame,id,x,y\n1,1,2,3\n1,1,2,3\n",
                                 "frame,id,x,y\n",
                                 "truth.csv: line 3: frame 1, id 1 has a row already"},
                      RefusedRun{"TrackedRowTwice", "frame,id,x,y\n1,1,2,3\n",
                                 "frame,id,x,y\n1,4,2,3\n1,4,2,3\n",
                                 "trajectories.csv: line 3: frame 1, id 4 has a row already"},
                      RefusedRun{"TruthNan", "frame,id,x,y\n1,1,nan,3\n", "frame,id,x,y\n",
                                 "truth.csv: line 2: column x: not a finite number"},
                      RefusedRun{"TruthFrameZero", "frame,id,x,y\n0,1,2,3\n", "frame,id,x,y\n",
                                 "truth.csv: line 2: column frame"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreCommand, ARunThatTrackedNothingIsScored) {
  TempDir dir;
  writeFile(dir / "truth.csv", "frame,id,x,y\n1,1,2,3\n");
  std::filesystem::create_directory(dir / "run");
  // A header without rows is an error in the truth file but a valid result for a tracker: the one
  // animal is then missed, and the run scores instead of failing.
  writeFile(dir / "run" / "trajectories.csv", "frame,id,x,y\n");
  const auto run = runCommand(binary("cli/trailscope-score").string(),
                              {(dir / "truth.csv").string(), (dir / "run").string()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.output.find("misses: 1\n"), std::string::npos) << run.output;
}

TEST(ScoreCommand, ScoresAFolderAndRejectsBadUse) {
  TempDir dir;
  writeFile(dir / "truth.csv", "frame,id,x,y,heading_deg\n1,1,10,10,0\n2,1,12,10,0\n");
  std::filesystem::create_directory(dir / "run");
  writeFile(dir / "run" / "trajectories.csv", "frame,id,x,y,heading_deg\n1,4,11,10,0\n2,4,24,10,0\n");
  const std::string program = binary("cli/trailscope-score").string();

  const auto wide = runCommand(program, {(dir / "truth.csv").string(), (dir / "run").string()});
  EXPECT_EQ(wide.exitCode, 0) << wide.errors;
  // The track is 1 px off in frame 1 and 12 px off in frame 2. Both are inside the command's
  // default gate, so there are two matches and no errors.
  EXPECT_NE(wide.output.find("MOTA: 1.0000"), std::string::npos) << wide.output;
  const auto narrow = runCommand(
      program, {(dir / "truth.csv").string(), (dir / "run").string(), "--gate", "5"});
  EXPECT_EQ(narrow.exitCode, 0) << narrow.errors;
  // With a gate of 5 px, frame 2 becomes a miss and a false positive: 1 - 2 / 2 = 0.
  EXPECT_NE(narrow.output.find("MOTA: 0.0000"), std::string::npos) << narrow.output;
  // No report in the folder, no animals in contact: the errors 1 and 12 px are both alone.
  EXPECT_NE(wide.output.find("heading error median: 0.00 deg\n"
                             "true meetings: 0\n"
                             "report meetings: -\n"
                             "meetings recall: -\n"
                             "meetings precision: -\n"
                             "centre error in contact median: -\n"
                             "centre error alone median: 6.50 px\n"
                             "pair distance error in contact mean: -\n"
                             "pair distance in contact truth/tracked mean: -\n"
                             "head/tail flips: 0.0000\n"),
            std::string::npos)
      << wide.output;

  EXPECT_EQ(runCommand(program, {(dir / "truth.csv").string()}).exitCode, 2);
  // Exit code 2 stands for wrong use of the command and 1 for input that can't be read, as in the
  // last check below. A negative gate belongs to the first kind, whatever the two paths hold.
  EXPECT_EQ(runCommand(program, {"a", "b", "--gate", "-1"}).exitCode, 2);
  const auto missing = runCommand(program, {(dir / "none.csv").string(), (dir / "run").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.errors.find("none.csv: file not found"), std::string::npos) << missing.errors;
}

TEST(ScoreCommand, PrintsMeetingsContactAndFlipsAfterTheOtherMeasures) {
  // Ants 1 and 2 are 4 px apart on frames 1-12 and 100 px apart on 13-14: one meeting, reported
  // from frame 2 with 12 close frames. Track 4 follows ant 1 1 px off; track 5 follows ant 2 4 px
  // off in contact (its tracks then 5 px apart) and 0.5 px off alone, heading the wrong way.
  TempDir dir;
  std::string truth = "frame,id,x,y,heading_deg\n", tracked = truth;
  // Fourteen frames give 28 matched rows: 24 in contact and 4 alone. The two far frames at the end
  // are needed to close the meeting, since one that is still open isn't reported.
  for (int f = 1; f <= 14; ++f) {
    const bool close = f <= 12;
    const std::string frame = std::to_string(f);
    truth += frame + ",1,100,100,0\n" + frame + (close ? ",2,104,100,0\n" : ",2,200,100,0\n");
    tracked +=
        frame + ",4,101,100,0\n" + frame + (close ? ",5,104,104,180\n" : ",5,200,100.5,180\n");
  }
  writeFile(dir / "truth.csv", truth);
  std::filesystem::create_directory(dir / "run");
  writeFile(dir / "run" / "trajectories.csv", tracked);
  // The true meeting, and a row of a track that stands for no animal.
  writeFile(dir / "run" / "interaction_report.html",
            "<html><table>\n<tr><td><b>Ant 1 ID</b></td></tr>\n"
            "<tr><td>5</td><td>4</td><td>2</td><td>14</td></tr>\n"
            "<tr><td>4</td><td>9</td><td>3</td><td>15</td></tr>\n</table></html>\n");

  const auto run = runCommand(binary("cli/trailscope-score").string(),
                              {(dir / "truth.csv").string(), (dir / "run").string()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Track 4 has heading error 0 and track 5 has 180, 14 rows each: median 90, flips 14 / 28.
  // Errors of 1 and 4 px, 12 times each, give 2.5; 1 and 0.5 px, twice each, give 0.75. The row 5,
  // 4 stands for ants 2 and 1 and matches, while track 9 has no animal, so one row of two is
  // right.
  const std::string added =
      "heading error median: 90.00 deg\n"
      "true meetings: 1\n"
      "report meetings: 2\n"
      "meetings recall: 1.0000\n"
      "meetings precision: 0.5000\n"
      "centre error in contact median: 2.50 px\n"
      "centre error alone median: 0.75 px\n"
      "pair distance error in contact mean: 1.00 px\n"
      "pair distance in contact truth/tracked mean: 4.00 / 5.00 px\n"
      "head/tail flips: 0.5000\n";
  // The new lines come last, after the heading lines.
  ASSERT_GE(run.output.size(), added.size());
  // Only the tail of the output is compared, so lines may be added before this block, but anything
  // printed after it makes the test fail.
  EXPECT_EQ(run.output.substr(run.output.size() - added.size()), added) << run.output;

  // A report row that is not four numbers is an input error.
  writeFile(dir / "run" / "interaction_report.html", "<tr><td>5</td><td>4</td></tr>\n");
  const auto bad = runCommand(binary("cli/trailscope-score").string(),
                              {(dir / "truth.csv").string(), (dir / "run").string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.errors.find("interaction_report.html: line 1"), std::string::npos) << bad.errors;
}

}  // namespace
}  // namespace trailscope
