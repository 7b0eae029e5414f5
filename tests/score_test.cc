// The scorer on small hand-made tables, its readers, and the command.
#include <gtest/gtest.h>

#include <cstdlib>

#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "score/observations.h"
#include "score/tracking_score.h"
#include "tests/test_support.h"
#include "common/error.h"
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
  for (int f = 1; f <= 6; ++f) {
    truth.push_back({f, 1, 100.0 + 2 * f, 100.0, 0.0, true});
    truth.push_back({f, 2, 300.0 - 2 * f, 300.0, 180.0, true});
  }
  return truth;
}

// A track at the truth row offset by (dx, dy), with an id of its own.
Observation follow(const Observation& t, int id, double dx = 1.0, double dy = 0.0) {
  return {t.frame, id, t.x + dx, t.y + dy, t.heading, true};
}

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
  for (const Observation& t : truth) perfect.push_back(follow(t, t.id + 10));
  cases.push_back({"Perfect", perfect, 20.0, 0, 0, 0, 1.0, 1.0});

  // Ant 1 is followed by track 11 up to frame 3 and by track 12 from frame 4.
  Observations handedOver;
  for (const Observation& t : truth) {
    handedOver.push_back(follow(t, t.id == 2 ? 20 : (t.frame <= 3 ? 11 : 12)));
  }
  cases.push_back({"IdChangeIsOneSwitch", handedOver, 20.0, 0, 0, 1, 1.0 - 1.0 / 12, 0.75});

  // Both tracks trade animals at frame 4: each ant changes track once.
  Observations traded;
  for (const Observation& t : truth) {
    const bool late = t.frame >= 4;
    traded.push_back(follow(t, (t.id == 1) != late ? 11 : 12));
  }
  cases.push_back({"TradedIdsAreTwoSwitches", traded, 20.0, 0, 0, 2, 1.0 - 2.0 / 12, 0.5});

  Observations oneMissing;
  for (const Observation& t : truth) {
    if (t.id == 1) oneMissing.push_back(follow(t, 5));
  }
  cases.push_back({"MissingTrack", oneMissing, 20.0, 0, 6, 0, 0.5, 2.0 * 6 / 18});

  Observations extra = perfect;
  for (int f = 1; f <= 6; ++f) extra.push_back({f, 99, 500.0, 50.0, 0.0, true});
  cases.push_back({"FalseTrack", extra, 20.0, 6, 0, 0, 0.5, 2.0 * 12 / 30});

  // 15 px off: inside a 20 px gate, outside a 10 px one (then a miss and a false positive each).
  Observations offset;
  for (const Observation& t : truth) offset.push_back(follow(t, t.id, 9.0, 12.0));
  cases.push_back({"InsideTheGate", offset, 20.0, 0, 0, 0, 1.0, 1.0});
  cases.push_back({"OutsideTheGate", offset, 10.0, 12, 12, 0, -1.0, 0.0});
  return cases;
}

class ScoreTable : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTable, CountsAsCLEARMOTAndIDF1Define) {
  const ScoreCase& c = GetParam();
  const TrackingScore s = scoreTracking(twoAnts(), c.tracked, c.gate);
  EXPECT_EQ(s.frames, 6);
  EXPECT_EQ(s.truthCount, 12);
  EXPECT_EQ(s.falsePositives, c.falsePositives);
  EXPECT_EQ(s.misses, c.misses);
  EXPECT_EQ(s.idSwitches, c.switches);
  EXPECT_NEAR(s.mota, c.mota, 1e-12);
  EXPECT_NEAR(s.idf1, c.idf1, 1e-12);
}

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
  const TrackingScore s = scoreTracking(truth, tracked, 20.0);
  EXPECT_NEAR(s.motp, 5.0, 1e-12);
  EXPECT_EQ(s.headingPairs, 3);
  EXPECT_NEAR(s.headingMean, (20.0 + 180.0 + 180.0) / 3, 1e-9);
  EXPECT_NEAR(s.headingMedian, 180.0, 1e-9);
}

