// A finished run read back and corrected, in process: trajectories.csv and contacts.csv parsed
// and refused, poses rebuilt from rows, and the corrections model (the file format, each action,
// refusals, writing the file).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "io/output_file.h"
#include "reports/exported_tracks.h"
#include "reports/trajectories_csv.h"
#include "review/correction_choices.h"
#include "review/corrections.h"
#include "review/doubt_ranking.h"
#include "review/run_results.h"
#include "review/run_tracks.h"
#include "tests/test_support.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// The message of the Error `f` throws, or "" when it throws none.
template <typename F>
std::string errorOf(F f) {
  // Only Error is caught. Another exception leaves the helper and fails the test, so a wrong
  // exception type cannot pass as a refusal, and a missing one shows as an empty string.
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// ---- trajectories.csv and contacts.csv read back ----

TEST(TrajectoriesCsv, RowsAreIndexedByIdAndByFrame) {
  // Columns are frame, time, id, x, y, heading, predicted and contact. The rows are grouped by
  // frame, while the parser must gather them by id: 4 gets frames 3-4 and 7 gets 3-5.
  const std::string text = std::string(kTrajectoriesHeader) +
                           "3,0.1,4,10.5,20.25,-90.000000,0,0\n"
                           "3,0.1,7,30,40,45.000000,0,1\n"
                           "4,0.13,4,11,21,-89.5,1,0\n"
                           "4,0.13,7,31,41,44,0,1\n"
                           "5,0.16,7,32,42,43,0,0\n";
  const RunTracks tracks = parseTrajectoriesCsv(text, "t.csv");
  ASSERT_EQ(tracks.byId().size(), 2u);
  const TrackRows* four = tracks.find(4);
  // Fatal, because the lines below dereference the pointer.
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->firstFrame, 3);
  EXPECT_EQ(four->lastFrame(), 4);
  EXPECT_EQ(four->at(3).x, 10.5);
  EXPECT_EQ(four->at(3).heading, -90.0);
  // The two flags become one kind: predicted gives interpolated, contact gives contact, and
  // neither gives measured.
  EXPECT_EQ(four->at(4).kind, PoseKind::kInterpolated);
  EXPECT_EQ(tracks.find(7)->at(3).kind, PoseKind::kContact);
  EXPECT_EQ(tracks.find(7)->at(5).kind, PoseKind::kMeasured);
  EXPECT_EQ(tracks.idsAt(3), (std::vector<int>{4, 7}));
  EXPECT_EQ(tracks.idsAt(5), (std::vector<int>{7}));
  // A frame after the last row gives an empty list, not an error, so callers can ask about any
  // such frame.
  EXPECT_TRUE(tracks.idsAt(6).empty());
  EXPECT_EQ(tracks.lastFrame(), 5);
  EXPECT_EQ(tracks.rowCount(), 5);
  // Five is a frame in this table but no id, so a mixed-up column would show here.
  EXPECT_EQ(tracks.find(5), nullptr);
  // The classic method leaves predicted and contact empty.
  const RunTracks classic =
      parseTrajectoriesCsv(std::string(kTrajectoriesHeader) + "1,0,0,1,2,3,,\n", "c.csv");
  // Empty flags are kept apart from 0,0: the kind has no value at all instead of being measured.
  EXPECT_FALSE(classic.find(0)->at(1).kind.has_value());
}

// A table that must be refused and the message it must give.
struct BadTable {
  const char* name;
  std::string text;
  std::string message;  // after "bad.csv:"
};

class BadTrajectories : public ::testing::TestWithParam<BadTable> {};

TEST_P(BadTrajectories, AreRefusedWithTheLineAndTheCause) {
  // The second argument only labels the message; the table comes from memory and no such file
  // needs to exist.
  const std::string message = errorOf([&] { parseTrajectoriesCsv(GetParam().text, "bad.csv"); });
  EXPECT_EQ(message, "bad.csv:" + GetParam().message);
}

