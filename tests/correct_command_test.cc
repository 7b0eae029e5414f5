// trailscope-correct on a generated scene tracked by trailscope-track: the corrected report set
// read back by trailscope-score's own reader, and every refusal with one line and nothing written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "demo/scene_generator.h"
#include "score/observations.h"
#include "score/tracking_score.h"
#include "tests/shared_inputs.h"
#include "tests/test_support.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::folderContents;
using testing::readFile;
using testing::runCommand;
using testing::TempDir;
using testing::writeFile;

// Returns whatever exit code the program ends with, so each test has to check it: 0 where reports
// are expected, 1 for a refusal. The summary and the refusal lines are read from the result's
// errors, not from its output.
CommandResult correct(const std::vector<std::string>& args) {
  return runCommand(testing::binary("cli/trailscope-correct").string(), args);
}

// Reads both sides with the scorer's own readers, so a folder they cannot parse fails the test
// here. One test compares this value with the line trailscope-score prints when given no options,
// so the 20.0 has to agree with what that program uses by default.
double idf1(const fs::path& truth, const fs::path& folder) {
  return scoreTracking(readObservationsCsv(truth), readTrackerOutput(folder), 20.0).idf1;
}

// One scene (8 ants, 150 frames) tracked once with the robust method.
void makeTrackedScene(const fs::path& folder) {
  // Tests below rely on these numbers: the refusals quote frames 1 to 150, the corrections name
  // ids 1, 2, 3 and 5, and the fixed seed keeps the tracks the same from run to run. The frame
  // size is left at its default, which one refusal quotes as 720x480.
  SceneOptions options;
  options.ants = 8;
  options.frames = 150;
  options.seed = 11;
  generateScene(folder / "scene", options);
  const CommandResult run =
      runCommand(testing::binary("cli/trailscope-track").string(),
                 {"--dir", (folder / "scene").string(), "--out", (folder / "run").string(),
                  "--method", "robust", "--quiet"});
  // ASSERT_EQ returns from the function it stands in, so it needs one returning void; that is why
  // the result is left in a folder rather than returned.
  ASSERT_EQ(run.exitCode, 0) << run.errors;
}

// The name and the maker must be the same here as in trackedScene(), or the tests would ask for
// another input than the one made here.
TEST(SharedInputs, Make) { testing::makeSharedInput("tracked-scene", makeTrackedScene); }

// The tracked scene, shared by the tests; each test that changes the run works on a copy.
class CorrectCommand : public ::testing::Test {
 protected:
  static fs::path trackedScene() { return testing::sharedInput("tracked-scene", makeTrackedScene); }
  static fs::path scene() { return trackedScene() / "scene"; }
  static fs::path run() { return trackedScene() / "run"; }
  // A copy of the run's files in a fresh folder (its run.json names the recording by path).
  static fs::path copyOfRun(const TempDir& into) {
    const fs::path copy = into / "run";
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(run())) {
      // Subfolders are skipped: copy_file takes single files and would throw on a directory.
      if (entry.is_regular_file()) fs::copy_file(entry.path(), copy / entry.path().filename());
    }
    return copy;
  }
};

TEST_F(CorrectCommand, WithoutCorrectionsTheReportsComeOutAsTheTrackerWroteThem) {
  TempDir out;
  // Taken before the program runs, so that the last comparison can show a change to the shared
  // run.
  const auto before = folderContents(run());
  const CommandResult result = correct({run().string(), "--out", out.path().string()});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // The expected counts come from the tracker's own table rather than from constants: the set
  // holds each id once, which gives the tracks, and the table's size gives the rows.
  const Observations rows = readObservationsCsv(run() / "trajectories.csv");
  std::set<int> ids;
  for (const Observation& o : rows) ids.insert(o.id);
  std::string summary = "trailscope-correct: 0 corrections applied, ";
  summary += std::to_string(ids.size()) + " tracks, " + std::to_string(rows.size());
  summary += " rows; reports in " + out.path().string() + "\n";
  EXPECT_EQ(result.errors, summary);
  const auto written = folderContents(out.path());
  // The same tracks give the same files, byte for byte, from the rows read back (the robust
  // method orders a frame's rows by id in every file); contacts.csv names the run's ids only.
  std::set<std::string> names = testing::runFileNames(false);
  // Comparing the whole set of names catches an extra file as well as a missing one.
  EXPECT_EQ(testing::fileNames(written), names);
  for (const std::string& name : names) {
    // The record has to differ, since it names this program and the corrections; its fields are
    // checked one by one below.
    if (name == "run.json") continue;
    EXPECT_EQ(written.at(name), before.at(name)) << name;
  }
  EXPECT_EQ(folderContents(run()), before) << "the run's own files are never changed";

  const auto record = nlohmann::json::parse(written.at("run.json"));
  EXPECT_EQ(record["program"], "trailscope-correct");
  EXPECT_EQ(record["corrections"]["applied"], 0);
  EXPECT_EQ(record["corrections"]["run"], run().string());
  EXPECT_EQ(record["video"], nlohmann::json::parse(before.at("run.json"))["video"]);
  EXPECT_EQ(record["result"]["frames_read"], 150);
}

