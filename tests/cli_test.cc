// The batch command end to end: the exact result on the reference recording, usage errors,
// input and output errors, and that a failure changes no earlier result.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <nlohmann/json.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "jobs/tracking_job.h"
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

// These six names serve two ways: their content is compared with golden/expected, and some tests
// plant files under them as earlier reports. The counts in the failure tests rest on there being
// six, so a new name here changes those sums too.
const char* const kReports[] = {"timestamp.btf", "ximage.btf", "yimage.btf",
                                "angle.btf",     "id.btf",     "interaction_report.html"};

// The command runs as its own process, so the tests see what a shell user would: the exit status,
// standard output and standard error. Each argument is passed as an element of its own, which is
// how an empty value can be tested.
CommandResult track(const std::vector<std::string>& args) {
  return runCommand(binary("cli/trailscope-track").string(), args);
}

// A writable copy of the reference recording's inputs.
void copyScene(const std::filesystem::path& to) {
  // Four files, and tests count on it: with one removed 3 must be left, and with the six planted
  // reports the folder must hold 10.
  for (const char* name : {"ants-colony2.avi", "bg.png", "mask.png", "modelsmall.png"}) {
    std::filesystem::copy_file(testData("golden/scene") / name, to / name);
  }
}

// The run is made without --quiet, because the closing summary checked below goes to standard
// error and --quiet leaves that empty.
TEST(TrackCommand, ReproducesTheReferenceResultByteForByte) {
  TempDir out;
  const CommandResult result =
      track({"--dir", testData("golden/scene").string(), "--out", out.path().string()});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  for (const char* name : kReports) {
    EXPECT_EQ(readFile(out / name), readFile(testData("golden/expected") / name)) << name;
  }
  // The 12 tracks are the 10 active and the 2 finished together. A change in how tracks start or
  // retire shows here in words even before the report bytes are compared by hand.
  EXPECT_NE(result.errors.find("150 frames, 12 tracks (10 active, 2 finished)"), std::string::npos)
      << result.errors;
}