// The header constant ends with its newline, so rows can be appended directly. As a std::string it
// also lets the cases use +.
const std::string kHeader = kTrajectoriesHeader;

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTrajectories,
    ::testing::Values(
        BadTable{"empty", "", " empty file, no header"},
        BadTable{"header", "frame,id,x,y\n1,0,1,2\n",
                 "1: the header is not 'frame,time_s,id,x,y,heading_deg,predicted,contact'"},
        BadTable{"columns", kHeader + "1,0,0,1,2,3,0\n", "2: expected 8 columns, found 7"},
        BadTable{"number", kHeader + "1,0,0,1,2x,3,0,0\n", "2: y '2x' is not a finite number"},
        BadTable{"nan", kHeader + "1,0,0,nan,2,3,0,0\n", "2: x 'nan' is not a finite number"},
        BadTable{"frame", kHeader + "0,0,0,1,2,3,0,0\n", "2: frame 0 is below 1"},
        BadTable{"id", kHeader + "1,0,1.5,1,2,3,0,0\n", "2: id '1.5' is not a whole number"},
        BadTable{"flag", kHeader + "1,0,0,1,2,3,2,0\n", "2: predicted '2' is neither 0 nor 1"},
        BadTable{"both", kHeader + "1,0,0,1,2,3,1,1\n",
                 "2: a pose cannot be both predicted and in contact"},
        BadTable{"second row", kHeader + "1,0,0,1,2,3,0,0\n1,0,0,1,2,3,0,0\n",
                 "3: a second row of id 0 in frame 1"},
        BadTable{"gap", kHeader + "1,0,0,1,2,3,0,0\n2,0,1,1,2,3,0,0\n3,0,0,1,2,3,0,0\n",
                 "4: id 0 skips from frame 1 to 3"},
        BadTable{"kinds", kHeader + "1,0,0,1,2,3,0,0\n2,0,0,1,2,3,,\n",
                 "3: id 0 has predicted and contact on some rows only"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // "second row" contains a space, which a test name may not, so it becomes second_row. The
      // cast is needed because isalnum is undefined for negative char values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(ContactsCsv, RowsAndRefusals) {
  // The ids share one column, separated by spaces, and can be more than two. The second event
  // leaves its margin empty.
  const auto events = parseContactsCsv(
      "first_frame,last_frame,ids,margin,changed\n39,53,11 12,198.90,0\n45,59,2 3 7,,1\n", "c.csv");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].ids, (std::vector<int>{11, 12}));
  // Exact comparison works, since "198.90" and the literal 198.9 denote the same number and give
  // the same double.
  EXPECT_EQ(events[0].margin, 198.9);
  EXPECT_FALSE(events[0].changed);
  EXPECT_EQ(events[1].ids, (std::vector<int>{2, 3, 7}));
  // A missing margin is read as infinity, which doubtfulOrder below puts last.
  EXPECT_TRUE(std::isinf(events[1].margin));
  EXPECT_TRUE(events[1].changed);
  // First frame 9 and last frame 3: both are valid numbers, so only the comparison between columns
  // can refuse them.
  EXPECT_EQ(errorOf([] {
              parseContactsCsv("first_frame,last_frame,ids,margin,changed\n9,3,1 2,1,0\n", "c.csv");
            }),
            "c.csv:2: frames out of order or below 1");
  EXPECT_EQ(errorOf([] {
              parseContactsCsv("first_frame,last_frame,ids,margin,changed\n1,3,1,1,0\n", "c.csv");
            }),
            "c.csv:2: a contact needs two ids at least");
}

// ---- poses rebuilt from rows ----

// The heading as trajectories.csv and angle.btf print it.
std::string printed(double degrees) {
  // Headings lie within ±180 degrees, so the longest text, such as "-180.000000", has 11
  // characters and fits easily.
  char text[32];
  // The value is narrowed to float and widened again, because %f takes a double. Without the
  // detour the last decimals could differ from those the writers print.
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(static_cast<float>(degrees)));
  return text;
}