TEST_F(CorrectCommand, ASwapIsUndoneByTheSwapThatFixesItAndScored) {
  // A known identity error: two ants' ids exchanged from frame 60 on, written as a corrected
  // run; correcting that run with the same swap gives the tracker's tables back, and IDF1 its
  // value. Both corrected folders are scored by trailscope-score as any run.
  TempDir work;
  const fs::path wrong = work / "wrong";
  const fs::path fixed = work / "fixed";
  // The accept line changes no table and is not counted as applied.
  writeFile(work / "swap.txt",
            "# two ants exchanged\nswap 2 5 from 60\naccept 58 2 5\nname 2 \"blue-dot\"\n");
  CommandResult result = correct({run().string(), "--corrections", (work / "swap.txt").string(),
                                  "--out", wrong.string(), "--quiet"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // With --quiet even the summary line is left out, so any text here is an unexpected message.
  EXPECT_EQ(result.errors, "");
  // The input is now a corrected folder, so this also shows that such a folder can itself be
  // corrected. A swap is its own inverse: from frame 60 on, id 2 became 5 and now becomes 2 again.
  result = correct({wrong.string(), "--corrections", (work / "swap.txt").string(), "--out",
                    fixed.string(), "--quiet"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;

  const double original = idf1(scene() / "truth.csv", run());
  const double swapped = idf1(scene() / "truth.csv", wrong);
  const double corrected = idf1(scene() / "truth.csv", fixed);
  // If ids 2 and 5 each follow one ant throughout, the best matching pairs each ant with the id it
  // holds for the 91 frames from 60 to 150 and loses the 59 before. That is 118 of 8 x 150 = 1200
  // rows, a drop near 0.10, so 0.05 leaves room for imperfect tracks.
  EXPECT_LT(swapped, original - 0.05) << "the swap costs identities";
  // Exact equality of doubles is fair here because both scores are computed from identical tables.
  EXPECT_EQ(corrected, original);
  EXPECT_EQ(readFile(fixed / "trajectories.csv"), readFile(run() / "trajectories.csv"));
  // Without this, a swap that did nothing both times would pass the comparison above.
  EXPECT_NE(readFile(wrong / "trajectories.csv"), readFile(run() / "trajectories.csv"));

  const CommandResult score = runCommand(testing::binary("cli/trailscope-score").string(),
                                         {(scene() / "truth.csv").string(), fixed.string()});
  ASSERT_EQ(score.exitCode, 0) << score.errors;
  char line[64];
  // The line break is part of the text searched for, so the printed value must end after its
  // fourth decimal.
  std::snprintf(line, sizeof line, "IDF1: %.4f\n", original);
  EXPECT_NE(score.output.find(line), std::string::npos) << score.output;

  const auto record = nlohmann::json::parse(readFile(wrong / "run.json"));
  // The swap and the name make 2; the comment line and the accept line add nothing.
  EXPECT_EQ(record["corrections"]["applied"], 2);
  EXPECT_EQ(record["corrections"]["names"]["2"], "blue-dot");
  EXPECT_EQ(record["corrections"]["file"], (work / "swap.txt").string());
}

TEST_F(CorrectCommand, TheDefaultsAreTheRunsCorrectionsFileAndAFolderInsideIt) {
  TempDir work;
  // The default output goes inside the run's folder, so running this on the shared run would
  // change the input of the other tests.
  const fs::path copy = copyOfRun(work);
  writeFile(copy / "corrections.txt", "delete 3\n");
  const CommandResult result = correct({copy.string()});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const Observations rows = readObservationsCsv(copy / "corrected" / "trajectories.csv");
  // An empty table would pass the loop below without checking anything.
  ASSERT_FALSE(rows.empty());
  for (const Observation& o : rows) ASSERT_NE(o.id, 3);
}

struct Refusal {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::string corrections;                          // written to the corrections file
  std::function<void(const fs::path& run)> damage;  // done to a copy of the run first
  std::string message;  // the one line; RUN stands for the copy's folder, SCENE the recording's
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from CorrectCommand.
class CorrectRefuses : public CorrectCommand, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CorrectRefuses, WithExitOneOneLineAndNothingWritten) {
  TempDir work;
  const fs::path copy = copyOfRun(work);
  // Cases with nullptr leave the run as it is; calling an empty std::function would throw.
  if (GetParam().damage) GetParam().damage(copy);
  writeFile(copy / "corrections.txt", GetParam().corrections);
  // Taken after the damage and the corrections file, so that only what the program itself does can
  // make a difference.
  const auto before = folderContents(copy);
  const CommandResult result = correct({copy.string()});
  EXPECT_EQ(result.exitCode, 1);
  std::string expected = "trailscope-correct: ";
  expected += GetParam().message;
  expected += '\n';
  for (const auto& [word, path] : {std::pair{"RUN", copy}, std::pair{"SCENE", scene()}}) {
    // Repeats until the word is gone, as a message can hold it more than once: no_recording has
    // RUN at its start and again in "nor in RUN".
    for (size_t at; (at = expected.find(word)) != std::string::npos;) {
      expected.replace(at, std::strlen(word), path.string());
    }
  }
  EXPECT_EQ(result.errors, expected);
  // Asked separately, so that even an empty output folder counts as something written.
  EXPECT_FALSE(fs::exists(copy / "corrected")) << "nothing written";
  EXPECT_EQ(folderContents(copy), before);
}

// Edits run.json's value at a JSON pointer.
std::function<void(const fs::path&)> setInRecord(const std::string& pointer, nlohmann::json v) {
  // Captures copies, because the function is called only when its test runs, long after
  // setInRecord's arguments are gone.
  return [pointer, v](const fs::path& run) {
    auto record = nlohmann::json::parse(readFile(run / "run.json"));
    // A pointer to a key that is not there adds it instead of failing, so the pointer must match
    // the record's layout exactly for the case to test anything.
    record[nlohmann::json::json_pointer(pointer)] = v;
    writeFile(run / "run.json", record.dump(2));
  };
}

// Each case expects the complete line, with the file and, for a bad correction or table row, its
// line number. In unknown_id the first line is valid and the second is not, which shows that one
// bad line stops the whole file.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectRefuses,
    ::testing::Values(
        Refusal{"unknown_id", "swap 1 2 from 10\nmerge 99 into 1\n", nullptr,
                "RUN/corrections.txt:2: there is no id 99 (any more)"},
        Refusal{"frame_beyond_the_run", "split 1 at 151\n", nullptr,
                "RUN/corrections.txt:1: frame 151 is outside the run's frames 1 to 150"},
        Refusal{"damaged_line", "swap 1 2 from 10\nswap 1 2 fr\n", nullptr,
                "RUN/corrections.txt:2: 'swap' takes the form of one of: swap A B from F, merge "
                "A into B, split A at F, delete A, delete A frames F-G, name A \"LABEL\", accept F "
                "A B ..."},
        Refusal{"no_recording", "", setInRecord("/inputs/video/path", "/nonexistent/colony.avi"),
                "RUN/run.json: the video it names, /nonexistent/colony.avi, is neither there nor "
                "in RUN: the results need their recording"},
        Refusal{"another_frame_size", "", setInRecord("/video/width", 640),
                "SCENE/ants-colony2.avi: its frames are 720x480, but RUN/run.json describes "
                "640x480: these results are not from this recording"},
        Refusal{"another_length", "", setInRecord("/result/frames_read", 100),
                "RUN/trajectories.csv: rows in frame 150, past the 100 frames RUN/run.json says "
                "were read: not the tables of this run"},
        Refusal{"damaged_table", "",
                [](const fs::path& run) {
                  std::string text = readFile(run / "trajectories.csv");
                  const size_t end = text.find('\n', text.find('\n') + 1);
                  text.insert(end, 1, 'x');  // the first row's contact column: "0x"
                  writeFile(run / "trajectories.csv", text);
                },
                "RUN/trajectories.csv:2: contact '0x' is neither 0 nor 1"},
        Refusal{"set_being_replaced", "",
                [](const fs::path& run) { writeFile(run / ".trailscope-journal", "x"); },
                "RUN/.trailscope-journal: the run's files are being replaced, or a writer "
                "stopped midway; wait for it, or let the next run into the folder complete the "
                "set"},
        Refusal{"no_run_record", "", [](const fs::path& run) { fs::remove(run / "run.json"); },
                "RUN/run.json: cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorrectCommand, TheRunsOwnFolderIsRefusedAsOutput) {
  TempDir work;
  const fs::path copy = copyOfRun(work);
  const auto before = folderContents(copy);
  // The added "." spells the same folder differently, so comparing the two paths as plain text
  // would not notice that they are one.
  const CommandResult result = correct({copy.string(), "--out", (copy / ".").string()});
  EXPECT_EQ(result.exitCode, 1);
  std::string expected = "trailscope-correct: ";
  // The message repeats the path as it was given, with the "." still in it.
  expected += (copy / ".").string();
  expected +=
      ": is the run's own folder; corrected reports go to another, so that the tracker's "
      "files stay as they are\n";
  EXPECT_EQ(result.errors, expected);
  EXPECT_EQ(folderContents(copy), before);
}

}  // namespace
}  // namespace trailscope