// Warnings that the run goes on with: said once, on standard error, naming the video and the
// likely cause; the run still ends with its reports and exit status 0.
struct WarningCase {
  // Becomes the test's name suffix through the lambda at the instantiation, so it must be unique
  // there and hold only letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::vector<std::string> args;  // after --dir and --out
  std::string warning;            // "" for none
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of WarningCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". An empty part would match at each position and at the end, giving 3 for "ab", so
// callers deal with an empty text before they get here.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TrackCommandWarning : public ::testing::TestWithParam<WarningCase> {};

// The case's own arguments are appended to the same golden run. Exit status and set of files are
// checked for both outcomes first; only then does the test split into cases that expect silence
// and cases that expect one warning.
TEST_P(TrackCommandWarning, IsSaidOnceAndTheRunEnds) {
  TempDir out;
  const std::filesystem::path scene = testData("golden/scene");
  std::vector<std::string> args = {"--dir", scene.string(), "--out", out.path().string()};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const CommandResult result = track(args);
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // The method decides which files a run leaves, so the expected list depends on it. The search
  // matches a separate argument "robust"; a case spelled "--method=robust" would be taken for
  // classic and compared with the wrong list.
  const bool robust = std::find(GetParam().args.begin(), GetParam().args.end(), "robust") !=
                      GetParam().args.end();
  EXPECT_EQ(testing::fileNames(folderContents(out.path())), testing::runFileNames(robust));
  // An empty expected text means no warning of whatever kind. Returning here also keeps the empty
  // string away from count(), which would report many matches for it.
  if (GetParam().warning.empty()) {
    EXPECT_EQ(result.errors.find("warning"), std::string::npos) << result.errors;
    return;
  }
  // The prefix ends in ": frame ", so it matches only warnings tied to a frame of the video.
  // Counting the prefix and the wording separately catches both a repeated warning and a second
  // one with other wording.
  const std::string prefix =
      "trailscope-track: warning: " + (scene / "ants-colony2.avi").string() + ": frame ";
  EXPECT_EQ(count(result.errors, prefix), 1u) << result.errors;
  EXPECT_EQ(count(result.errors, GetParam().warning), 1u) << result.errors;
}

// The two runs on defaults are the controls: neither method may warn on the reference recording.
// In BirthAreaZero the limit of 410 is 10 times 41, the most blobs in a frame at the start, and
// the 30 is the threshold in force when none is given. The expected text starts mid-sentence,
// which leaves the number of tracks started out of the comparison.
INSTANTIATE_TEST_SUITE_P(
    Runaway, TrackCommandWarning,
    ::testing::Values(
        WarningCase{"DefaultsClassic", {}, ""},
        WarningCase{"DefaultsRobust", {"--method", "robust"}, ""},
        // Noise starts tracks faster than they retire: the active tracks climb without bound.
        WarningCase{"BirthAreaZero",
                    {"--birth-area", "0"},
                    "started in the last 100 frames, both over 410 (10 times the most blobs a "
                    "frame had at the start): the threshold (30) or the birth area (0) is "
                    "likely too low"},
        WarningCase{"LowThresholdClassic",
                    {"--birth-area", "0", "--threshold", "5"},
                    "the threshold (5) or the birth area (0) is likely too low"},
        WarningCase{"LowThresholdRobust",
                    {"--birth-area", "0", "--threshold", "5", "--method", "robust"},
                    "the threshold (5) or the birth area (0) is likely too low"}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames whose longer side is under 15 pixels leave the classic method a gate of 0 pixels.
TEST(TrackCommand, FramesTooSmallToFollowAnythingAreSaidToBe) {
  TempDir scene;
  const cv::Size size(12, 12);
  // The scene is built under the fixed file names, so that --dir finds the video, the background
  // and the template. No mask is written, which is allowed.
  cv::VideoWriter video((scene / "ants-colony2.avi").string(), cv::CAP_FFMPEG,
                        cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, size);
  ASSERT_TRUE(video.isOpened());
  // The 4-pixel square starts at x = i % 8, so from 0 to 7, and its right edge reaches 11 at most:
  // it stays inside the 12-pixel frame. It moves from frame to frame, so an empty report cannot be
  // put down to a still scene.
  for (int i = 0; i < 20; ++i) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar(200, 200, 200));
    cv::rectangle(frame, cv::Rect(i % 8, 4, 4, 4), cv::Scalar(0, 0, 0), cv::FILLED);
    video.write(frame);
  }
  // The file must be finished before the command opens it in another process; releasing the writer
  // completes the container.
  video.release();
  // The background has the same size and the same grey as the frames. Another size would end the
  // run with an error before the warning under test.
  ASSERT_TRUE(
      cv::imwrite((scene / "bg.png").string(), cv::Mat(size, CV_8UC3, cv::Scalar(200, 200, 200))));
  ASSERT_TRUE(cv::imwrite((scene / "modelsmall.png").string(),
                          cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 0, 0))));
  // There is no --out, so the reports land in the scene folder, where the last check reads them.
  // --quiet is given on purpose: it must not silence a warning.
  const CommandResult result = track({"--dir", scene.path().string(), "--quiet"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(
      count(result.errors, "trailscope-track: warning: " + (scene / "ants-colony2.avi").string() +
                               ": frames of 12x12 give a gate of 0 pixels: no track can "
                               "follow an animal from one frame to the next, so the "
                               "reports will hold no track (the longer side needs 15 "
                               "pixels or more)"),
      1u)
      << result.errors;
  // The run succeeds and still writes its reports; with no track to hold, id.btf is empty.
  EXPECT_EQ(readFile(scene / "id.btf"), "");
}

// A reader of standard error that went away before the last line must not turn a finished run
// into a failure (exit 141, SIGPIPE) after its reports were written.
TEST(TrackCommand, ClosedStandardErrorPipeDoesNotFailTheRun) {
  TempDir out;
  // ">(exec true)" is bash process substitution, hence bash rather than a plain shell. Its reader
  // exits at once, and the sleep gives it time to go, so the tracker's first write to standard
  // error already meets a pipe with no reader. The tracker's own output goes to /dev/null, which
  // leaves the echoed exit status as the whole of standard output.
  const std::string command = "exec 2> >(exec true); sleep 0.3; " +
                              testing::shellQuote(binary("cli/trailscope-track").string()) +
                              " --dir " + testing::shellQuote(testData("golden/scene").string()) +
                              " --out " + testing::shellQuote(out.path().string()) +
                              " >/dev/null; echo $?";
  const CommandResult result = runCommand("bash", {"-c", command});
  EXPECT_EQ(result.output, "0\n");
  // A status of 0 alone would not show that the work was done, so a report is compared with the
  // reference as well.
  EXPECT_EQ(readFile(out / "id.btf"), readFile(testData("golden/expected/id.btf")));
}

TEST(TrackCommand, ExplicitInputFilesAndQuiet) {
  TempDir scene, out;
  // Other names than the fixed ones, given one by one.
  const std::filesystem::path from = testData("golden/scene");
  // No file here has its usual name, so the run can succeed only if the paths given one by one are
  // used. The mask is given as "--mask=PATH" and the others as two arguments, which covers both
  // spellings.
  std::filesystem::copy_file(from / "ants-colony2.avi", scene / "video.avi");
  std::filesystem::copy_file(from / "bg.png", scene / "empty.png");
  std::filesystem::copy_file(from / "mask.png", scene / "arena.png");
  std::filesystem::copy_file(from / "modelsmall.png", scene / "ant.png");
  const CommandResult result =
      track({"--video", (scene / "video.avi").string(), "--background",
             (scene / "empty.png").string(), "--mask=" + (scene / "arena.png").string(),
             "--template", (scene / "ant.png").string(), "--out", out.path().string(), "--quiet"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // With --quiet and nothing to warn about, standard error must be completely empty, the closing
  // summary included.
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(readFile(out / "id.btf"), readFile(testData("golden/expected/id.btf")));
}

TEST(TrackCommand, TwoRunsGiveIdenticalFiles) {
  TempDir first, second;
  // Both runs get the same arguments apart from the output folder, so a difference in the files
  // would come from the program itself, for example from the timing of its threads.
  for (const TempDir* out : {&first, &second}) {
    const CommandResult result = track({"--dir", testData("golden/scene").string(), "--out",
                                        out->path().string(), "--frames", "80", "--quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
  }
  const auto a = folderContents(first.path());
  // The count guards the comparison below: two folders that lacked the same file would otherwise
  // compare equal.
  EXPECT_EQ(a.size(), std::size(testing::kRunFiles));
  // The run record is taken out of both sides, since it may differ between runs that track alike;
  // the remaining files must match in name and content.
  EXPECT_EQ(withoutRunRecord(a), withoutRunRecord(folderContents(second.path())));
}

TEST(TrackCommand, MethodClassicIsTheDefaultAndRobustIsAnother) {
  TempDir classic, robust;
  const std::string scene = testData("golden/scene").string();
  ASSERT_EQ(
      track({"--dir", scene, "--out", classic.path().string(), "--method", "classic", "--quiet"})
          .exitCode,
      0);
  // The loop goes over the folder of expected files rather than over kReports, so a file added
  // there is checked without a change to this test.
  for (const auto& [name, content] : folderContents(testData("golden/expected"))) {
    EXPECT_EQ(readFile(classic / name), content) << name;
  }
  const CommandResult result =
      track({"--dir", scene, "--out", robust.path().string(), "--method=robust"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(testing::fileNames(folderContents(robust.path())), testing::runFileNames(true));
  // This guards against an option that is accepted but has no effect: the robust method has to
  // give another id.btf than the classic reference.
  EXPECT_NE(readFile(robust / "id.btf"), readFile(testData("golden/expected/id.btf")));
}

// The same four numbers appear in the summary, in run.json and partly in contacts.csv. The test
// fixes none of them; it takes those of the summary as captured groups and demands that the two
// files agree.
TEST(TrackCommand, TheIdentitySummaryAgreesWithRunJsonAndContactsCsv) {
  TempDir out;
  const CommandResult result = track({"--dir", testData("golden/scene").string(), "--out",
                                      out.path().string(), "--method", "robust"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::smatch m;
  // The groups are, in order, contacts decided, uncertain, changed and joined; the checks below
  // refer to them by number. The pattern ends in a newline, so text added after "not seen in"
  // breaks the match. An assertion is needed because m holds no usable groups without a match.
  ASSERT_TRUE(std::regex_search(
      result.errors, m,
      std::regex("identities: (\\d+) contacts decided, (\\d+) of them uncertain \\(margin "
                 "under 100 : 1\\), (\\d+) paired otherwise than the tracker did \\(contacts.csv "
                 "lists them\\); (\\d+) tracks joined across frames their animal was not seen "
                 "in\n")))
      << result.errors;
  const nlohmann::json identities =
      nlohmann::json::parse(readFile(out / "run.json")).at("identities");
  EXPECT_EQ(identities.at("contacts").get<int>(), std::stoi(m[1]));
  EXPECT_EQ(identities.at("uncertain").get<int>(), std::stoi(m[2]));
  EXPECT_EQ(identities.at("changed").get<int>(), std::stoi(m[3]));
  EXPECT_EQ(identities.at("joined").get<int>(), std::stoi(m[4]));
  // contacts.csv: one row per contact decided, `changed` set on as many as were changed.
  std::istringstream csv(readFile(out / "contacts.csv"));
  std::string line;
  // The header is read before the counting loop, or it would be counted as a contact.
  std::getline(csv, line);
  EXPECT_EQ(line, "first_frame,last_frame,ids,margin,changed");
  int rows = 0, changed = 0;
  while (std::getline(csv, line)) {
    ++rows;
    // `changed` is the last column, so a row's last character decides: '1' adds one. A column
    // added after it would break this count, and the header check above would fail first.
    changed += line.back() == '1' ? 1 : 0;
  }
  EXPECT_EQ(rows, std::stoi(m[1]));
  EXPECT_EQ(changed, std::stoi(m[3]));
}

// Three options are given together, and the summary must show the effect: 20 frames from --frames
// and 0 tracks from --threshold. 254 is also the highest threshold accepted, since the usage tests
// below expect 255 to be refused.
TEST(TrackCommand, FramesLimitAndThresholdsChangeTheRun) {
  TempDir out;
  const CommandResult result =
      track({"--dir", testData("golden/scene").string(), "--out", out.path().string(), "--frames",
             "20", "--threshold", "254", "--birth-area", "5"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // A threshold of 254 leaves no foreground: nothing is tracked, yet all files are written.
  EXPECT_NE(result.errors.find("20 frames, 0 tracks"), std::string::npos) << result.errors;
  EXPECT_EQ(readFile(out / "ximage.btf"), "");
  // A run without tracks leaves as many files as a run with them; the reports are empty, not
  // absent.
  EXPECT_EQ(folderContents(out.path()).size(), std::size(testing::kRunFiles));
}

struct UsageCase {
  std::vector<std::string> args;
  std::string complaint;
};

// These cases have no names, so the arguments themselves identify a failure. The brackets keep an
// empty argument visible, as in "[--birth-area][]".
void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << "[" << arg << "]";
}

class TrackCommandUsage : public ::testing::TestWithParam<UsageCase> {};

// Status 2 is for a command line that cannot be understood, while the tests of bad folders and
// files below expect 1. The usage text comes along with the complaint, both on standard error.
TEST_P(TrackCommandUsage, ExitsTwoWithTheUsageText) {
  const CommandResult result = track(GetParam().args);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.errors.find(GetParam().complaint), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("usage: trailscope-track"), std::string::npos);
}

// The values sit on the edges of what is accepted: 255 and -1 lie just outside the range for
// --threshold, 0 is below the least number of frames, and "3x" begins with a valid number but has
// a character left over. An empty value counts as none given. The last case mixes "--out=a" with
// "--out b", so a repeat must be noticed across both spellings.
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
                      UsageCase{{"--method", "fast"}, "--method takes classic or robust"},
                      // A second value would silently replace the first.
                      UsageCase{{"--threshold", "20", "--threshold", "40"},
                                "--threshold is given twice"},
                      UsageCase{{"--out=a", "--out", "b"}, "--out is given twice"}));

// Help that was asked for goes to standard output with status 0, whereas the same usage text after
// a mistake goes to standard error with status 2.
TEST(TrackCommand, HelpPrintsUsageAndSucceeds) {
  const CommandResult result = track({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("usage: trailscope-track"), std::string::npos);
  EXPECT_NE(result.output.find("Exit status"), std::string::npos);
}

// A --dir that is not a folder is the cause to name, before any file that would be in it.
struct BadDir {
  const char* name;
  // Puts the path into the state under test before the command runs. It is a plain function
  // pointer, so the lambdas given for it must not capture anything.
  void (*make)(const std::filesystem::path& dir);
  const char* cause;
};

class TrackCommandBadDir : public ::testing::TestWithParam<BadDir> {};

TEST_P(TrackCommandBadDir, ExitsOneNamingTheFolder) {
  TempDir root;
  const std::filesystem::path dir = root / "recording";
  GetParam().make(dir);
  const CommandResult result = track({"--dir", dir.string()});
  EXPECT_EQ(result.exitCode, 1);
  // The whole of standard error is compared, so a further line, such as a complaint about a
  // missing video in that folder, fails the test.
  EXPECT_EQ(result.errors, "trailscope-track: " + dir.string() + ": " + GetParam().cause + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackCommandBadDir,
    ::testing::Values(BadDir{"Missing", [](const std::filesystem::path&) {}, "no such folder"},
                      BadDir{"AFile",
                             [](const std::filesystem::path& d) { writeFile(d, "not a folder"); },
                             "not a folder"}),
    [](const auto& info) { return std::string(info.param.name); });

class TrackCommandMissingInput : public ::testing::TestWithParam<std::string> {};

// Without --out the scene is also the output folder. One of the four inputs was removed, so a
// count of 3 afterwards shows that no report or temporary file was added.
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

// mask.png is left out because a run without it is valid, as the next test shows.
INSTANTIATE_TEST_SUITE_P(EachInput, TrackCommandMissingInput,
                         ::testing::Values("ants-colony2.avi", "bg.png", "modelsmall.png"));

// The classic method does not read the mask unless asked to: without one, the reference result
// comes out unchanged, and the command says once that it takes the whole frame.
TEST(TrackCommand, MissingMaskIsTheWholeFrame) {
  TempDir scene;
  copyScene(scene.path());
  std::filesystem::remove(scene / "mask.png");
  // Both runs write to the same folder, so the second one replaces the reports of the first. The
  // expected files are the same for both, since a mask that is the whole frame excludes nothing.
  for (const bool useMask : {false, true}) {
    std::vector<std::string> args = {"--dir", scene.path().string()};
    if (useMask) args.push_back("--use-mask");
    const CommandResult result = track(args);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const std::string note = (scene / "mask.png").string() + " not found: the whole frame";
    // Two searches make "exactly once": the first must find the note, and the second, starting one
    // character later, must not.
    const size_t first = result.errors.find(note);
    EXPECT_NE(first, std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find(note, first + 1), std::string::npos) << result.errors;
    for (const char* name : kReports) {
      EXPECT_EQ(readFile(scene / name), readFile(testData("golden/expected") / name)) << name;
    }
  }
}

// --use-mask: a bright spot outside the arena would start a track for the whole run; with the
// mask applied it is never foreground. Without the option the mask changes nothing.
TEST(TrackCommand, UseMaskKeepsTracksOffWhatLiesOutsideTheArena) {
  TempDir scene;
  copyScene(scene.path());
  const cv::Mat background = cv::imread((scene / "bg.png").string(), cv::IMREAD_COLOR);
  cv::Mat spotted = background.clone();
  // The golden scene's corner lies outside its arena; the spot differs from every frame there.
  const cv::Rect spot(4, 4, 24, 16);
  cv::Mat mask = cv::imread((scene / "mask.png").string(), cv::IMREAD_GRAYSCALE);
  // The test means something only if the spot is outside the arena, that is, if the mask is 0 on
  // its 24 x 16 pixels. This stops the test when a changed mask no longer fits.
  ASSERT_EQ(cv::countNonZero(mask(spot)), 0);
  // The spot is painted into the background image and not into the video, so each frame differs
  // from the background there and the spot reads as foreground that stays in place.
  spotted(spot).setTo(cv::Scalar(255, 255, 255));
  cv::imwrite((scene / "bg.png").string(), spotted);

  for (const bool useMask : {false, true}) {
    std::vector<std::string> args = {"--dir", scene.path().string(), "--quiet"};
    if (useMask) args.push_back("--use-mask");
    const CommandResult result = track(args);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The ants walk inside the arena: with the mask the spot is gone and the reference result
    // comes back; without it the spot is one more animal that never moves.
    const std::string expected = readFile(testData("golden/expected/id.btf"));
    if (useMask) {
      for (const char* name : kReports) {
        EXPECT_EQ(readFile(scene / name), readFile(testData("golden/expected") / name)) << name;
      }
    } else {
      // This half proves that the spot does disturb the result. Without it the masked run could
      // match the reference merely because the spot had no effect.
      EXPECT_NE(readFile(scene / "id.btf"), expected);
    }
  }
}

TEST(TrackCommand, UnusableOutputFolderExitsOneBeforeTracking) {
  TempDir scene;
  writeFile(scene / "plain-file", "x");
  // Two ways for --out to be unusable: a path below a plain file, where no folder can be made, and
  // the plain file itself, which exists but is no folder. The two have different messages.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {scene / "plain-file" / "below", "output folder cannot be created"},
      {scene / "plain-file", "output folder is not a folder"}};
  for (const auto& [out, cause] : cases) {
    const CommandResult result =
        track({"--dir", testData("golden/scene").string(), "--out", out.string()});
    EXPECT_EQ(result.exitCode, 1) << out;
    EXPECT_NE(result.errors.find(out.string() + ": " + cause), std::string::npos) << result.errors;
  }
  // The file that stood in the way must keep its content.
  EXPECT_EQ(readFile(scene / "plain-file"), "x");
}

TEST(TrackCommand, FailedRunLeavesEarlierReportsUntouched) {
  TempDir scene;
  copyScene(scene.path());
  // Each planted file contains its own name, so the check at the end notices a report that was
  // overwritten and also one that was swapped with another.
  for (const char* name : kReports) writeFile(scene / name, std::string("earlier ") + name);
  // A background of another size than the video's frames fails before tracking.
  writeFile(scene / "bg.png", readFile(scene / "modelsmall.png"));
  const CommandResult result = track({"--dir", scene.path().string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("does not match the video's 480x320"), std::string::npos)
      << result.errors;
  for (const char* name : kReports) {
    EXPECT_EQ(readFile(scene / name), std::string("earlier ") + name);
  }
  // The 4 inputs and the 6 planted reports make 10.
  EXPECT_EQ(folderContents(scene.path()).size(), 10u);  // no temporary left behind
}

}  // namespace
}  // namespace trailscope

namespace trailscope {
namespace {

struct OverlayRefusal {
  const char* name;
  std::string file;       // relative to the output folder
  std::string complaint;  // what the one line says after the file's name
};

void PrintTo(const OverlayRefusal& c, std::ostream* os) { *os << c.name; }

class OverlayVideoRefused : public ::testing::TestWithParam<OverlayRefusal> {};

// Refused before the first frame: one line naming the file, exit 1, nothing written.
TEST_P(OverlayVideoRefused, BeforeTrackingWithOneLineNamingIt) {
  testing::TempDir out;
  const std::string file = (out / GetParam().file).string();
  // The output folder exists and is empty, so the overlay's path is the one thing wrong with this
  // command line.
  const testing::CommandResult result =
      testing::runCommand(testing::binary("cli/trailscope-track").string(),
                          {"--dir", testing::testData("golden/scene").string(), "--out",
                           out.path().string(), "--overlay-video", file});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "trailscope-track: " + file + ": " + GetParam().complaint + "\n");
  // Nothing at all may be left, not even an empty overlay or a folder made for it: "missing" must
  // not be created on the way.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// The first case has a valid extension but no folder; the other three have a folder but an
// extension without an encoder. A name without a dot is reported with an empty extension between
// the quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, OverlayVideoRefused,
    ::testing::Values(
        OverlayRefusal{"MissingFolder", "missing/overlay.mp4",
                       "overlay video's folder does not exist"},
        OverlayRefusal{"Matroska", "overlay.mkv",
                       "no video encoder for the extension '.mkv' (use .mp4 or .avi)"},
        OverlayRefusal{"NoExtension", "overlay",
                       "no video encoder for the extension '' (use .mp4 or .avi)"},
        OverlayRefusal{"Picture", "overlay.png",
                       "no video encoder for the extension '.png' (use .mp4 or .avi)"}),
    [](const auto& info) { return std::string(info.param.name); });

class OverlayVideoWritten : public ::testing::TestWithParam<std::string> {};

// Every frame tracked, drawn and encoded; read back by OpenCV's FFmpeg reader; the reports the
// same as without the overlay.
TEST_P(OverlayVideoWritten, HoldsEveryFrameAndLeavesTheReportsAsTheyAre) {
  testing::TempDir plain, drawn;
  const std::string scene = testing::testData("golden/scene").string();
  const std::filesystem::path video = drawn / ("overlay" + GetParam());
  // The same 40 frames are run twice, and comparing the pointer picks the run that gets the
  // overlay. The plain run is the yardstick for the reports.
  for (const auto* out : {&plain, &drawn}) {
    std::vector<std::string> args = {"--dir",    scene, "--out",  out->path().string(),
                                     "--frames", "40",  "--quiet"};
    if (out == &drawn) args.insert(args.end(), {"--overlay-video", video.string()});
    const auto result = testing::runCommand(testing::binary("cli/trailscope-track").string(), args);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
  }
  cv::VideoCapture capture(video.string(), cv::CAP_FFMPEG);
  ASSERT_TRUE(capture.isOpened());
  cv::Mat frame;
  int frames = 0;
  // Decoding to the end checks more than the container's own frame count would: a file cut short
  // gives fewer frames than 40. The size must be that of the recording, 480x320.
  while (capture.read(frame)) {
    ++frames;
    EXPECT_EQ(frame.size(), cv::Size(480, 320));
  }
  EXPECT_EQ(frames, 40);
  auto written = testing::withoutRunRecord(testing::folderContents(drawn.path()));
  // The video is the one file that the drawn run has in addition. It must be taken out of the set,
  // or the comparison with the plain run could not succeed.
  written.erase(video.filename().string());
  EXPECT_EQ(written, testing::withoutRunRecord(testing::folderContents(plain.path())));
}

// The parameter is the extension with its dot, and GoogleTest allows no dot in a test name, so
// substr(1) turns ".mp4" into "mp4".
INSTANTIATE_TEST_SUITE_P(Containers, OverlayVideoWritten, ::testing::Values(".mp4", ".avi"),
                         [](const auto& info) { return info.param.substr(1); });

}  // namespace
}  // namespace trailscope

namespace trailscope {
namespace {

// A run whose output would be one of its inputs, however the paths are spelled.
struct OutputIsInput {
  const char* name;
  // Prepares the folders and gives the arguments after "--dir SCENE", the output path the one
  // line names, and the role and path of the input it names.
  std::function<std::vector<std::string>(const std::filesystem::path& scene,
                                         const std::filesystem::path& other)>
      prepare;
  // Kept as the user would spell it, not resolved: "x/../run.json" has to appear in the message in
  // just that form.
  std::string output;  // relative to `other` when it starts with '@', else to the scene
  std::string role;
  std::string input;  // relative to the scene
};

void PrintTo(const OutputIsInput& c, std::ostream* os) { *os << c.name; }

class OutputIsAnInput : public ::testing::TestWithParam<OutputIsInput> {};

// Refused before the first frame with one line naming the file; nothing in either folder changes.
TEST_P(OutputIsAnInput, IsRefusedBeforeTracking) {
  testing::TempDir scene, other;
  copyScene(scene.path());
  const OutputIsInput& c = GetParam();
  std::vector<std::string> args = {"--dir", scene.path().string()};
  // prepare() renames files and makes links, so it has to run before the two snapshots below;
  // otherwise its own changes would look like changes made by the command.
  for (const std::string& a : c.prepare(scene.path(), other.path())) args.push_back(a);
  const auto sceneBefore = folderContents(scene.path());
  const auto otherBefore = folderContents(other.path());
  const CommandResult result = track(args);
  // "@link.avi" becomes link.avi in the other folder, and "tracks.png" becomes tracks.png in the
  // scene. The marker is needed because the two temporary folders are not known when the cases are
  // written down.
  const std::string output = c.output[0] == '@' ? (other / c.output.substr(1)).string()
                                                : (scene / c.output).string();
  EXPECT_EQ(result.exitCode, 1) << result.errors;
  // The line names both paths: the output as it was spelled and the input it would replace. For a
  // link these differ, and the user could not see the connection from one of them alone.
  EXPECT_EQ(result.errors, "trailscope-track: " + output + ": is the run's " + c.role + " (" +
                               (scene / c.input).string() +
                               "): an output cannot replace an input\n");
  EXPECT_EQ(folderContents(scene.path()), sceneBefore);
  EXPECT_EQ(folderContents(other.path()), otherBefore);
}

using Paths = std::vector<std::string>;
namespace fs = std::filesystem;

// The cases show why comparing path strings is not enough: "..", a symbolic link and a hard link
// all lead to the same file under another name. A hard link cannot even be resolved to the
// original path; only the identity of the file tells. The last three cases concern files that the
// run names itself, not a path the user gave as an output.
INSTANTIATE_TEST_SUITE_P(
    Spellings, OutputIsAnInput,
    ::testing::Values(
        OutputIsInput{"OverlayIsTheVideo",
                      [](const fs::path& scene, const fs::path&) {
                        return Paths{"--overlay-video", (scene / "ants-colony2.avi").string()};
                      },
                      "ants-colony2.avi", "video", "ants-colony2.avi"},
        OutputIsInput{"OverlayIsTheVideoThroughDotDot",
                      [](const fs::path& scene, const fs::path&) {
                        // The folder x must exist, or the system could not follow "x/.." and the
                        // path would lead nowhere.
                        fs::create_directory(scene / "x");
                        return Paths{"--overlay-video",
                                     (scene / "x/../ants-colony2.avi").string()};
                      },
                      "x/../ants-colony2.avi", "video", "ants-colony2.avi"},
        OutputIsInput{"OverlayIsALinkToTheVideo",
                      [](const fs::path& scene, const fs::path& other) {
                        fs::create_symlink(scene / "ants-colony2.avi", other / "link.avi");
                        return Paths{"--overlay-video", (other / "link.avi").string()};
                      },
                      "@link.avi", "video", "ants-colony2.avi"},
        OutputIsInput{"OverlayIsAHardLinkToTheVideo",
                      [](const fs::path& scene, const fs::path& other) {
                        // The link also has another extension than the video, so neither the name
                        // nor the type gives it away.
                        fs::create_hard_link(scene / "ants-colony2.avi", other / "same.mp4");
                        return Paths{"--overlay-video", (other / "same.mp4").string()};
                      },
                      "@same.mp4", "video", "ants-colony2.avi"},
        OutputIsInput{"BackgroundNamedLikeTheTrackMap",
                      [](const fs::path& scene, const fs::path&) {
                        // tracks.png is a name the run writes in its output folder, here the scene
                        // itself as there is no --out. The background is therefore in the way
                        // without the user having named an output.
                        fs::rename(scene / "bg.png", scene / "tracks.png");
                        return Paths{"--background", (scene / "tracks.png").string()};
                      },
                      "tracks.png", "background", "tracks.png"},
        OutputIsInput{"TemplateNamedLikeTheRunRecordInTheOutFolder",
                      [](const fs::path& scene, const fs::path&) {
                        fs::rename(scene / "modelsmall.png", scene / "run.json");
                        // "--out" leads back to the scene by way of x, so run.json, the template
                        // here, would be replaced although the two paths are spelled differently.
                        fs::create_directory(scene / "x");
                        return Paths{"--template", (scene / "run.json").string(), "--out",
                                     (scene / "x/..").string()};
                      },
                      "x/../run.json", "template", "run.json"},
        OutputIsInput{"MaskLinkedFromTheOutFolderAsABtf",
                      [](const fs::path& scene, const fs::path& other) {
                        // Neither --use-mask nor the robust method is given, yet the mask counts
                        // as an input of the run and is protected like the others.
                        fs::create_symlink(scene / "mask.png", other / "id.btf");
                        return Paths{"--out", other.string()};
                      },
                      "@id.btf", "mask", "mask.png"}),
    [](const auto& info) { return std::string(info.param.name); });

// The report names in the out folder are only a problem when they are inputs: a run into the
// recording's own folder, with its overlay there too, writes everything.
TEST(OutputIsAnInput, InputsBesideTheReportsAreFine) {
  // This TEST may share its name with the parameterized fixture, because the instantiated tests
  // carry the prefix "Spellings/" and so form a suite of their own. Here the outputs lie beside
  // the inputs without meeting them, which must be allowed.
  testing::TempDir scene;
  copyScene(scene.path());
  const auto video = readFile(scene / "ants-colony2.avi");
  const CommandResult result =
      track({"--dir", scene.path().string(), "--frames", "5", "--quiet", "--overlay-video",
             (scene / "overlay.avi").string()});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(readFile(scene / "ants-colony2.avi"), video);
  EXPECT_TRUE(fs::is_regular_file(scene / "overlay.avi"));
  EXPECT_TRUE(fs::is_regular_file(scene / "run.json"));
}

// An overlay video naming a folder: refused before the first frame; earlier reports stay.
TEST(OverlayVideoRefused, FolderBeforeTrackingAndReportsUntouched) {
  testing::TempDir out;
  for (const char* name : kReports) writeFile(out / name, std::string("earlier ") + name);
  // The last name has no extension, so the answer "is a folder" for it shows that this is checked
  // before the encoder is looked up; otherwise the complaint would be about the extension ''.
  for (const std::string folder : {"overlay.avi", "overlay.mp4", "overlay"}) {
    fs::create_directory(out / folder);
    const CommandResult result =
        track({"--dir", testData("golden/scene").string(), "--out", out.path().string(),
               "--overlay-video", (out / folder).string()});
    EXPECT_EQ(result.exitCode, 1) << folder;
    EXPECT_EQ(result.errors, "trailscope-track: " + (out / folder).string() + ": is a folder\n");
    EXPECT_TRUE(fs::is_directory(out / folder));
    // The folder must survive as it was: neither replaced by a video nor used to put a file in.
    EXPECT_TRUE(fs::is_empty(out / folder));
  }
  for (const char* name : kReports) {
    EXPECT_EQ(readFile(out / name), std::string("earlier ") + name);
  }
  // Three folders now stand beside the six reports, and the count is still six, so it relies on
  // folderContents() not listing empty folders.
  EXPECT_EQ(folderContents(out.path()).size(), std::size(kReports));
}

}  // namespace
}  // namespace trailscope

namespace trailscope {
namespace {

struct InputGone {
  const char* name;
  const char* file;   // in the recording's folder
  bool removed;       // removed; else renamed
};

void PrintTo(const InputGone& c, std::ostream* os) { *os << c.name; }

class InputGoneDuringTheRun : public ::testing::TestWithParam<InputGone> {};

// An input moved away while the frames are tracked: the run's results are still written, and
// run.json describes the file as it was at the start.
TEST_P(InputGoneDuringTheRun, KeepsTheResults) {
  const InputGone& c = GetParam();
  testing::TempDir scene;
  copyScene(scene.path());
  const std::filesystem::path file = scene / c.file;
  // Taken before the run: afterwards the file is gone from this path and its size could not be
  // asked for.
  const auto size = static_cast<long long>(std::filesystem::file_size(file));
  JobSettings settings;
  settings.recording.path = scene.path();
  settings.recording.pathIsFolder = true;
  settings.frames = 10;
  JobCallbacks callbacks;
  callbacks.progress = [&](long long done, long long, double) {
    // The file goes when 3 of the 10 frames are done, so the inputs have been opened and tracking
    // still has work ahead. On POSIX systems a file that is open can be read on after its name is
    // removed or changed.
    if (done != 3) return;
    if (c.removed) {
      std::filesystem::remove(file);
    } else {
      std::filesystem::rename(file, scene / "moved-away");
    }
  };
  ASSERT_NO_THROW(runTrackingJob(settings, callbacks));
  // Shows that the callback did its part. If progress were never reported at 3, the file would
  // still be there and the checks below would prove nothing.
  EXPECT_FALSE(std::filesystem::exists(file));
  for (const char* name : testing::kRunFiles) {
    EXPECT_TRUE(std::filesystem::is_regular_file(scene / name)) << name;
  }
  const nlohmann::json record = nlohmann::json::parse(readFile(scene / "run.json"));
  bool described = false;
  for (const auto& [role, input] : record["inputs"].items()) {
    // The entry is found by its path, as the cases do not know under which role the record lists
    // it.
    if (input["path"] != file.string()) continue;
    described = true;
    EXPECT_EQ(input["size_bytes"].get<long long>(), size) << role;
  }
  // Without this flag the loop would pass when no entry matched the path.
  EXPECT_TRUE(described) << record["inputs"].dump();
  // All 10 frames were read, so the loss of the file at 3 did not cut the run short.
  EXPECT_EQ(record["result"]["frames_read"].get<long long>(), 10);
}

INSTANTIATE_TEST_SUITE_P(Files, InputGoneDuringTheRun,
                         ::testing::Values(InputGone{"VideoRenamed", "ants-colony2.avi", false},
                                           InputGone{"VideoRemoved", "ants-colony2.avi", true},
                                           InputGone{"BackgroundRenamed", "bg.png", false},
                                           InputGone{"MaskRemoved", "mask.png", true},
                                           InputGone{"TemplateRemoved", "modelsmall.png", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trailscope

namespace trailscope {
namespace {

// A demo scene whose light changes at frame 31: what each method says about it. The robust method
// names once the frames it compensated, or those it could take nothing from; the classic method
// is left as it always was, and says nothing.
struct LightRun {
  const char* name;
  // Written as FRAME:AMOUNT, so "31:-40" darkens the scene from frame 31 on.
  const char* step;      // --light-step of the demo
  const char* method;
  const char* warning;   // the one line about the light, after the video's name; "" for none
};

void PrintTo(const LightRun& c, std::ostream* os) { *os << c.name; }

class LightChangeRun : public ::testing::TestWithParam<LightRun> {};

TEST_P(LightChangeRun, SaysOnceWhichFramesItCompensatedOrDropped) {
  const LightRun& c = GetParam();
  testing::TempDir folder;
  // The recording is made afresh by the demo program. The fixed seed and the explicit size keep
  // the scene the same from run to run, so the frame numbers in the expected warnings hold.
  const testing::CommandResult made = testing::runCommand(
      testing::binary("demo/trailscope-demo").string(),
      {folder.path().string(), "--ants", "6", "--frames", "60", "--width", "320", "--height",
       "240", "--seed", "11", "--light-step", c.step});
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  const testing::CommandResult result =
      testing::runCommand(testing::binary("cli/trailscope-track").string(),
                          {"--dir", folder.path().string(), "--method", c.method, "--quiet"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::vector<std::string> light;
  std::istringstream lines(result.errors);
  for (std::string line; std::getline(lines, line);) {
    // Only lines about the light are collected, by words from the two kinds of warning. Other
    // warnings are let through, so this test does not depend on them.
    if (line.find("brightness") != std::string::npos ||
        line.find("differed from the background") != std::string::npos) {
      light.push_back(line);
    }
  }
  // For the classic method the test ends here: it must not mention the light, even though the
  // scene did change.
  if (std::string(c.warning).empty()) {
    EXPECT_TRUE(light.empty()) << result.errors;
    return;
  }
  ASSERT_EQ(light.size(), 1u) << result.errors;
  const std::string head = "trailscope-track: warning: " +
                           (folder / "ants-colony2.avi").string() + ": " + c.warning;
  // Only the beginning of the line is compared, so the advice after the frame count can change
  // freely. A line shorter than the expected text simply compares unequal.
  EXPECT_EQ(light[0].substr(0, head.size()), head) << light[0];
}

// Frames 31 to 60 make 60 - 31 + 1 = 30 frames, the change lasting to the end of the recording.
// Steps of 40 up or down are reported as a change of brightness; a step of 200 is too much, and
// the message becomes the one about the arena differing from the background. LampOnClassic repeats
// the first step with the other method as the silent counterpart.
INSTANTIATE_TEST_SUITE_P(
    Steps, LightChangeRun,
    ::testing::Values(
        LightRun{"LampOnRobust", "31:40", "robust",
                 "the scene's brightness changed in frames 31 to 60 (30 frames)"},
        LightRun{"LampOffRobust", "31:-40", "robust",
                 "the scene's brightness changed in frames 31 to 60 (30 frames)"},
        LightRun{"BlindingRobust", "31:200", "robust",
                 "most of the arena differed from the background in frames 31 to 60 (30 frames)"},
        LightRun{"LampOnClassic", "31:40", "classic", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trailscope
