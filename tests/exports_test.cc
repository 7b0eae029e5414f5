// The exported tracks and their settings, and the table, track map and run record writers, on
// small track sets made here.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/error.h"
#include "draw/overlay.h"
#include "io/output_file.h"
#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "reports/match_counter.h"
#include "reports/run_record.h"
#include "reports/track_map.h"
#include "reports/tracks_csv.h"
#include "reports/trajectories_csv.h"
#include "tests/test_support.h"
#include "track/track.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

using Rows = std::vector<std::vector<std::string>>;

std::unique_ptr<Track> makeTrack(int firstFrame, int id, const std::vector<PoseMatrix>& poses) {
  auto track = std::make_unique<Track>(firstFrame, 0, 0, id);
  for (const PoseMatrix& pose : poses) track->appendPose(pose);
  return track;
}

// The tracks a run would export from these lists, with the default minimum of poses.
ExportedTracks exported(const TrackList& finished, const TrackList& active) {
  return exportedTracks(finished, active, kDefaultMinimumExportPoses);
}

// A track of `count` poses walking from (x, y) in steps of (dx, dy).
std::unique_ptr<Track> walk(int firstFrame, int id, int count, double x, double y, double dx = 0,
                            double dy = 0) {
  std::vector<PoseMatrix> poses;
  for (int k = 0; k < count; ++k) poses.push_back(PoseMatrix::translation(x + k * dx, y + k * dy));
  return makeTrack(firstFrame, id, poses);
}