TEST(PoseFromRow, GivesBackThePrintedHeadingAndThePosition) {
  // Random poses, some near the frame's edge where the lever's ends fall below 0: the heading
  // the writers measure on the rebuilt pose must print as the original's did.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI);
  // The range starts below 0, so some positions are negative, where truncation toward zero works
  // in the other direction.
  std::uniform_real_distribution<double> position(-3.0, 720.0);
  for (int i = 0; i < 20000; ++i) {
    const double a = angle(random);
    const PoseMatrix original{std::cos(a), std::sin(a), position(random), position(random)};
    TrackRow row;
    row.x = original.tx;
    row.y = original.ty;
    // The row gets the heading only as text with six decimals, which is what a reader of the file
    // has. The position is passed on in full precision.
    row.heading = std::stod(printed(original.headingDegrees()));
    const PoseMatrix rebuilt = poseFromRow(row);
    // The texts are compared, not the angles within a tolerance: a file written again after
    // loading must not change in its last decimal. The check is fatal, so one bad pose does not
    // bring thousands of messages.
    ASSERT_EQ(printed(rebuilt.headingDegrees()), printed(original.headingDegrees()))
        << "pose " << i << " at " << row.x << ", " << row.y;
    // The position must come back bit for bit; only the rotation may be adjusted to meet the
    // printed heading.
    ASSERT_EQ(rebuilt.tx, row.x);
    ASSERT_EQ(rebuilt.ty, row.y);
  }
}

// ---- the doubtful list ----

ContactEvent contact(int first, int last, double margin) {
  // Every event gets the same two ids, so they cannot influence the order under test.
  ContactEvent c;
  c.firstFrame = first;
  c.lastFrame = last;
  c.ids = {1, 2};
  c.margin = margin;
  return c;
}

// The result holds indices into the contacts, most doubtful first. The scores are margin /
// length^0.25, giving 1, 1.5, infinity, 0.75, 1 and 0. The tie at 1 is settled by first frame, so
// the contact at frame 50 comes before the one at frame 100.
TEST(DoubtfulOrder, MarginOverLengthToThePowerThenFirstFrameNoMarginLast) {
  const std::vector<ContactEvent> contacts = {
      contact(100, 115, 2.0),                               // 16 frames: 2 / 2 = 1
      contact(10, 10, 1.5),                                 // 1 frame: 1.5
      contact(300, 300, INFINITY), contact(200, 455, 3.0),  // 256 frames: 3 / 4 = 0.75
      contact(50, 50, 1.0),  // 1 frame: 1, the same as the first but earlier
      contact(60, 60, 0.0)};
  EXPECT_EQ(doubtfulOrder(contacts), (std::vector<int>{5, 3, 4, 0, 1, 2}));
  DoubtOptions marginAlone;
  // Exponent 0 turns every divisor into 1, so the margins 2, 1.5, infinity, 3, 1 and 0 decide
  // alone. The long contact with margin 3 drops from second place to fifth.
  marginAlone.lengthExponent = 0.0;
  EXPECT_EQ(doubtfulOrder(contacts, marginAlone), (std::vector<int>{5, 4, 1, 0, 3, 2}));
  EXPECT_TRUE(doubtfulOrder({}).empty());
  // One value below the range, one above it, and NaN, which a plain test of the form "too low or
  // too high" would let through because both comparisons are false.
  for (const double bad : {-0.1, 2.5, std::nan("")}) {
    DoubtOptions options;
    options.lengthExponent = bad;
    EXPECT_THROW(options.check(), std::invalid_argument) << bad;
    // The options are checked by the function that uses them too, so a caller who forgets check()
    // still gets the exception.
    EXPECT_THROW(doubtfulOrder(contacts, options), std::invalid_argument) << bad;
  }
}

// ---- corrections ----

