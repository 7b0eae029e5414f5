/*
 * Runs the BTF and interaction report writers into temporary folders and compares the files they
 * leave, mostly byte for byte. Tests build tracks pose by pose, gather them into a finished and an
 * active list, and pass both through the export filter before a writer sees them. List order
 * matters as much as content, because rows and pairs come out finished tracks first and then in
 * list order. Parameterized suites cover timestamps, run lengths and distances, where one step
 * either way changes the result. The last section makes writing fail and checks that the output of
 * an earlier run survives with no temporary file beside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "reports/interaction_report.h"
#include "tests/test_support.h"
#include "track/track.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using trailscope::testing::folderContents;
using trailscope::testing::readFile;
using trailscope::testing::TempDir;

// The five files are parallel columns: line n of each describes the same exported pose, so their
// line counts must agree.
const std::vector<std::string> kBtfNames = {"timestamp.btf", "ximage.btf", "yimage.btf",
                                            "angle.btf", "id.btf"};

// getline drops the newline, so a file ending in one gives no extra empty entry. A file that
// cannot be opened gives an empty vector, which the size checks then report. Where the final
// newline matters, the tests compare readFile output instead.
std::vector<std::string> readLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Puts a newline after the last line too, as the writers do, so the result can be compared with a
// whole file.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Names in the folder that start with '.', as the temporary files of a report would.
std::vector<std::string> hiddenFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

// Poses are appended in order, so poses[k] belongs to frame firstFrame + k. Tests rely on that to
// work out the expected frames by hand.
std::unique_ptr<Track> makeTrack(int firstFrame, int id, const std::vector<PoseMatrix>& poses) {
  auto track = std::make_unique<Track>(firstFrame, 0, 0, id);
  for (const PoseMatrix& pose : poses) track->appendPose(pose);
  return track;
}

// A track that stays at (x, y) for `count` poses.
std::unique_ptr<Track> still(int firstFrame, int id, int count, double x = 100.0, double y = 50.0) {
  return makeTrack(
      firstFrame, id,
      std::vector<PoseMatrix>(static_cast<size_t>(count), PoseMatrix::translation(x, y)));
}

// unique_ptr cannot be copied out of an initializer list, so the tracks arrive as up to three
// parameters that default to null. Nulls are skipped and the order is kept, so listOf(a, b) gives
// a list of exactly two.
TrackList listOf(std::unique_ptr<Track> a = nullptr, std::unique_ptr<Track> b = nullptr,
                 std::unique_ptr<Track> c = nullptr) {
  TrackList list;
  // Iterating over the addresses lets each move take the track out of the parameter itself.
  for (auto* track : {&a, &b, &c}) {
    if (*track) list.push_back(std::move(*track));
  }
  return list;
}

// The tracks a run would export from these lists, with the default minimum of poses.
ExportedTracks exported(const TrackList& finished, const TrackList& active) {
  // The tests below expect this minimum to be ten: a track of nine poses is dropped and one of ten
  // is kept.
  return exportedTracks(finished, active, kDefaultMinimumExportPoses);
}

// ---------------------------------------------------------------------------------------------
// BTF

class TimestampOf : public ::testing::TestWithParam<std::pair<int, int>> {};

// frame × 33.33333206176758, truncated: multiples of 3 land one millisecond low.
TEST_P(TimestampOf, FrameAt30FramesPerSecond) {
  // Frame 3 gives 3 × 33.33333206 = 99.999996, which truncates to 99 where rounding would give
  // 100.
  EXPECT_EQ(btfTimestamp(GetParam().first), GetParam().second);
}

// Frame 1 gives 33.33 and so 33, far from any edge. Frame 300 gives 9999.9996 and so 9999, which
// shows that the shortfall stays at one millisecond over longer times.
INSTANTIATE_TEST_SUITE_P(Frames, TimestampOf,
                         ::testing::Values(std::pair{0, 0}, std::pair{1, 33}, std::pair{2, 66},
                                           std::pair{3, 99}, std::pair{4, 133}, std::pair{30, 999},
                                           std::pair{120, 3999}, std::pair{300, 9999}));

// Having nothing to export is no reason to skip a file: a reader finds the full set of five, each
// with zero bytes.
TEST(Btf, WithoutTracksOfTenPosesAllFiveFilesAreEmpty) {
  TempDir folder;
  writeBtf(exported({}, {}), folder.path());
  for (const std::string& name : kBtfNames) {
    ASSERT_TRUE(fs::is_regular_file(folder.path() / name)) << name;
    EXPECT_EQ(fs::file_size(folder.path() / name), 0u) << name;
  }

  // Earlier content is replaced, also when only short tracks exist.
  for (const std::string& name : kBtfNames) std::ofstream(folder.path() / name) << "old\n";
  // Nine and three poses are both under the minimum, so the filter hands over no track although
  // neither list is empty.
  writeBtf(exported(listOf(still(0, 1, 9)), listOf(still(5, 2, 3))), folder.path());
  for (const std::string& name : kBtfNames) {
    EXPECT_EQ(readFile(folder.path() / name), "") << name;
  }
  EXPECT_TRUE(hiddenFiles(folder.path()).empty());
}

// The minimum applies to each track alone, not to the poses in total: the two tracks have nineteen
// together, yet id 7 leaves no row.
TEST(Btf, NinePosesGiveNothingTenPosesGiveTenRows) {
  TempDir folder;
  writeBtf(exported(listOf(still(0, 7, 9)), listOf(still(0, 8, 10))), folder.path());
  EXPECT_EQ(readFile(folder.path() / "id.btf"), "8\n8\n8\n8\n8\n8\n8\n8\n8\n8\n");
  EXPECT_EQ(readFile(folder.path() / "timestamp.btf"),
            "0\n33\n66\n99\n133\n166\n199\n233\n266\n299\n");
  for (const std::string& name : kBtfNames) {
    EXPECT_EQ(readLines(folder.path() / name).size(), 10u) << name;
  }
}

// The track starts at frame 20, so the first timestamp is 20 × 33.33333206 = 666.67, written as
// 666. Counting from the pose index would give 0 instead.
TEST(Btf, PoseKIsExportedUnderFrameFirstPlusKWithTruncatedPositions) {
  // The values separate truncation from its neighbours. 12.99 gives 12, not 13; -1.7 gives -1,
  // where rounding down would give -2; and -0.4 gives a plain 0 without a minus sign.
  const double xs[] = {12.99, -0.4, -1.7, 0.0, 5.5, 100.0, 7.999, -12.99, 3.0, 0.4};
  const double ys[] = {-0.4, 12.99, 0.999, -0.999, 2.0, 3.5, 4.0, 5.0, 6.0, 7.0};
  std::vector<PoseMatrix> poses;
  for (int k = 0; k < 10; ++k) poses.push_back(PoseMatrix::translation(xs[k], ys[k]));
  TempDir folder;
  writeBtf(exported({}, listOf(makeTrack(20, 4, poses))), folder.path());

  EXPECT_EQ(readFile(folder.path() / "timestamp.btf"),
            "666\n699\n733\n766\n799\n833\n866\n899\n933\n966\n");
  EXPECT_EQ(readFile(folder.path() / "ximage.btf"), "12\n0\n-1\n0\n5\n100\n7\n-12\n3\n0\n");
  EXPECT_EQ(readFile(folder.path() / "yimage.btf"), "0\n12\n0\n0\n2\n3\n4\n5\n6\n7\n");
  EXPECT_EQ(readFile(folder.path() / "id.btf"), "4\n4\n4\n4\n4\n4\n4\n4\n4\n4\n");
}

// The first two numbers of a pose are the cosine and sine of its heading, the last two its
// position. 0.01 rad is 0.572958 degrees, yet 0.572939 is expected: the test fixes the result of
// the single precision path, so a more exact calculation would fail here.
TEST(Btf, HeadingPassesThroughSinglePrecisionAndPrintsSixDecimals) {
  // In double these would print 90.000003 and 180.000005.
  std::vector<PoseMatrix> poses = {{1.0, 0.0, 400.0, 240.0},
                                   {0.0, 1.0, 400.0, 240.0},
                                   {-1.0, 0.0, 400.0, 240.0},
                                   {0.0, -1.0, 400.0, 240.0},
                                   {std::cos(0.01), std::sin(0.01), 400.0, 240.0}};
  // Five poses would fall under the export minimum. The padding has heading 0, which the check of
  // the tenth line confirms.
  poses.resize(10, PoseMatrix{1.0, 0.0, 400.0, 240.0});
  TempDir folder;
  writeBtf(exported(listOf(makeTrack(0, 1, poses)), {}), folder.path());
  const std::vector<std::string> angles = readLines(folder.path() / "angle.btf");
  // A fatal check, because indexing a shorter vector below would be undefined behaviour.
  ASSERT_EQ(angles.size(), 10u);
  EXPECT_EQ(angles[0], "0.000000");
  EXPECT_EQ(angles[1], "90.000000");
  EXPECT_EQ(angles[2], "180.000000");
  EXPECT_EQ(angles[3], "-90.000000");
  EXPECT_EQ(angles[4], "0.572939");
  EXPECT_EQ(angles[9], "0.000000");
}

TEST(Btf, RowsSortedByFrameFinishedBeforeActiveEarlierTrackFirst) {
  // Finished: id 9 on frames 111-120 at x 10, id 4 on 120-129 at x 20; active: id 1 on 115-124
  // at x 30. Ids run against the list order on purpose.
  TempDir folder;
  writeBtf(exported(listOf(still(111, 9, 10, 10.0), still(120, 4, 10, 20.0)),
                    listOf(still(115, 1, 10, 30.0))),
           folder.path());

  std::vector<std::string> ids, xs;
  // Adds one expected row to both columns at once, so ids and x positions cannot drift apart while
  // the frames are walked.
  auto row = [&](int id) {
    ids.push_back(std::to_string(id));
    xs.push_back(id == 9 ? "10" : id == 4 ? "20" : "30");
  };
  for (int frame = 111; frame <= 114; ++frame) row(9);
  // The comma runs both calls for every frame: the finished track's row first, then the active
  // one's.
  for (int frame = 115; frame <= 119; ++frame) row(9), row(1);
  // The one frame with three tracks. Both finished tracks come before the active one, and 9 comes
  // before 4 because it is earlier in the list, not because of its id.
  row(9), row(4), row(1);  // frame 120
  for (int frame = 121; frame <= 124; ++frame) row(4), row(1);
  for (int frame = 125; frame <= 129; ++frame) row(4);
  EXPECT_EQ(readFile(folder.path() / "id.btf"), joinLines(ids));
  EXPECT_EQ(readFile(folder.path() / "ximage.btf"), joinLines(xs));

  const std::vector<std::string> times = readLines(folder.path() / "timestamp.btf");
  ASSERT_EQ(times.size(), 30u);
  EXPECT_EQ(times.front(), "3699");  // frame 111
  // Frames 111-114 give one row each and 115-119 two each, so 4 + 10 = 14 rows come before frame
  // 120 and its rows have indices 14 to 16.
  EXPECT_EQ(times[14], "3999");      // the three rows of frame 120
  EXPECT_EQ(times[15], "3999");
  EXPECT_EQ(times[16], "3999");
  EXPECT_EQ(times.back(), "4299");  // frame 129
  for (const std::string& name : kBtfNames) {
    EXPECT_EQ(readLines(folder.path() / name).size(), 30u) << name;
  }
}

// Writing twice from the same list shows that nothing is remembered between calls: the second
// result has 11 rows, not 10 + 11.
TEST(Btf, ActiveTrackIsExportedWithThePosesItHasNow) {
  TempDir folder;
  TrackList active = listOf(still(0, 3, 10));
  writeBtf(exported({}, active), folder.path());
  EXPECT_EQ(readLines(folder.path() / "id.btf").size(), 10u);
  // This becomes pose 10 of a track starting at frame 0, so its timestamp is 10 × 33.33 = 333.
  active[0]->appendPose(PoseMatrix::translation(1.0, 2.0));
  writeBtf(exported({}, active), folder.path());
  const std::vector<std::string> xs = readLines(folder.path() / "ximage.btf");
  ASSERT_EQ(xs.size(), 11u);
  EXPECT_EQ(xs.back(), "1");
  EXPECT_EQ(readLines(folder.path() / "timestamp.btf").back(), "333");
}

// ---------------------------------------------------------------------------------------------
// Interaction report

const std::string kHeader =
    "<html><title>Trailscope Interactions Report</title>\n"
    "<body><font face=\"arial, helvetica\"><table border=\"1\" >\n"
    "<tr><td><b>Ant 1 ID</b></td><td><b>Ant 2 ID</b></td><td><b>Interaction start "
    "frame</b></td><td><b>Interaction end frame</b></td></tr>\n";
// A report without interactions is the header followed directly by this text.
const std::string kFooter = "</table></font></body>\n</html>\n";

// Frames are passed as printed, one above the loop frames used in the tests' comments: a run
// starting at loop frame 100 is written as 101.
std::string row(int first, int second, int start, int end) {
  return "<tr><td>" + std::to_string(first) + "</td><td>" + std::to_string(second) + "</td><td>" +
         std::to_string(start) + "</td><td>" + std::to_string(end) + "</td></tr>\n";
}

// Each call gets a folder of its own, so reports cannot affect one another. The text is read
// before the folder goes out of scope at the return.
std::string report(const TrackList& finished, const TrackList& active) {
  TempDir folder;
  writeInteractionReport(exported(finished, active), folder.path());
  EXPECT_TRUE(hiddenFiles(folder.path()).empty());
  return readFile(folder.path() / "interaction_report.html");
}

// Fifty poses are well over the export minimum, so what empties these reports is the lack of a
// partner.
TEST(InteractionReport, FewerThanTwoTracksGiveOnlyTheFrame) {
  EXPECT_EQ(report({}, {}), kHeader + kFooter);
  EXPECT_EQ(report({}, listOf(still(0, 1, 50))), kHeader + kFooter);
  EXPECT_EQ(report(listOf(still(0, 1, 50)), {}), kHeader + kFooter);
}

// One pair of tracks, described by the frames at which it is close, and the rows that must follow.
struct RunCase {
  const char* name;
  int firstFrame;
  std::string pattern;  // per loop frame: 'c' close, 'f' far
  // Printed start and end frames. The end is the start plus the number of close frames, as in 101
  // + 11 = 112.
  std::vector<std::pair<int, int>> runs;
};

class CloseRuns : public ::testing::TestWithParam<RunCase> {};

// Track 7 (finished) stays at (100, 50); track 3 (active) shares its place on close frames and
// sits 100 px away on far frames.
TEST_P(CloseRuns, RowsFollowTheRunRules) {
  const RunCase& param = GetParam();
  std::vector<PoseMatrix> poses;
  for (const char c : param.pattern) {
    // Only x changes, by 100 px, so a far frame is nowhere near the distance limit; the limit
    // itself is tested in Closeness.
    poses.push_back(PoseMatrix::translation(c == 'c' ? 100.0 : 200.0, 50.0));
  }
  const int count = static_cast<int>(param.pattern.size());
  std::string expected = kHeader;
  // The finished track is named first although 7 is greater than 3.
  for (const auto& [start, end] : param.runs) expected += row(7, 3, start, end);
  expected += kFooter;
  EXPECT_EQ(report(listOf(still(param.firstFrame, 7, count)),
                   listOf(makeTrack(param.firstFrame, 3, poses))),
            expected);
}

std::string repeat(char c, int count) { return std::string(static_cast<size_t>(count), c); }

// A row needs at least eleven close frames and a far frame to end the run. With ten or fewer, a
// far frame neither writes nor resets: in farInsideShortRun ten close frames, a skipped far one
// and one more close make eleven, so the row ends at 201 + 11 = 212. Once a row is written
// counting starts afresh, as twoRunsOfOnePair shows. Thirty close frames up to the end of the
// tracks give no row, because no far frame closes them.
INSTANTIATE_TEST_SUITE_P(
    Patterns, CloseRuns,
    ::testing::Values(
        // Loop frames 100-110 close, 111 far.
        RunCase{"elevenThenFar", 95, "fffff" + repeat('c', 11) + "ffff", {{101, 112}}},
        // 200-209 close, 210 far (too short a run: kept open), 211 close, 212 far.
        RunCase{"farInsideShortRun", 198, "ff" + repeat('c', 10) + "fcff", {{201, 212}}},
        RunCase{"twoRunsOfOnePair",
                10,
                repeat('c', 11) + "f" + repeat('c', 12) + "f",
                {{11, 22}, {23, 35}}},
        RunCase{"smallestRow", 0, repeat('c', 11) + "f", {{1, 12}}},
        RunCase{"tenCloseThenFar", 0, repeat('c', 10) + "ff", {}},
        RunCase{"openRunAtTheEnd", 0, "ff" + repeat('c', 30), {}},
        RunCase{"tenCommonFramesAllClose", 0, repeat('c', 10), {}},
        RunCase{"neverClose", 0, repeat('f', 20), {}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Places for two tracks, a and b, and whether they count as close. Coordinates are multiplied by 4
// and truncated before the distance is taken.
struct DistanceCase {
  const char* name;
  double ax, ay, bx, by;
  bool close;
};

class Closeness : public ::testing::TestWithParam<DistanceCase> {};

// Eleven frames at the given places, then a far frame: a row appears only if they were close.
TEST_P(Closeness, PositionsOnTheQuarterPixelGridCloserThan30) {
  const DistanceCase& param = GetParam();
  // Eleven is the smallest number of close frames that gives a row, and the twelfth pose, far
  // apart, is what makes it appear. A close pair therefore gives exactly the row 1 to 12.
  std::vector<PoseMatrix> a(11, PoseMatrix::translation(param.ax, param.ay));
  std::vector<PoseMatrix> b(11, PoseMatrix::translation(param.bx, param.by));
  a.push_back(PoseMatrix::translation(0.0, 0.0));
  b.push_back(PoseMatrix::translation(500.0, 500.0));
  const std::string expected = kHeader + (param.close ? row(1, 2, 1, 12) : "") + kFooter;
  EXPECT_EQ(report({}, listOf(makeTrack(0, 1, a), makeTrack(0, 2, b))), expected);
}

// Close means a squared grid distance below 900. 107.4 becomes 429, which is 29 from 400, so it is
// close; 107.5 becomes 430, and 30² = 900 is not. In truncTowardZero, rounding down would give -30
// and lose the row. In huge, 50000² = 2500000000 would wrap to a negative 32-bit number and pass
// as close.
INSTANTIATE_TEST_SUITE_P(
    Places, Closeness,
    ::testing::Values(DistanceCase{"grid429", 100.0, 50.0, 107.4, 50.0, true},      // d² 841
                      DistanceCase{"grid430", 100.0, 50.0, 107.5, 50.0, false},     // d² 900
                      DistanceCase{"grid429_96", 100.0, 50.0, 107.49, 50.0, true},  // 429.96 -> 429
                      DistanceCase{"vertical", 100.0, 50.0, 100.0, 42.5, false},    // 200 vs 170
                      // 0.4 -> 0 and -29.8 -> -29: toward zero, not down.
                      DistanceCase{"truncTowardZero", 0.1, 0.0, -7.45, 0.0, true},
                      DistanceCase{"diagonal", 0.0, 0.0, 5.0, 5.0, true},  // 20² + 20² = 800
                      // 50000² overflows 32 bits; the pair is far apart all along.
                      DistanceCase{"huge", 0.0, 0.0, 12500.0, 0.0, false}),
    [](const ::testing::TestParamInfo<DistanceCase>& info) {
      return std::string(info.param.name);
    });

TEST(InteractionReport, PairIsComparedAtTheSameFrame) {
  // Both tracks sit at x = 10·frame; a pose off by one frame would be 10 px away.
  auto walker = [](int firstFrame, int id, int count, int farFrom) {
    std::vector<PoseMatrix> poses;
    for (int k = 0; k < count; ++k) {
      // Position follows the frame, not the pose index: at frame 10 the first track is at pose 10
      // and the second at pose 0, both at x = 100. Matching by index would put them 100 px apart.
      const int frame = firstFrame + k;
      // A limit of 1000 lies beyond the frames used here, so that track stays at y 50 throughout.
      poses.push_back(PoseMatrix::translation(10.0 * frame, frame >= farFrom ? 900.0 : 50.0));
    }
    return makeTrack(firstFrame, id, poses);
  };
  // Common loop frames 10-24: close 10-23, far at 24.
  EXPECT_EQ(report(listOf(walker(0, 5, 30, 1000)), listOf(walker(10, 6, 15, 24))),
            kHeader + row(5, 6, 11, 25) + kFooter);
}

TEST(InteractionReport, TrackWithNinePosesTakesPartInNoPair) {
  EXPECT_EQ(report(listOf(still(0, 1, 9)), listOf(still(0, 2, 30))), kHeader + kFooter);
}

// Pairs are taken in list order and their rows are not sorted by frame: (2, 5) starts at 12,
// before the 13 of (8, 5), and still comes last.
TEST(InteractionReport, FinishedTrackComesFirstAndPairsFollowListOrder) {
  // Finished 8 stays at x 0. Active 2 is at x 0 on frames 0-10, then at x 100. Active 5 is at
  // x 100 on frames 0-11, at x 0 on 12-22, at x 100 on 23-38 and at x 500 on 39.
  auto path = [](auto xAt) {
    std::vector<PoseMatrix> poses;
    // The tracks start at frame 0, so the loop counter serves as both pose index and frame.
    for (int frame = 0; frame < 40; ++frame) poses.push_back({1.0, 0.0, xAt(frame), 0.0});
    return poses;
  };
  TrackList finished = listOf(still(0, 8, 40, 0.0, 0.0));
  TrackList active =
      listOf(makeTrack(0, 2, path([](int f) { return f <= 10 ? 0.0 : 100.0; })),
             makeTrack(0, 5, path([](int f) {
                         return f <= 11 ? 100.0 : f <= 22 ? 0.0 : f <= 38 ? 100.0 : 500.0;
                       })));
  // (8, 2): close 0-10. (8, 5): close 12-22. (2, 5): close 11, far 12-22 (run kept open),
  // close 23-38, far 39: 17 close frames from 12.
  EXPECT_EQ(report(finished, active),
            kHeader + row(8, 2, 1, 12) + row(8, 5, 13, 24) + row(2, 5, 12, 29) + kFooter);
}

// ---------------------------------------------------------------------------------------------
// Failures

void writeBoth(const fs::path& folder, int id) {
  // Twelve poses pass the export minimum, so the earlier BTF files have content that could be
  // lost.
  writeBtf(exported({}, listOf(still(0, id, 12))), folder);
  // The two tracks share one place for all twelve frames, but no far frame ends the run, so this
  // report holds only header and footer.
  writeInteractionReport(exported({}, listOf(still(0, id, 12), still(0, id + 1, 12))), folder);
}

// The folder's lock comes first, so the folder is what the message names.
TEST(ReportFailure, MissingFolderIsAnErrorNamingTheFolder) {
  TempDir folder;
  // The folder is named but not created, and the last check makes sure that the writers did not
  // create it either.
  const fs::path missing = folder.path() / "no-such-folder";
  const std::string expected =
      missing.string() + ": output folder cannot be locked (" + std::strerror(ENOENT) + ")";
  try {
    writeBtf(exported({}, listOf(still(0, 1, 10))), missing);
    // FAIL leaves the test by returning, not by throwing an Error, so the handler below cannot
    // swallow it.
    FAIL() << "writing into a missing folder succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), expected);
  }
  try {
    // Even with nothing to export the folder is needed, so the error must come here too.
    writeInteractionReport(exported({}, {}), missing);
    FAIL() << "writing into a missing folder succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), expected);
  }
  EXPECT_FALSE(fs::exists(missing));
}

TEST(ReportFailure, FolderThatIsARegularFileIsAnError) {
  TempDir folder;
  const fs::path file = folder.path() / "plain.txt";
  std::ofstream(file) << "not a folder\n";
  // Two ways a path can fail to be a folder: lying below a plain file here, and being that file
  // itself two lines on.
  EXPECT_THROW(writeBtf(exported({}, {}), file / "sub"), Error);
  EXPECT_THROW(writeInteractionReport(exported({}, {}), file / "sub"), Error);
  EXPECT_THROW(writeBtf(exported({}, {}), file), Error);
  EXPECT_EQ(readFile(file), "not a folder\n");
  // The lambda is called on the spot and lists the folder. Exactly one name is expected, so the
  // unspecified order of directory_iterator does not matter.
  EXPECT_EQ(std::vector<std::string>{"plain.txt"}, [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }());
}

TEST(ReportFailure, ReadOnlyFolderKeepsEarlierFiles) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root: permission bits do not stop writes";
  }
  TempDir folder;
  writeBoth(folder.path(), 1);
  // The snapshot is taken while the folder is still writable, after a complete run has filled it.
  const auto before = folderContents(folder.path());
  // Without write permission no new file can be created in the folder. If chmod itself fails the
  // rest would prove nothing, hence the fatal check.
  ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
  EXPECT_THROW(writeBtf(exported({}, listOf(still(0, 7, 20))), folder.path()), Error);
  EXPECT_THROW(writeInteractionReport(exported({}, listOf(still(0, 7, 20))), folder.path()), Error);
  // Permissions come back before anything else is checked. The expectations above are not fatal,
  // so this line is reached even when one of them fails.
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  EXPECT_EQ(folderContents(folder.path()), before);
  EXPECT_TRUE(hiddenFiles(folder.path()).empty());
}

class BlockedTarget : public ::testing::TestWithParam<std::string> {};

// A folder in the place of one output file makes its replacement fail, for root as well. The
// other files of the earlier run must stay as they were and no temporary may be left.
TEST_P(BlockedTarget, FailureKeepsEarlierFilesAndLeavesNoTemporary) {
  const std::string& blocked = GetParam();
  TempDir folder;
  writeBoth(folder.path(), 1);
  fs::remove(folder.path() / blocked);
  fs::create_directory(folder.path() / blocked);
  // Taken after the swap of file for folder, so that the blocking folder is part of the state that
  // must stay the same.
  const auto before = folderContents(folder.path());

  // Ids, places and pose count all differ from what writeBoth wrote, so any file replaced despite
  // the failure would show in the comparison.
  const TrackList active = listOf(still(0, 7, 20, 3.0, 4.0), still(0, 8, 20, 3.0, 4.0));
  try {
    if (blocked == "interaction_report.html") {
      writeInteractionReport(exported({}, active), folder.path());
    } else {
      // The blocked name varies over the BTF set, so the failure must also leave alone those files
      // that could have been replaced.
      writeBtf(exported({}, active), folder.path());
    }
    FAIL() << "replacing " << blocked << " succeeded";
  } catch (const Error& e) {
    // Only the name is looked for, not the whole message.
    EXPECT_NE(std::string(e.what()).find(blocked), std::string::npos) << e.what();
  }

  EXPECT_EQ(folderContents(folder.path()), before);
  EXPECT_TRUE(fs::is_directory(folder.path() / blocked));
  EXPECT_TRUE(hiddenFiles(folder.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BlockedTarget,
                         ::testing::Values("timestamp.btf", "angle.btf", "id.btf",
                                           "interaction_report.html"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may hold letters, digits and underscores only, so the
                           // extension is cut off: "id.btf" becomes "id".
                           return info.param.substr(0, info.param.find('.'));
                         });

}  // namespace
}  // namespace trailscope
