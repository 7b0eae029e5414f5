// Every program reads its command line the same way: the same version as run.json records, a
// repeated or unknown option refused with exit status 2 and the program's usage text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "common/trailscope_version.h"
#include "test_support.h"

namespace trailscope {
namespace {

using testing::binary;
using testing::CommandResult;
using testing::readFile;
using testing::runCommand;
using testing::TempDir;

// One program under test. The name must match what the program prints, since the expected version,
// error and usage texts are all built from it.
struct Program {
  std::string name;
  std::string path;  // in the build tree
  // A command line the program would take, but for one option given twice.
  std::vector<std::string> repeated;
  // The option as the error message must spell it, without any value.
  std::string repeatedOption;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// The lists mix the "--option value" and "--option=value" spellings, so both must count as the
// same option. Some repeat the same value (50 and 50) and others change it (20, then 40): either
// way the repeat is refused.
std::vector<Program> programs() {
  std::vector<Program> list = {
      {"trailscope-track",
       "cli/trailscope-track",
       {"--threshold", "20", "--threshold=40"},
       "--threshold"},
      {"trailscope-setup",
       "cli/trailscope-setup",
       {"video.avi", "--samples", "50", "--samples", "50"},
       "--samples"},
      {"trailscope-score",
       "cli/trailscope-score",
       {"truth.csv", "run", "--gate=5", "--gate", "6"},
       "--gate"},
      {"trailscope-correct",
       "cli/trailscope-correct",
       {"run", "--out", "a", "--out=b"},
       "--out"},
      {"trailscope-demo", "demo/trailscope-demo", {"out", "--ants", "2", "--ants", "3"}, "--ants"},
  };
#ifdef TRAILSCOPE_TEST_VIEWER
  // The viewer joins the list only in builds that define the macro, so other builds do not look
  // for its binary.
  list.push_back(
      {"trailscope", "app/trailscope", {"--method", "robust", "--method", "classic"}, "--method"});
#endif
  return list;
}

class ProgramOptions : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramOptions, VersionIsTheOneRunJsonRecords) {
  const CommandResult result = runCommand(binary(GetParam().path).string(), {"--version"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  // Compared whole, so any extra line or word on standard output fails the test.
  EXPECT_EQ(result.output, GetParam().name + " " + kTrailscopeVersion + "\n");
}

TEST_P(ProgramOptions, RepeatedOptionIsAUsageError) {
  const CommandResult result = runCommand(binary(GetParam().path).string(), GetParam().repeated);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output, "");
  // For the first entry this looks for "trailscope-track: --threshold is given twice", then a line
  // starting "usage: trailscope-track". A substring search leaves the rest of the usage text free
  // to change.
  EXPECT_NE(result.errors.find(GetParam().name + ": " + GetParam().repeatedOption +
                               " is given twice\nusage: " + GetParam().name),
            std::string::npos)
      << result.errors;
}

TEST_P(ProgramOptions, UnknownOptionIsAUsageError) {
  // A long option, a long one with a value and a short one. The message must quote the argument as
  // typed, so "--bogus=1" keeps its "=1".
  for (const char* arg : {"--bogus", "--bogus=1", "-x"}) {
    const CommandResult result = runCommand(binary(GetParam().path).string(), {arg});
    EXPECT_EQ(result.exitCode, 2) << arg;
    EXPECT_NE(result.errors.find(GetParam().name + ": unknown argument '" + arg +
                                 "'\nusage: " + GetParam().name),
              std::string::npos)
        << result.errors;
  }
}

TEST_P(ProgramOptions, HelpPrintsTheUsageNamingVersion) {
  const CommandResult result = runCommand(binary(GetParam().path).string(), {"--help"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  // Searching backwards from position 0 can match only at the start, so this checks that the usage
  // text comes first.
  EXPECT_EQ(result.output.rfind("usage: " + GetParam().name + " ", 0), 0u) << result.output;
  EXPECT_NE(result.output.find("--version"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramOptions, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           // GoogleTest allows no hyphens in test names, so trailscope-track
                           // becomes trailscope_track.
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// The other half of the version's promise: what a run records is what --version said.
TEST(ProgramOptions, RunJsonRecordsTheVersionTheProgramsPrint) {
  // The generated scene is also where the tracker's run.json is read back, as no output folder is
  // passed.
  TempDir scene;
  const CommandResult made =
      runCommand(binary("demo/trailscope-demo").string(),
                 {scene.path().string(), "--ants=2", "--frames=5", "--width=160", "--height=120"});
  // A fatal check: without a scene the tracking below would fail for an unrelated reason.
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  const CommandResult tracked = runCommand(binary("cli/trailscope-track").string(),
                                           {"--dir", scene.path().string(), "--quiet"});
  ASSERT_EQ(tracked.exitCode, 0) << tracked.errors;
  // Malformed JSON throws here and a missing "version" key throws in the comparison below;
  // GoogleTest reports either as a failure.
  const nlohmann::json record = nlohmann::json::parse(readFile(scene / "run.json"));
  const CommandResult version = runCommand(binary("cli/trailscope-track").string(), {"--version"});
  // The record holds the bare version, so the program's name and the newline are added before
  // comparing it with the printed line.
  EXPECT_EQ("trailscope-track " + record.at("version").get<std::string>() + "\n", version.output);
}

}  // namespace
}  // namespace trailscope
