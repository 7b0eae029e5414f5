// The batch command end to end: the exact result on the reference recording, usage errors,
// input and output errors, and that a failure changes no earlier result.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace trailscope {
namespace {

using testing::binary;
using testing::CommandResult;
using testing::folderContents;
using testing::readFile;
using testing::runCommand;
using testing::TempDir;
using testing::testData;
using testing::withoutRunRecord;
using testing::writeFile;

const char* const kReports[] = {"timestamp.btf", "ximage.btf", "yimage.btf",
                                "angle.btf",     "id.btf",     "interaction_report.html"};

CommandResult track(const std::vector<std::string>& args) {
  return runCommand(binary("cli/trailscope-track").string(), args);
}

// A writable copy of the reference recording's inputs.
void copyScene(const std::filesystem::path& to) {
  for (const char* name : {"ants-colony2.avi", "bg.png", "mask.png", "modelsmall.png"}) {
    std::filesystem::copy_file(testData("golden/scene") / name, to / name);
  }
}

TEST(TrackCommand, ReproducesTheReferenceResultByteForByte) {
  TempDir out;
  const CommandResult result =
      track({"--dir", testData("golden/scene").string(), "--out", out.path().string()});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  for (const char* name : kReports) {
    EXPECT_EQ(readFile(out / name), readFile(testData("golden/expected") / name)) << name;
  }
  EXPECT_NE(result.errors.find("150 frames, 12 tracks (10 active, 2 finished)"), std::string::npos)
      << result.errors;
}

TEST(TrackCommand, ExplicitInputFilesAndQuiet) {
  TempDir scene, out;
  // Other names than the fixed ones, given one by one.
  const std::filesystem::path from = testData("golden/scene");
  std::filesystem::copy_file(from / "ants-colony2.avi", scene / "video.avi");
  std::filesystem::copy_file(from / "bg.png", scene / "empty.png");
  std::filesystem::copy_file(from / "mask.png", scene / "arena.png");
  std::filesystem::copy_file(from / "modelsmall.png", scene / "ant.png");
  const CommandResult result =
      track({"--video", (scene / "video.avi").string(), "--background",
             (scene / "empty.png").string(), "--mask=" + (scene / "arena.png").string(),
             "--template", (scene / "ant.png").string(), "--out", out.path().string(), "--quiet"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(readFile(out / "id.btf"), readFile(testData("golden/expected/id.btf")));
}

TEST(TrackCommand, TwoRunsGiveIdenticalFiles) {
  TempDir first, second;
  for (const TempDir* out : {&first, &second}) {
    const CommandResult result = track({"--dir", testData("golden/scene").string(), "--out",
                                        out->path().string(), "--frames", "80", "--quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
  }
  const auto a = folderContents(first.path());
  EXPECT_EQ(a.size(), std::size(testing::kRunFiles));
  EXPECT_EQ(withoutRunRecord(a), withoutRunRecord(folderContents(second.path())));
}

TEST(TrackCommand, MethodClassicIsTheDefaultAndRobustIsAnother) {
  TempDir classic, robust;
  const std::string scene = testData("golden/scene").string();
  ASSERT_EQ(track({"--dir", scene, "--out", classic.path().string(), "--method", "classic",
                   "--quiet"}).exitCode, 0);
  for (const auto& [name, content] : folderContents(testData("golden/expected"))) {
    EXPECT_EQ(readFile(classic / name), content) << name;
  }
  const CommandResult result =
      track({"--dir", scene, "--out", robust.path().string(), "--method=robust"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(folderContents(robust.path()).size(), std::size(testing::kRunFiles));
  EXPECT_NE(readFile(robust / "id.btf"), readFile(testData("golden/expected/id.btf")));
}

TEST(TrackCommand, FramesLimitAndThresholdsChangeTheRun) {
  TempDir out;
  const CommandResult result =
      track({"--dir", testData("golden/scene").string(), "--out", out.path().string(), "--frames",
             "20", "--threshold", "254", "--birth-area", "5"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // A threshold of 254 leaves no foreground: nothing is tracked, yet all files are written.
  EXPECT_NE(result.errors.find("20 frames, 0 tracks"), std::string::npos) << result.errors;
  EXPECT_EQ(readFile(out / "ximage.btf"), "");
  EXPECT_EQ(folderContents(out.path()).size(), std::size(testing::kRunFiles));
}

struct UsageCase {
  std::vector<std::string> args;
  std::string complaint;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << "[" << arg << "]";
}

class TrackCommandUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(TrackCommandUsage, ExitsTwoWithTheUsageText) {
  const CommandResult result = track(GetParam().args);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.errors.find(GetParam().complaint), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("usage: trailscope-track"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    BadArguments, TrackCommandUsage,
    ::testing::Values(UsageCase{{"--bogus"}, "unknown argument '--bogus'"},
                      UsageCase{{"scene"}, "unknown argument 'scene'"},
                      UsageCase{{"--dir"}, "--dir needs a value"},
                      UsageCase{{"--threshold", "255"}, "--threshold takes a whole number"},
                      UsageCase{{"--threshold", "-1"}, "--threshold takes a whole number"},
                      UsageCase{{"--threshold", "3x"}, "--threshold takes a whole number"},
                      UsageCase{{"--frames", "0"}, "--frames takes a whole number"},
                      UsageCase{{"--birth-area", ""}, "--birth-area needs a value"},
                      UsageCase{{"--method", "fast"}, "--method takes classic or robust"}));

TEST(TrackCommand, HelpPrintsUsageAndSucceeds) {
  const CommandResult result = track({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("usage: trailscope-track"), std::string::npos);
  EXPECT_NE(result.output.find("Exit status"), std::string::npos);
}

class TrackCommandMissingInput : public ::testing::TestWithParam<std::string> {};

TEST_P(TrackCommandMissingInput, ExitsOneNamingTheFileAndWritesNothing) {
  TempDir scene;
  copyScene(scene.path());
  std::filesystem::remove(scene / GetParam());
  const CommandResult result = track({"--dir", scene.path().string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(
      result.errors.find("trailscope-track: " + (scene / GetParam()).string() + ": file not found"),
      std::string::npos)
      << result.errors;
  EXPECT_EQ(folderContents(scene.path()).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(EachInput, TrackCommandMissingInput,
                         ::testing::Values("ants-colony2.avi", "bg.png", "mask.png",
                                           "modelsmall.png"));

TEST(TrackCommand, UnusableOutputFolderExitsOneBeforeTracking) {
  TempDir scene;
  writeFile(scene / "plain-file", "x");
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {scene / "missing", "output folder does not exist"},
      {scene / "plain-file", "output folder is not a folder"}};
  for (const auto& [out, cause] : cases) {
    const CommandResult result =
        track({"--dir", testData("golden/scene").string(), "--out", out.string()});
    EXPECT_EQ(result.exitCode, 1) << out;
    EXPECT_NE(result.errors.find(out.string() + ": " + cause), std::string::npos) << result.errors;
  }
  EXPECT_FALSE(std::filesystem::exists(scene / "missing"));
  EXPECT_EQ(readFile(scene / "plain-file"), "x");
}

TEST(TrackCommand, FailedRunLeavesEarlierReportsUntouched) {
  TempDir scene;
  copyScene(scene.path());
  for (const char* name : kReports) writeFile(scene / name, std::string("earlier ") + name);
  // A background of another size than the video's frames fails at the first frame.
  writeFile(scene / "bg.png", readFile(scene / "modelsmall.png"));
  const CommandResult result = track({"--dir", scene.path().string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("does not match the background picture"), std::string::npos)
      << result.errors;
  for (const char* name : kReports) {
    EXPECT_EQ(readFile(scene / name), std::string("earlier ") + name);
  }
  EXPECT_EQ(folderContents(scene.path()).size(), 10u);  // no temporary left behind
}

}  // namespace
}  // namespace trailscope