TEST(Score, TheLeastTotalDistanceWinsOverTheNearestFirst) {
  // Track 7 is nearest to ant 1, but taking it leaves ant 2 without a track in the gate.
  const Observations truth = {{1, 1, 0.0, 0.0, 0.0, false}, {1, 2, 15.0, 0.0, 0.0, false}};
  const Observations tracked = {{1, 7, 6.0, 0.0, 0.0, false}, {1, 8, -8.0, 0.0, 0.0, false}};
  const TrackingScore s = scoreTracking(truth, tracked, 10.0);
  EXPECT_EQ(s.matches, 2);
  EXPECT_NEAR(s.motp, (8.0 + 9.0) / 2, 1e-12);
  EXPECT_EQ(s.headingPairs, 0);
}

TEST(Score, OnlyFramesOfTheTruthAreScored) {
  const Observations truth = {{2, 1, 0.0, 0.0, 0.0, false}};
  const Observations tracked = {{1, 7, 50.0, 0.0, 0.0, false}, {2, 7, 1.0, 0.0, 0.0, false},
                                {3, 8, 90.0, 0.0, 0.0, false}};
  const TrackingScore s = scoreTracking(truth, tracked, 20.0);
  EXPECT_EQ(s.frames, 1);
  EXPECT_EQ(s.falsePositives, 0);
  EXPECT_EQ(s.trackIds, 1);
  EXPECT_DOUBLE_EQ(s.mota, 1.0);
}

TEST(ObservationsCsv, ColumnsAreFoundByTheirHeaderNames) {
  TempDir dir;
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
    ::testing::Values(BadCsv{"Empty", "", "empty"},
                      BadCsv{"NoIdColumn", "frame,x,y\n1,2,3\n", "no column 'id'"},
                      BadCsv{"NotANumber", "frame,id,x,y\n1,1,2,3\n2,1,two,3\n", "line 3: column x"},
                      BadCsv{"ShortLine", "frame,id,x,y\n1,1,2\n", "line 2: has 3 fields"}),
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
  ASSERT_EQ(o.size(), 12u);
  for (size_t i = 0; i < o.size(); ++i) {
    EXPECT_EQ(o[i].frame, static_cast<int>(i) + 2);
    EXPECT_EQ(o[i].id, 3);
    EXPECT_DOUBLE_EQ(o[i].x, static_cast<int>(10.5 + o[i].frame));  // truncated as written
    EXPECT_DOUBLE_EQ(o[i].y, 20.0);
  }

  // trajectories.csv, when there, is read instead.
  writeFile(dir / "trajectories.csv", "frame,id,x,y,heading_deg\n5,1,1.5,2.5,3\n");
  EXPECT_EQ(readTrackerOutput(dir.path()).size(), 1u);
}

TEST(ScoreCommand, ScoresAFolderAndRejectsBadUse) {
  TempDir dir;
  writeFile(dir / "truth.csv", "frame,id,x,y,heading_deg\n1,1,10,10,0\n2,1,12,10,0\n");
  std::filesystem::create_directory(dir / "run");
  writeFile(dir / "run" / "trajectories.csv", "frame,id,x,y,heading_deg\n1,4,11,10,0\n2,4,24,10,0\n");
  const std::string program = binary("cli/trailscope-score").string();

  const auto wide = runCommand(program, {(dir / "truth.csv").string(), (dir / "run").string()});
  EXPECT_EQ(wide.exitCode, 0) << wide.errors;
  EXPECT_NE(wide.output.find("MOTA: 1.0000"), std::string::npos) << wide.output;
  const auto narrow = runCommand(
      program, {(dir / "truth.csv").string(), (dir / "run").string(), "--gate", "5"});
  EXPECT_EQ(narrow.exitCode, 0) << narrow.errors;
  EXPECT_NE(narrow.output.find("MOTA: 0.0000"), std::string::npos) << narrow.output;

  EXPECT_EQ(runCommand(program, {(dir / "truth.csv").string()}).exitCode, 2);
  EXPECT_EQ(runCommand(program, {"a", "b", "--gate", "-1"}).exitCode, 2);
  const auto missing = runCommand(program, {(dir / "none.csv").string(), (dir / "run").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.errors.find("none.csv: file not found"), std::string::npos) << missing.errors;
}

}  // namespace
}  // namespace trailscope