// The rows of a CSV text without quoting (these files have none), header first.
Rows parseCsv(const std::string& text) {
  Rows rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// Runs a writer into a file in a temporary folder and returns what it wrote.
template <typename Write>
std::string written(Write write) {
  TempDir folder;
  OutputFile file(folder / "out");
  write(file);
  file.finish();
  file.commit();
  return readFile(folder / "out");
}

// ---------------------------------------------------------------------------------------------
// Exported tracks

struct ExportCase {
  const char* name;
  int minimumPoses;
  std::vector<int> ids;  // the exported tracks' ids, in the list's order
};

class ExportedTrackList : public ::testing::TestWithParam<ExportCase> {};

// Ids run against the list order on purpose: the order is that of the lists, not of the ids.
TEST_P(ExportedTrackList, FinishedFirstThenActiveEachInItsOwnOrderWithEnoughPoses) {
  TrackList finished, active;
  finished.push_back(walk(0, 7, 12, 0.0, 0.0));
  finished.push_back(walk(3, 3, 9, 0.0, 0.0));
  finished.push_back(walk(1, 5, 10, 0.0, 0.0));
  active.push_back(walk(2, 1, 11, 0.0, 0.0));
  active.push_back(walk(9, 9, 1, 0.0, 0.0));
  active.push_back(walk(0, 2, 10, 0.0, 0.0));

  std::vector<int> ids;
  for (const Track* t : exportedTracks(finished, active, GetParam().minimumPoses)) {
    ids.push_back(t->id());
  }
  EXPECT_EQ(ids, GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Minimums, ExportedTrackList,
    ::testing::Values(ExportCase{"One", 1, {7, 3, 5, 1, 9, 2}},
                      ExportCase{"Default", kDefaultMinimumExportPoses, {7, 5, 1, 2}},
                      ExportCase{"Eleven", 11, {7, 1}}, ExportCase{"Twelve", 12, {7}},
                      ExportCase{"AboveEvery", 13, {}}, ExportCase{"IntMax", INT_MAX, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportOptions, DefaultKeepsTracksOfTenPosesOrMore) {
  const ReportOptions options;
  EXPECT_EQ(options.minimumPoses, 10);
  EXPECT_NO_THROW(options.check());
}

class BadMinimumPoses : public ::testing::TestWithParam<int> {};

// Refused by the settings' check and by exportedTracks alike, naming the field and the value.
TEST_P(BadMinimumPoses, AreRefusedNamingTheFieldAndTheValue) {
  const int value = GetParam();
  const auto expectRefused = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << value << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("minimumPoses"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not " + std::to_string(value)), std::string::npos)
          << e.what();
    }
  };
  expectRefused([&] { ReportOptions{value}.check(); });
  TrackList finished, active;
  active.push_back(walk(0, 1, 12, 0.0, 0.0));
  expectRefused([&] { exportedTracks(finished, active, value); });
}

INSTANTIATE_TEST_SUITE_P(Values, BadMinimumPoses, ::testing::Values(0, -1, INT_MIN));

// The writers keep no rule of their own on which tracks to write: a list cut otherwise than by
// exportedTracks is written as it is, the same tracks in every file.
TEST(ExportedTracks, EveryWriterWritesTheTracksOfTheListAsItIs) {
  TrackList active;
  active.push_back(walk(1, 4, 3, 10.0, 10.0, 1.0));  // 3 poses: in the list all the same
  active.push_back(walk(2, 2, 12, 50.0, 50.0));
  active.push_back(walk(1, 6, 15, 90.0, 90.0));  // not in the list
  const ExportedTracks list = {active[0].get(), active[1].get()};

  const Rows rows =
      parseCsv(written([&](OutputFile& f) { writeTrajectoriesCsv(list, CsvOptions{}, f); }));
  std::map<int, int> rowsById;
  for (size_t i = 1; i < rows.size(); ++i) ++rowsById[std::stoi(rows[i][2])];
  EXPECT_EQ(rowsById, (std::map<int, int>{{2, 12}, {4, 3}}));

  const Rows table =
      parseCsv(written([&](OutputFile& f) { writeTracksCsv(list, TrackTableOptions{}, f); }));
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1][0], "2");
  EXPECT_EQ(table[2][0], "4");
  EXPECT_EQ(table[2][3], "3");

  TempDir btf;
  writeBtf(list, btf.path());
  std::map<int, int> btfRowsById;
  for (const auto& row : parseCsv(readFile(btf / "id.btf"))) ++btfRowsById[std::stoi(row[0])];
  EXPECT_EQ(btfRowsById, rowsById);
}

// ---------------------------------------------------------------------------------------------
// trajectories.csv

// The BTF files break ties between equal frames by list order, finished tracks first; the table
// sorts them by id. A finished track with a higher id than an active one shows the difference.
TEST(TrajectoriesCsv, RowsByFrameThenIdWhileBtfKeepsListOrder) {
  TrackList finished, active;
  finished.push_back(walk(3, 5, 10, 10.0, 20.0, 1.0));  // frames 3 to 12
  active.push_back(walk(1, 2, 14, 50.0, 60.0));         // frames 1 to 14
  active.push_back(walk(20, 7, 9, 0.0, 0.0));           // 9 poses: not exported

  const Rows rows = parseCsv(written([&](OutputFile& f) {
    writeTrajectoriesCsv(exported(finished, active), CsvOptions{25.0}, f);
  }));
  ASSERT_EQ(rows.front(), (std::vector<std::string>{"frame", "time_s", "id", "x", "y",
                                                    "heading_deg", "predicted", "contact"}));
  ASSERT_EQ(rows.size(), 1u + 10 + 14);
  std::vector<std::pair<int, int>> order;
  for (size_t i = 1; i < rows.size(); ++i)
    order.emplace_back(std::stoi(rows[i][0]), std::stoi(rows[i][2]));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(order[2], std::make_pair(3, 2));
  EXPECT_EQ(order[3], std::make_pair(3, 5));

  // The BTF files of the same tracks: id 5 before id 2 at frame 3.
  TempDir btf;
  writeBtf(exported(finished, active), btf.path());
  const Rows ids = parseCsv(readFile(btf / "id.btf"));
  EXPECT_EQ(ids[2][0], "5");
  EXPECT_EQ(ids[3][0], "2");

  // Frame 4 of the finished track: its second pose, time 4 / 25 s, no prediction known.
  EXPECT_EQ(rows[6],
            (std::vector<std::string>{"4", "0.16", "5", "11", "20", "0.000000", "", ""}));
}

// Positions are the poses' exact doubles in their shortest form: they read back bit for bit.
TEST(TrajectoriesCsv, PositionsAndTimesReadBackExactly) {
  const double awkward[] = {0.1, 1.0 / 3.0, 123.45678901234567, -0.4, 719.99999999999989, 5e-324};
  std::vector<PoseMatrix> poses;
  for (double v : awkward) poses.push_back(PoseMatrix::translation(v, 480.0 - v));
  while (poses.size() < 10) poses.push_back(PoseMatrix::translation(2.5, 3.5));
  TrackList active;
  active.push_back(makeTrack(7, 0, poses));
  const double fps = 29.97;

  const Rows rows = parseCsv(written(
      [&](OutputFile& f) { writeTrajectoriesCsv(exported({}, active), CsvOptions{fps}, f); }));
  ASSERT_EQ(rows.size(), 11u);
  for (size_t k = 0; k < poses.size(); ++k) {
    const auto& row = rows[k + 1];
    EXPECT_EQ(std::stoi(row[0]), 7 + static_cast<int>(k));
    EXPECT_EQ(std::strtod(row[1].c_str(), nullptr), (7 + static_cast<int>(k)) / fps) << row[1];
    EXPECT_EQ(std::strtod(row[3].c_str(), nullptr), poses[k].tx) << row[3];
    EXPECT_EQ(std::strtod(row[4].c_str(), nullptr), poses[k].ty) << row[4];
  }
}

// The columns read each pose's kind: predicted is 1 for an interpolated pose, 0 for one fitted to
// the animal (alone or in contact); contact is 1 for one fitted to its share of touching animals;
// both are empty for a track that records no kinds. The second track starts later, so its pose k
// lies in frame 4 + k.
TEST(TrajectoriesCsv, PredictedAndContactColumnsComeFromThePoseKinds) {
  using enum PoseKind;
  const struct {
    int id;
    int firstFrame;
    std::vector<PoseKind> kinds;  // empty: the track records none
    std::string predicted;        // the column over its rows in frame order; '.' for empty
    std::string contact;
  } cases[] = {
      {1, 1, {}, "..........", ".........."},
      {2,
       4,
       {kInterpolated, kInterpolated, kContact, kMeasured, kInterpolated, kContact, kContact,
        kMeasured, kMeasured, kInterpolated, kMeasured},
       "11001000010", "00100110000"},
      {3,
       1,
       {kMeasured, kMeasured, kMeasured, kMeasured, kMeasured, kContact, kContact, kContact,
        kContact, kContact},
       "0000000000", "0000011111"},
  };
  TrackList active;
  for (const auto& c : cases) {
    auto track = std::make_unique<Track>(c.firstFrame, 0, 0, c.id);
    for (size_t k = 0; k < c.predicted.size(); ++k) {
      const PoseMatrix pose = PoseMatrix::translation(10.0 * c.id, static_cast<double>(k));
      if (c.kinds.empty()) {
        track->appendPose(pose);
      } else {
        track->appendPose(pose, c.kinds[k]);
      }
    }
    active.push_back(std::move(track));
  }

  const Rows rows = parseCsv(
      written([&](OutputFile& f) { writeTrajectoriesCsv(exported({}, active), CsvOptions{}, f); }));
  std::map<int, std::string> predicted, contact;
  for (size_t i = 1; i < rows.size(); ++i) {
    // No column beyond the header's.
    ASSERT_EQ(rows[i].size(), rows[0].size()) << i;
    const int id = std::stoi(rows[i][2]);
    predicted[id] += rows[i][6].empty() ? "." : rows[i][6];
    contact[id] += rows[i][7].empty() ? "." : rows[i][7];
  }
  for (const auto& c : cases) {
    EXPECT_EQ(predicted[c.id], c.predicted) << "track " << c.id;
    EXPECT_EQ(contact[c.id], c.contact) << "track " << c.id;
  }
}

class BadFrameRate : public ::testing::TestWithParam<double> {};

TEST_P(BadFrameRate, IsRefusedNamingTheValue) {
  TempDir folder;
  OutputFile file(folder / "trajectories.csv");
  try {
    writeTrajectoriesCsv({}, CsvOptions{GetParam()}, file);
    FAIL() << "accepted " << GetParam();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("frame rate"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("must be above 0"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, BadFrameRate,
                         ::testing::Values(0.0, -30.0, std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity()));

// ---------------------------------------------------------------------------------------------
// tracks.csv

TEST(TracksCsv, PathSpeedAndMatchedFractionPerTrackInIdOrder) {
  TrackList finished, active;
  finished.push_back(walk(1, 4, 10, 0.0, 0.0, 3.0, 4.0));  // 9 steps of 5 px, frames 1 to 10
  finished.push_back(walk(2, 1, 12, 7.0, 7.0));            // nothing known of its frames
  active.push_back(walk(5, 3, 10, 1.0, 1.0, 0.5, 0.0));    // 9 steps of 0.5 px, frames 5 to 14
  active.push_back(walk(5, 0, 4, 1.0, 1.0));               // too short: not exported
  TrackTableOptions options;
  options.fps = 10.0;
  options.frames = {{4, {14, 10}}, {3, {16, 10}}, {0, {4, 4}}};

  const Rows rows = parseCsv(
      written([&](OutputFile& f) { writeTracksCsv(exported(finished, active), options, f); }));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"id", "first_frame", "last_frame", "poses", "path_length_px",
                                      "mean_speed_px_s", "matched_fraction"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "2", "13", "12", "0", "0", ""}));
  // 4.5 px over 9 frame steps at 10 frames/s; found in 10 of the 16 frames it was looked for.
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "5", "14", "10", "4.5", "5", "0.625"}));
  EXPECT_EQ(rows[3],
            (std::vector<std::string>{"4", "1", "10", "10", "45", "50", "0.7142857142857143"}));
}