// A run to correct: id 1 in frames 1-10, id 2 in frames 1-10, id 3 in frames 15-20 (of 30).
// Each row's x is 100 x its original id + its frame, so that every row shows where it came from.
RunTracks smallRun() {
  std::map<int, TrackRows> byId;
  const auto add = [&](int id, int first, int last) {
    // operator[] creates the entry on first use, and the reference then fills it in place. Rows
    // have no frame of their own: row i belongs to firstFrame + i, so the loop may leave none out.
    TrackRows& t = byId[id];
    t.firstFrame = first;
    for (int f = first; f <= last; ++f) {
      TrackRow row;
      // Id 2 in frame 5 gets x = 205, and dividing by 100 gives back the 2. This holds while the
      // frames stay below 100.
      row.x = 100.0 * id + f;
      row.y = 1.0;
      row.heading = 10.0 * id;
      row.kind = PoseKind::kMeasured;
      // The source is stored a second time, so that describe() can check the field against x.
      row.origin = id;
      t.rows.push_back(row);
    }
  };
  add(1, 1, 10);
  add(2, 1, 10);
  add(3, 15, 20);
  return RunTracks(std::move(byId));
}
// More frames than there are rows: 21-30 are valid in a correction although no track reaches them.
constexpr int kRunFrames = 30;

// Each id's rows as "first-last:origins", the origin of a row being the id it came from (or 0
// for a filled-in row): "1-10:1x4,2x6".
std::map<int, std::string> describe(const RunTracks& tracks) {
  // Runs of equal origin are collapsed while walking the frames, so one short string shows both
  // where an id's rows lie and where they came from.
  std::map<int, std::string> out;
  for (const auto& [id, rows] : tracks.byId()) {
    std::string text =
        std::to_string(rows.firstFrame) + "-" + std::to_string(rows.lastFrame()) + ":";
    // -1 matches no row's origin, so the first row starts a new run; the zero count keeps that
    // first flush from writing anything.
    int origin = -1, count = 0;
    const auto flush = [&] {
      if (count == 0) return;
      // A comma goes between runs only, and a text still ending in the colon has none yet.
      if (text.back() != ':') text += ',';
      text += std::to_string(origin);
      text += 'x';
      text += std::to_string(count);
    };
    for (int f = rows.firstFrame; f <= rows.lastFrame(); ++f) {
      const TrackRow& row = rows.at(f);
      // Filled-in rows are recognized by their kind, because their x lies between two tracks and
      // would give a misleading id. After swap 1 2 from 5, id 1 has x 101-104 and then 205-210,
      // which gives "1-10:1x4,2x6".
      const int from = row.kind == PoseKind::kInterpolated ? 0 : static_cast<int>(row.x) / 100;
      // A swap or merge must carry the origin along with the position. Filled-in rows came from no
      // id in the run and have -1.
      EXPECT_EQ(row.origin, row.kind == PoseKind::kInterpolated ? -1 : from)
          << "each row knows the id the run wrote it under";
      if (from != origin) {
        flush();
        origin = from;
        count = 0;
      }
      ++count;
    }
    // The loop writes a run only when the next one begins, so the last run has to be written here.
    flush();
    out[id] = text;
  }
  return out;
}

// Correction text, the tracks it must give as describe() prints them, and the labels, which
// default to none so that most cases can omit them.
struct ApplyCase {
  const char* name;
  std::string corrections;
  std::map<int, std::string> expected;
  std::vector<std::pair<int, std::string>> names = {};
};

class Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Apply, EachCorrectionInOrder) {
  const auto corrections = parseCorrections(GetParam().corrections, "c.txt");
  // Each case starts from a fresh smallRun, so no case depends on another.
  const CorrectedTracks result = applyCorrections(smallRun(), corrections, kRunFrames, "c.txt");
  EXPECT_EQ(describe(result.tracks), GetParam().expected);
  EXPECT_EQ(result.names, GetParam().names);
  // The index by frame follows the corrected rows.
  for (const auto& [id, rows] : result.tracks.byId()) {
    for (int f = rows.firstFrame; f <= rows.lastFrame(); ++f) {
      // Moving rows without updating the list of ids per frame would pass the comparison above but
      // fail here.
      const auto& ids = result.tracks.idsAt(f);
      EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << " at " << f;
    }
  }
}