// A track's life in the active list, step by step, as the classic tracker and the robust one
// change it: born, matched, missed, gone from the list, back in it.
TEST(MatchCounter, CountsFramesLookedForAndFramesFound) {
  TrackList active;
  MatchCounter counter;
  const auto step = [&](auto change) {
    counter.before(active);
    change();
    counter.after(active);
  };
  step([&] { active.push_back(walk(1, 7, 1, 0.0, 0.0)); });             // born: looked for, found
  step([&] { active[0]->appendPose(PoseMatrix::translation(1, 0)); });  // matched
  step([] {});                                                          // missed
  step([] {});                                                          // missed
  TrackList finished;
  step([&] {  // missed, retired
    finished.push_back(std::move(active[0]));
    active.clear();
  });
  step([] {});  // not looked for any more
  step([&] {    // found again: back among the active ones
    active.push_back(std::move(finished[0]));
    active[0]->appendPose(PoseMatrix::translation(5, 0));
    active[0]->appendPose(PoseMatrix::translation(6, 0));
  });
  const TrackFrames frames = counter.counts().at(7);
  EXPECT_EQ(frames.followed, 6);
  EXPECT_EQ(frames.matched, 3);
}

// ---------------------------------------------------------------------------------------------
// tracks.png

TEST(TrackMap, TracksInTheirColoursOverAGreyBackground) {
  cv::Mat background(480, 640, CV_8UC3, cv::Scalar(40, 160, 90));
  TrackList finished, active;
  finished.push_back(walk(1, 3, 40, 40.0, 100.0, 10.0, 0.0));  // along y = 100
  active.push_back(walk(1, 8, 40, 40.0, 300.0, 10.0, 0.0));    // along y = 300
  active.push_back(walk(1, 9, 5, 40.0, 200.0, 10.0, 0.0));     // too short: not drawn

  const ExportedTracks tracks = exported(finished, active);
  const cv::Mat map = drawTrackMap(background, tracks);
  ASSERT_EQ(map.size(), background.size());
  ASSERT_EQ(map.type(), CV_8UC3);
  const auto colourAt = [&](int x, int y) {
    const cv::Vec3b p = map.at<cv::Vec3b>(y, x);
    return cv::Scalar(p[0], p[1], p[2]);
  };
  EXPECT_EQ(colourAt(250, 100), trackColour(3));
  EXPECT_EQ(colourAt(250, 300), trackColour(8));
  EXPECT_NE(trackColour(3), trackColour(8));
  // Elsewhere the scene in grey: the short track left no mark.
  const cv::Vec3b plain = map.at<cv::Vec3b>(200, 100);
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_EQ(plain[1], plain[2]);

  const std::string png = written([&](OutputFile& f) { writeTrackMap(background, tracks, f); });
  const cv::Mat decoded =
      cv::imdecode(std::vector<uchar>(png.begin(), png.end()), cv::IMREAD_COLOR);
  EXPECT_EQ(cv::norm(decoded, map, cv::NORM_INF), 0.0);
}

// ---------------------------------------------------------------------------------------------
// run.json

TEST(RunRecord, MissingInputFileIsAnErrorNamingIt) {
  TempDir folder;
  try {
    describeInput("video", folder / "gone.avi");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind((folder / "gone.avi").string() + ": cannot be examined", 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace trailscope