// A merge keeps the id after "into" and fills the gap: 1 ends at 10 and 3 starts at 15, so frames
// 11-14 become four filled-in rows. A split leaves the frames before the given one under the old
// id and gives the rest the next unused id, here 4 and then 5. A label moves with a merged track
// and goes when its track is deleted. A deleted range may reach past the rows, as 8-30 does, and a
// # inside quotes belongs to the label.
INSTANTIATE_TEST_SUITE_P(
    Cases, Apply,
    ::testing::Values(
        ApplyCase{
            "none", "# nothing yet\n\n", {{1, "1-10:1x10"}, {2, "1-10:2x10"}, {3, "15-20:3x6"}}},
        ApplyCase{"swap",
                  "swap 1 2 from 5\n",
                  {{1, "1-10:1x4,2x6"}, {2, "1-10:2x4,1x6"}, {3, "15-20:3x6"}}},
        ApplyCase{"swap_back",
                  "swap 1 2 from 5\nswap 2 1 from 5  # undone\n",
                  {{1, "1-10:1x10"}, {2, "1-10:2x10"}, {3, "15-20:3x6"}}},
        ApplyCase{"merge_fills_the_gap",
                  "merge 3 into 1\n",
                  {{1, "1-20:1x10,0x4,3x6"}, {2, "1-10:2x10"}}},
        ApplyCase{
            "merge_either_order", "merge 1 into 3\n", {{2, "1-10:2x10"}, {3, "1-20:1x10,0x4,3x6"}}},
        ApplyCase{
            "split_gets_a_new_id",
            "split 2 at 4\nsplit 4 at 8\n",
            {{1, "1-10:1x10"}, {2, "1-3:2x3"}, {3, "15-20:3x6"}, {4, "4-7:2x4"}, {5, "8-10:2x3"}}},
        ApplyCase{"delete_whole", "delete 3\n", {{1, "1-10:1x10"}, {2, "1-10:2x10"}}},
        ApplyCase{"delete_ends",
                  "delete 1 frames 1-3\ndelete 2 frames 8-30\n",
                  {{1, "4-10:1x7"}, {2, "1-7:2x7"}, {3, "15-20:3x6"}}},
        ApplyCase{"delete_middle_after_split",
                  "split 1 at 6\ndelete 1 frames 4-5\n",
                  {{1, "1-3:1x3"}, {2, "1-10:2x10"}, {3, "15-20:3x6"}, {4, "6-10:1x5"}}},
        ApplyCase{"names_follow_merges_and_deletions",
                  "name 2 \"x\"\nname 3 \"red\"\nmerge 3 into 1\nsplit 2 at 5\ndelete 2\n"
                  "name 4 \"blue # 2\"  # painted\n",
                  {{1, "1-20:1x10,0x4,3x6"}, {4, "5-10:2x6"}},
                  {{1, "red"}, {4, "blue # 2"}}},
        // A contact names the run's ids even after they are gone: an accept changes nothing.
        ApplyCase{"accept_changes_no_table",
                  "merge 3 into 1\naccept 12 3 1\naccept 2 2 1\n",
                  {{1, "1-20:1x10,0x4,3x6"}, {2, "1-10:2x10"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Correction text that must be refused and the message it must give.
struct Refusal {
  const char* name;
  std::string corrections;
  std::string message;  // after "c.txt:"
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, NameTheLineAndTheReasonAndApplyNothing) {
  // Kept outside the lambda so that it can be inspected after the refusal.
  const RunTracks run = smallRun();
  const std::string message = errorOf([&] {
    // Parsing and applying sit in one call, so refusals of the wording and refusals that depend on
    // the tracks are tested alike.
    applyCorrections(run, parseCorrections(GetParam().corrections, "c.txt"), kRunFrames, "c.txt");
  });
  EXPECT_EQ(message, "c.txt:" + GetParam().message);
  EXPECT_EQ(describe(run), describe(smallRun())) << "the loaded tracks are never changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"unknown_word", "swop 1 2 from 3\n",
                "1: unknown correction 'swop' (known: swap A B from F, merge A into B, split A at "
                "F, delete A, delete A frames F-G, name A \"LABEL\", accept F A B ...)"},
        Refusal{"missing_word", "# a comment\nswap 1 2 3\n",
                "2: 'swap' takes the form of one of: swap A B from F, merge A into B, split A "
                "at F, delete A, delete A frames F-G, name A \"LABEL\", accept F A B ..."},
        Refusal{"not_a_number", "split 1 at x\n",
                "1: frame 'x' is not a whole number of 0 or more"},
        Refusal{"negative_id", "delete -1\n", "1: id '-1' is not a whole number of 0 or more"},
        Refusal{"open_label", "name 1 \"blue\n", "1: a label without its closing quote"},
        Refusal{"accept_without_ids", "accept 5\n",
                "1: 'accept' takes the form of one of: swap A B from F, merge A into B, split A at "
                "F, delete A, delete A frames F-G, name A \"LABEL\", accept F A B ..."},
        Refusal{"accept_twice_one_id", "accept 5 2 2\n", "1: an id named twice"},
        Refusal{"accept_frame_beyond", "accept 31 1 2\n",
                "1: frame 31 is outside the run's frames 1 to 30"},
        Refusal{"self_swap", "swap 2 2 from 3\n", "1: an id cannot swap with itself"},
        Refusal{"bad_range", "delete 1 frames 5-2\n", "1: frames '5-2' end before they start"},
        Refusal{"unknown_id", "swap 1 9 from 3\n", "1: there is no id 9 (any more)"},
        Refusal{"id_gone", "delete 3\nname 3 \"x\"\n", "2: there is no id 3 (any more)"},
        Refusal{"frame_beyond", "swap 1 2 from 31\n",
                "1: frame 31 is outside the run's frames 1 to 30"},
        Refusal{"frame_zero", "split 1 at 0\n", "1: frame 0 is outside the run's frames 1 to 30"},
        Refusal{"swap_leaves_gap", "swap 1 3 from 16\n", "1: id 1 would skip frames"},
        Refusal{"swap_nothing", "swap 1 2 from 25\n",
                "1: neither id 1 nor 2 has rows from frame 25 on"},
        Refusal{"merge_overlap", "merge 1 into 2\n", "1: ids 1 and 2 share frames 1 to 10"},
        Refusal{"split_outside", "split 1 at 1\n",
                "1: id 1 has frames 1 to 10: a split must leave rows on both sides"},
        Refusal{"delete_middle", "delete 1 frames 4-5\n",
                "1: id 1 would skip frames 4 to 5; split it first"},
        Refusal{"delete_elsewhere", "delete 3 frames 1-10\n",
                "1: id 3 has no rows in frames 1-10"}),
    [](const auto& info) { return std::string(info.param.name); });

// The review window adds each correction to the tracks it shows (only the ids it touches move);
// after any sequence, taken or refused line by line, the tracks, labels and index by frame are
// those of all the taken lines applied at once, and a refused line changes nothing.
TEST(Corrections, AddedOneByOneTheyGiveWhatAllAtOnceGive) {
  // A fixed seed and plain remainders give the same sequences on every platform, which library
  // distributions do not promise, so a failing sequence can be repeated.
  std::mt19937 random(11);
  std::map<int, TrackRows> byId;
  for (int id = 0; id < 8; ++id) {
    TrackRows& t = byId[id];
    t.firstFrame = 1 + static_cast<int>(random() % 60);
    // Starts lie in 1-60 and at least 21 frames follow, so there is room for splits and partial
    // deletions; the cap keeps rows inside the 200 frames.
    const int last = std::min(200, t.firstFrame + 20 + static_cast<int>(random() % 140));
    for (int f = t.firstFrame; f <= last; ++f) {
      TrackRow row;
      // The factor 0.4 keeps the frame's share at 80 or less in 200 frames. With factor 1, frame
      // 150 of id 2 would give 350 and be read back as id 3.
      row.x = 100.0 * id + 0.4 * f;  // describe() reads the id back from x
      row.kind = PoseKind::kMeasured;
      row.origin = id;
      t.rows.push_back(row);
    }
  }
  const RunTracks run(std::move(byId));
  constexpr int kFrames = 200;
  // Gives 0 to n - 1. The cast keeps the remainder unsigned, so the result cannot be negative.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int sequence = 0; sequence < 20; ++sequence) {
    CorrectedTracks shown = applyCorrections(run, {}, kFrames, "c.txt");
    std::vector<Correction> taken;
    int refused = 0;
    for (int step = 0; step < 30; ++step) {
      Correction c;
      c.kind = static_cast<Correction::Kind>(pick(6));
      // Only ids 0-7 exist at first, so some picks name an id that is missing until a split
      // creates it. That supplies part of the refusals.
      c.id = pick(14);
      c.other = pick(14);
      // Gives 1 to 205, so a few corrections start after the last frame, 200.
      c.from = 1 + pick(kFrames + 5);
      c.to = std::min(kFrames, c.from + pick(80));
      // About one delete in three carries no frame range.
      if (c.kind == Correction::Kind::kDelete && pick(3) == 0) c.from = c.to = 0;
      if (c.kind == Correction::Kind::kName) c.name = "n" + std::to_string(step);
      // The second id is 20 higher, so the two differ and stand in ascending order.
      if (c.kind == Correction::Kind::kAccept) c.ids = {c.id, c.id + 20};
      if ((c.kind == Correction::Kind::kSwap || c.kind == Correction::Kind::kMerge) &&
          c.id == c.other) {
        // An id paired with itself is left out, so such a step counts as neither taken nor
        // refused.
        continue;
      }
      // Described before the attempt, because applyMoreCorrections changes shown in place.
      const std::map<int, std::string> before = describe(shown.tracks);
      const auto names = shown.names;
      try {
        applyMoreCorrections(shown, {c}, kFrames, "c.txt");
        // Reached only when nothing was thrown, so the list holds exactly the corrections that
        // took effect.
        taken.push_back(c);
      } catch (const Error&) {
        ++refused;
        // A refusal halfway through must not leave half a swap or merge behind.
        EXPECT_EQ(describe(shown.tracks), before) << correctionText(c);
        EXPECT_EQ(shown.names, names);
      }
    }
    // The taken corrections run again from the untouched tracks, giving the reference for the
    // tracks changed step by step.
    const CorrectedTracks once = applyCorrections(run, taken, kFrames, "c.txt");
    EXPECT_EQ(describe(shown.tracks), describe(once.tracks)) << "sequence " << sequence;
    EXPECT_EQ(shown.names, once.names);
    // The next split takes its id from this number, so a difference here would surface as
    // different ids later.
    EXPECT_EQ(shown.largestId, once.largestId);
    // The index kept up to date matches one built afresh from the rows.
    const RunTracks fresh(shown.tracks.byId());
    EXPECT_EQ(shown.tracks.rowCount(), fresh.rowCount());
    EXPECT_EQ(shown.tracks.lastFrame(), fresh.lastFrame());
    // Includes one frame before the first and one after the last, where both indexes must agree as
    // well.
    for (int f = 0; f <= kFrames + 1; ++f) {
      ASSERT_EQ(shown.tracks.idsAt(f), fresh.idsAt(f)) << "frame " << f;
    }
    // Guards the test itself: a sequence in which nearly everything was refused, or nothing was,
    // would compare very little.
    EXPECT_GT(taken.size(), 3u);
    EXPECT_GT(refused, 0);
  }
}

TEST(Corrections, TheRunsIdsAreFoundAfterCorrections) {
  // After a swap and a split, the rows the run wrote as id 1 are held by other ids from the
  // frames where the corrections took them.
  const CorrectedTracks result =
      applyCorrections(smallRun(), parseCorrections("swap 1 2 from 5\nsplit 2 at 8\n", "c.txt"),
                       kRunFrames, "c.txt");
  // The arguments are the run's id and a frame; the result is the id that holds the row now. The
  // swap gives original 1 from frame 5 on to id 2, and the split moves its frames 8-10 on to the
  // new id 4. Original 2 in frame 9 sits under id 1, which was not split.
  EXPECT_EQ(result.tracks.idOf(1, 4), 1);
  EXPECT_EQ(result.tracks.idOf(1, 5), 2);
  EXPECT_EQ(result.tracks.idOf(1, 8), 4);
  EXPECT_EQ(result.tracks.idOf(2, 9), 1);
  EXPECT_EQ(result.tracks.idOf(3, 9), -1) << "id 3 has no row in frame 9";
  // Reading a file sets each row's origin to the id in its own column, the starting point for this
  // lookup.
  EXPECT_EQ(parseTrajectoriesCsv(kHeader + "1,0,6,1,2,3,0,0\n", "t.csv").find(6)->at(1).origin, 6);
}

// What the review window's dialogs offer: the id under a click, the ids one can merge with.
TEST(CorrectionChoices, TheIdNearAPointAndTheMergePartnersNearestInTimeFirst) {
  const RunTracks run = smallRun();  // at frame 5: id 1 at (105, 1), id 2 at (205, 1)
  // The last argument is the reach. From (110, 4) to (105, 1) is about 5.8, well within 25.
  EXPECT_EQ(idNear(run, 5, 110.0, 4.0, 25.0), 1);
  EXPECT_EQ(idNear(run, 5, 190.0, 1.0, 25.0), 2);
  // Halfway between the two tracks, 50 from each.
  EXPECT_EQ(idNear(run, 5, 155.0, 1.0, 25.0), -1) << "none within reach";
  EXPECT_EQ(idNear(run, 12, 110.0, 1.0, 25.0), -1) << "no row in that frame";
  // Frames before the first and after the last give -1, like a frame without rows, so a caller
  // need not check the range first.
  EXPECT_EQ(idNear(run, 0, 101.0, 1.0, 25.0), -1);
  EXPECT_EQ(idNear(run, 99, 101.0, 1.0, 25.0), -1);
  // Tracks with a common frame cannot be merged, so they are not offered.
  EXPECT_EQ(mergePartners(run, 1), (std::vector<int>{3})) << "2 shares its frames";
  // Equal distances in time are settled by the lower id.
  EXPECT_EQ(mergePartners(run, 3), (std::vector<int>{1, 2})) << "both end 5 frames before it";
  const RunTracks later =
      applyCorrections(run, parseCorrections("split 2 at 8\n", "c.txt"), kRunFrames, "c.txt")
          .tracks;
  // After the split, 2 ends at frame 7 and 4 covers 8-10. Id 3 starts at 15, five frames after 4
  // ends, so it comes second; id 1 shares frames with 4 and is left out.
  EXPECT_EQ(mergePartners(later, 4), (std::vector<int>{2, 3})) << "2 ends just before 4";
  // An unknown id has no partners, and asking for them is no error.
  EXPECT_TRUE(mergePartners(run, 9).empty());
}

TEST(CorrectionsFile, WritesWhatItReadsAndReplacesItWhole) {
  TempDir dir;
  const fs::path file = dir / kCorrectionsFileName;
  EXPECT_TRUE(readCorrections(file).empty()) << "no file: no corrections";
  // One line for each form of correction, spelled as the writer spells it, so that the file can be
  // compared with this text byte for byte.
  const std::string text =
      "swap 1 2 from 5\nmerge 3 into 1\nsplit 2 at 4\ndelete 4\ndelete 1 frames 1-3\n"
      "name 2 \"blue-dot\"\naccept 40 2 11 17\n";
  const auto corrections = parseCorrections(text, "c.txt");
  ASSERT_EQ(corrections.size(), 7u);
  EXPECT_EQ(parseCorrections("accept 40 17 2 11\n", "c.txt")[0], corrections[6])
      << "an accept's ids in any order";
  writeCorrections(corrections, file);
  EXPECT_EQ(readFile(file), text);
  EXPECT_EQ(readCorrections(file), corrections);
  EXPECT_EQ(readCorrections(file)[5].line, 6);
  // A file that cannot be written is named, and the earlier one stays whole.
  const std::string message =
      errorOf([&] { writeCorrections(corrections, dir / "missing" / "c.txt"); });
  EXPECT_NE(message.find((dir / "missing" / "c.txt").string()), std::string::npos) << message;
  // Writing an empty list leaves an empty file in place of the seven corrections; the file is not
  // removed.
  writeCorrections({}, file);
  EXPECT_EQ(readFile(file), "");
  // Counts the entries of the folder. Only the corrections file may be there, after two successful
  // writes and a failed one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "no temporary left beside it";
}

}  // namespace
}  // namespace trailscope
