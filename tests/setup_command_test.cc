// trailscope-setup as a user runs it: from a folder holding only an mp4 to tracking reports, and
// every kind of bad input refused with one line naming the file, exit status 1 and nothing
// written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "demo/scene_generator.h"
#include "tests/shared_inputs.h"
#include "tests/test_support.h"
#include "tests/test_videos.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::binary;
using testing::CommandResult;
using testing::folderContents;
using testing::readFile;
using testing::runCommand;
using testing::TempDir;
using testing::writeFile;

CommandResult setup(const std::vector<std::string>& args) {
  return runCommand(binary("cli/trailscope-setup").string(), args);
}

// A scene's video re-encoded as MPEG-4 in an mp4 file, the usual camera format.
void writeMp4(const fs::path& from, const fs::path& to) {
  cv::VideoCapture in(from.string(), cv::CAP_FFMPEG);
  cv::Mat frame;
  ASSERT_TRUE(in.read(frame));
  cv::VideoWriter out(to.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'),
                      30.0, frame.size(), true);
  ASSERT_TRUE(out.isOpened());
  do {
    out.write(frame);
  } while (in.read(frame));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Truth rows (frame, x, y) that have a tracked position within `gate` pixels in their frame.
int truthFound(const fs::path& truth, const fs::path& reports, double gate) {
  std::map<int, std::vector<cv::Point2d>> tracked;
  const auto times = lines(readFile(reports / "timestamp.btf"));
  const auto xs = lines(readFile(reports / "ximage.btf"));
  const auto ys = lines(readFile(reports / "yimage.btf"));
  for (size_t i = 0; i < times.size(); ++i) {
    // timestamp = frame x 33.33 ms, truncated: the nearest frame number.
    const int frame = static_cast<int>(std::lround(std::stoi(times[i]) / 33.33333206176758));
    tracked[frame].push_back({std::stod(xs[i]), std::stod(ys[i])});
  }
  int found = 0;
  const auto rows = lines(readFile(truth));
  for (size_t i = 1; i < rows.size(); ++i) {
    int frame = 0, id = 0;
    double x = 0, y = 0;
    if (std::sscanf(rows[i].c_str(), "%d,%d,%lf,%lf", &frame, &id, &x, &y) != 4) continue;
    for (const cv::Point2d& p : tracked[frame]) {
      if (std::hypot(p.x - x, p.y - y) <= gate) {
        ++found;
        break;
      }
    }
  }
  return found;
}

// A scene of 8 ants in 120 frames, with its drawn background, mask and template.
void makeScene(const fs::path& folder) {
  SceneOptions options;
  options.ants = 8;
  options.frames = 120;
  options.seed = 3;
  generateScene(folder, options);
}

TEST(SharedInputs, Make) { testing::makeSharedInput("scene", makeScene); }

class SetupCommand : public ::testing::Test {
 public:
  // Made once and only read: the cases that need no scene do not wait for one.
  static fs::path scene() { return testing::sharedInput("scene", makeScene); }
};

// Done when: a folder holding only an mp4, then trailscope-setup, then trailscope-track, gives
// reports that find the animals about as well as the drawn background and template do.
TEST_F(SetupCommand, FromAFolderWithOnlyAnMp4ToReports) {
  TempDir folder;
  writeMp4(scene() / "ants-colony2.avi", folder / "colony.mp4");
  ASSERT_FALSE(HasFatalFailure());

  // Ants of the demo rest up to 4 s, a good part of this short clip: the median would keep some.
  const CommandResult made =
      setup({(folder / "colony.mp4").string(), "--background", "dark-animals"});
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  EXPECT_NE(made.output.find("animals per frame: median 8"), std::string::npos) << made.output;
  for (const char* name :
       {"bg.png", "mask.png", "modelsmall.png", "setup.png", "trailscope.ini"}) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  }
  const cv::Mat model = cv::imread((folder / "modelsmall.png").string(), cv::IMREAD_COLOR);
  EXPECT_EQ(model.cols % 2, 1);
  EXPECT_EQ(model.rows % 2, 1);
  EXPECT_GT(model.cols, model.rows) << "the body lies along +x";

  // No --video: the folder's config names colony.mp4, and recommends the robust method, which a
  // flag overrides.
  const CommandResult classic =
      runCommand(binary("cli/trailscope-track").string(),
                 {"--dir", folder.path().string(), "--method", "classic", "--quiet"});
  ASSERT_EQ(classic.exitCode, 0) << classic.errors;
  EXPECT_NE(readFile(folder / "run.json").find("\"method\": \"classic\""), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "contacts.csv"));
  const CommandResult tracked =
      runCommand(binary("cli/trailscope-track").string(), {"--dir", folder.path().string()});
  ASSERT_EQ(tracked.exitCode, 0) << tracked.errors;
  EXPECT_TRUE(fs::exists(folder / "interaction_report.html"));
  EXPECT_NE(readFile(folder / "run.json").find("\"method\": \"robust\""), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "contacts.csv"));

  // The same mp4 tracked with the drawn background and template.
  TempDir reference;
  const CommandResult drawn = runCommand(
      binary("cli/trailscope-track").string(),
      {"--video", (folder / "colony.mp4").string(), "--dir", scene().string(), "--out",
       reference.path().string(), "--quiet"});
  ASSERT_EQ(drawn.exitCode, 0) << drawn.errors;
  const int learnedFound = truthFound(scene() / "truth.csv", folder.path(), 20.0);
  const int drawnFound = truthFound(scene() / "truth.csv", reference.path(), 20.0);
  EXPECT_GT(drawnFound, 8 * 120 * 9 / 10);
  EXPECT_GE(learnedFound, drawnFound * 95 / 100) << learnedFound << " of " << drawnFound;
}

TEST_F(SetupCommand, ReplacesItsFilesOnlyWithForceAndKeepsAMaskThatIsThere) {
  TempDir folder;
  fs::copy_file(scene() / "ants-colony2.avi", folder / "ants-colony2.avi");
  fs::copy_file(scene() / "mask.png", folder / "mask.png");
  ASSERT_EQ(setup({(folder / "ants-colony2.avi").string()}).exitCode, 0);
  const auto first = folderContents(folder.path());
  EXPECT_EQ(first.at("mask.png"), readFile(scene() / "mask.png"));

  const CommandResult again = setup({(folder / "ants-colony2.avi").string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.errors, "trailscope-setup: " + (folder / "bg.png").string() +
                              ": already exists (--force replaces it)\n");
  EXPECT_EQ(folderContents(folder.path()), first);

  const CommandResult forced =
      setup({(folder / "ants-colony2.avi").string(), "--force", "--background", "dark-animals"});
  ASSERT_EQ(forced.exitCode, 0) << forced.errors;
  EXPECT_NE(forced.output.find("mask.png: the one in the folder was used and kept"),
            std::string::npos);
  const auto second = folderContents(folder.path());
  EXPECT_EQ(second.at("mask.png"), first.at("mask.png"));
  EXPECT_NE(second.at("bg.png"), first.at("bg.png"));
}

TEST_F(SetupCommand, UsesEveryFrameOfARecordingShorterThanTheSamples) {
  TempDir folder;
  SceneOptions options;
  options.ants = 3;
  options.frames = 12;
  options.seed = 4;
  generateScene(folder.path(), options);
  fs::remove(folder / "bg.png");
  fs::remove(folder / "modelsmall.png");
  const CommandResult result =
      setup({(folder / "ants-colony2.avi").string(), "--samples", "50"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_NE(result.output.find("12 frames of 720x480, 12 sampled"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("the recording has 12 frames, fewer than the 50 samples asked for: "
                               "all used"),
            std::string::npos)
      << result.output;
}

// A bad input: how to make it in a fresh folder, the arguments, the file the one line names and
// its cause.
struct BadInput {
  const char* name;
  std::function<void(const fs::path& folder)> make;
  std::vector<std::string> args;  // "@" stands for the folder
  const char* file;               // relative to the folder
  const char* cause;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class SetupBadInput : public SetupCommand, public ::testing::WithParamInterface<BadInput> {};

TEST_P(SetupBadInput, OneLineNamingTheFileExitOneNothingWritten) {
  const BadInput& c = GetParam();
  TempDir folder;
  c.make(folder.path());
  const auto before = folderContents(folder.path());
  std::vector<std::string> args;
  for (const std::string& arg : c.args) {
    args.push_back(arg[0] == '@' ? (folder.path().string() + arg.substr(1)) : arg);
  }
  const CommandResult result = setup(args);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
  const std::string expected =
      "trailscope-setup: " + (folder / c.file).string() + ": " + c.cause;
  // FFmpeg may add lines of its own; the command writes exactly one.
  std::vector<std::string> own;
  for (const std::string& line : lines(result.errors)) {
    if (line.rfind("trailscope-setup:", 0) == 0) own.push_back(line);
  }
  ASSERT_EQ(own.size(), 1u) << result.errors;
  EXPECT_EQ(own[0].substr(0, expected.size()), expected) << result.errors;
  EXPECT_EQ(folderContents(folder.path()), before);
  // No temporary file or half-made folder left behind either.
  size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    static_cast<void>(entry);
    ++entries;
  }
  EXPECT_EQ(entries, before.size());
}

// An even floor with nothing on it: a recording of the empty arena.
void emptyRecording(const fs::path& folder) {
  const cv::Mat background =
      cv::imread((fs::path(TRAILSCOPE_TEST_DATA) / "golden/scene/bg.png").string());
  cv::VideoWriter out((folder / "empty.avi").string(), cv::CAP_FFMPEG,
                      cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, background.size(), true);
  for (int k = 0; k < 10; ++k) out.write(background);
}

void copyVideo(const fs::path& folder, const std::string& name = "colony.avi") {
  fs::copy_file(fs::path(TRAILSCOPE_TEST_DATA) / "golden/scene/ants-colony2.avi", folder / name);
}

// The first `count` frames of the golden scene's recording, as MJPG in `name`.
void shortRecording(const fs::path& folder, int count, const std::string& name) {
  cv::VideoCapture in(
      (fs::path(TRAILSCOPE_TEST_DATA) / "golden/scene/ants-colony2.avi").string(), cv::CAP_FFMPEG);
  std::vector<cv::Mat> frames;
  cv::Mat frame;
  while (static_cast<int>(frames.size()) < count && in.read(frame)) frames.push_back(frame.clone());
  testing::writeVideo(folder / name, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), frames, 30.0);
}

// An empty floor of `size`, with one dark elliptic animal of `body` (full axes) in the middle in
// the frames `present` says: a recording of one animal that comes and goes.
std::vector<cv::Mat> comingAndGoing(cv::Size size, cv::Size body, int frames,
                                    const std::function<bool(int)>& present) {
  std::vector<cv::Mat> result;
  for (int k = 0; k < frames; ++k) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar::all(190));
    if (present(k)) {
      const cv::Point centre(size.width / 2 + (k % 5) * 2, size.height / 2 + (k % 3) * 2);
      cv::ellipse(frame, centre, cv::Size(body.width / 2, body.height / 2), 0.0, 0.0, 360.0,
                  cv::Scalar::all(40), cv::FILLED);
      // A smaller head ahead of the body, so that the head-forward rule has a side to choose.
      cv::circle(frame, centre + cv::Point(body.width / 2, 0), body.height / 4, cv::Scalar::all(40),
                 cv::FILLED);
    }
    result.push_back(frame);
  }
  return result;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupBadInput,
    ::testing::Values(
        BadInput{"Missing", [](const fs::path&) {}, {"@/none.mp4"}, "none.mp4",
                 "file not found"},
        BadInput{"NotAVideo",
                 [](const fs::path& f) { writeFile(f / "notes.mp4", "field notes, not a video"); },
                 {"@/notes.mp4"},
                 "notes.mp4",
                 "not a readable video"},
        BadInput{"Empty", [](const fs::path& f) { writeFile(f / "empty.mp4", ""); },
                 {"@/empty.mp4"}, "empty.mp4", "file is empty"},
        BadInput{"NoAnimal", emptyRecording, {"@/empty.avi"}, "empty.avi", "no animal found"},
        BadInput{"OutBelowAFile",
                 [](const fs::path& f) {
                   copyVideo(f);
                   writeFile(f / "plain", "x");
                 },
                 {"@/colony.avi", "--out", "@/plain/set"},
                 "plain/set",
                 "cannot be created"},
        BadInput{"MaskOfAnotherSize",
                 [](const fs::path& f) {
                   copyVideo(f);
                   cv::imwrite((f / "mask.png").string(), cv::Mat(10, 10, CV_8UC1, 255));
                 },
                 {"@/colony.avi"},
                 "mask.png",
                 "10x10 does not match the video's 480x320"},
        // The cause is the mask, not the animals: "no animal found" would hide it.
        BadInput{"MaskAllBlack",
                 [](const fs::path& f) {
                   copyVideo(f);
                   cv::imwrite((f / "mask.png").string(), cv::Mat(320, 480, CV_8UC1, 0.0));
                 },
                 {"@/colony.avi"},
                 "mask.png",
                 "the mask covers no pixel"},
        // Names trailscope.ini could not give back as they are.
        BadInput{"NameBeginsWithASpace", [](const fs::path& f) { copyVideo(f, " colony.avi"); },
                 {"@/ colony.avi"}, " colony.avi", "a video name that begins or ends with a space"},
        BadInput{"NameEndsWithASpace", [](const fs::path& f) { copyVideo(f, "colony.avi "); },
                 {"@/colony.avi "}, "colony.avi ", "a video name that begins or ends with a space"},
        BadInput{"NameHoldsATab", [](const fs::path& f) { copyVideo(f, "colony\t1.avi"); },
                 {"@/colony\t1.avi"}, "colony\t1.avi",
                 "a video name holding a control character"},
        // Too little to learn from: two frames leave the animals in the background.
        BadInput{"TwoFrames", [](const fs::path& f) { shortRecording(f, 2, "two.avi"); },
                 {"@/two.avi"}, "two.avi",
                 "only 2 frames could be read; at least 10 are needed"},
        BadInput{"NineFrames", [](const fs::path& f) { shortRecording(f, 9, "nine.avi"); },
                 {"@/nine.avi"}, "nine.avi",
                 "only 9 frames could be read; at least 10 are needed"},
        // An animal in 3 of 30 frames: 3 bodies are no template.
        BadInput{"ThreeAnimals",
                 [](const fs::path& f) {
                   testing::writeVideo(
                       f / "few.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                       comingAndGoing({320, 240}, {40, 14}, 30, [](int k) { return k % 10 == 5; }),
                       30.0);
                 },
                 {"@/few.avi"}, "few.avi",
                 "only 3 single animals found in the 30 frames looked at; at least 5 are needed"}));

// One animal too large for trailscope-track, in a recording where it is away in two frames of
// three (so that the median background is the empty floor): setup refuses to write a template that
// the tracker would refuse, and says which limit and by how much.
struct LargeAnimal {
  const char* name;
  cv::Size frame;
  cv::Size body;        // full axes of the animal, pixels
  const char* measure;  // in the message: what was measured against which limit
};

void PrintTo(const LargeAnimal& c, std::ostream* os) { *os << c.name; }

class SetupLargeAnimal : public SetupCommand, public ::testing::WithParamInterface<LargeAnimal> {};

TEST_P(SetupLargeAnimal, IsRefusedWithTheLimitAndNothingWritten) {
  const LargeAnimal& c = GetParam();
  TempDir folder;
  testing::writeVideo(folder / "big.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                      comingAndGoing(c.frame, c.body, 36, [](int k) { return k % 3 == 0; }), 30.0);
  const auto before = folderContents(folder.path());
  const CommandResult result = setup({(folder / "big.avi").string()});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  const std::string head = "trailscope-setup: " + (folder / "big.avi").string() +
                           ": the animals are too large for trailscope-track: ";
  EXPECT_EQ(result.errors.rfind(head, 0), 0u) << result.errors;
  EXPECT_NE(result.errors.find(c.measure), std::string::npos) << result.errors;
  EXPECT_EQ(folderContents(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SetupLargeAnimal,
    ::testing::Values(
        // About 120 x 50 quarter-size pixels, 4,700 of them set: inside a quarter of the frame.
        LargeAnimal{"MoreTemplatePointsThanTheTrackerTakes", {1280, 960}, {480, 200},
                    "pixels with a non-zero blue channel; at most 4096 are taken"},
        // A box of about 220 x 100 pixels in a 320 x 240 frame.
        LargeAnimal{"BoxLargerThanAQuarterOfTheFrame", {320, 240}, {220, 96},
                    "at full size) is larger than a quarter of the 320x240 frame"}),
    [](const ::testing::TestParamInfo<LargeAnimal>& info) { return info.param.name; });

// Writes `frames` as the length an AVI file announces: the main header's total frames and the
// stream header's length, as a variable frame rate or an estimating muxer leaves them.
void announceFrames(std::string& avi, uint32_t frames) {
  const auto put = [&](size_t at) {
    for (int k = 0; k < 4; ++k) avi[at + k] = static_cast<char>(frames >> (8 * k) & 0xff);
  };
  const size_t main = avi.find("avih");
  const size_t stream = avi.find("strh");
  ASSERT_NE(main, std::string::npos);
  ASSERT_NE(stream, std::string::npos);
  put(main + 8 + 16);    // dwTotalFrames, after the chunk's id and size
  put(stream + 8 + 32);  // dwLength
}

// What the summary says about the samples names the real cause: more samples asked than the
// recording has frames is not memory, and a recording that ends before its announced length
// (a variable frame rate, a cut file) or holds more frames than it announces did not have "all"
// of its frames used.
struct SampleReport {
  const char* name;
  std::function<void(const fs::path& video)> make;
  std::vector<std::string> args;  // after the video
  const char* says;
  const char* never;
};

void PrintTo(const SampleReport& c, std::ostream* os) { *os << c.name; }

class SetupSampleReport : public SetupCommand, public ::testing::WithParamInterface<SampleReport> {
};

TEST_P(SetupSampleReport, NamesTheRealCause) {
  const SampleReport& c = GetParam();
  TempDir folder;
  c.make(folder / "colony.avi");
  std::vector<std::string> args = {(folder / "colony.avi").string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CommandResult result = setup(args);
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(c.never), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupSampleReport,
    ::testing::Values(
        // 1000 frames of 720x480 would not fit in memory, but 120 would.
        SampleReport{"MoreSamplesThanFrames",
                     [](const fs::path& video) {
                       fs::copy_file(SetupCommand::scene() / "ants-colony2.avi", video);
                     },
                     {"--samples", "1000", "--background", "dark-animals"},
                     "the recording has 120 frames, fewer than the 1000 samples asked for: all "
                     "used",
                     "would not fit"},
        // The header announces 80 frames; the reader goes on past them.
        SampleReport{"HoldsMoreThanItAnnounces",
                     [](const fs::path& video) {
                       std::string avi = readFile(SetupCommand::scene() / "ants-colony2.avi");
                       announceFrames(avi, 80);
                       writeFile(video, avi);
                     },
                     {"--samples", "120", "--background", "dark-animals"},
                     "the recording announces 80 frames but holds ",
                     "all used"},
        // The file is cut: its header still announces 120 frames.
        SampleReport{"EndsBeforeItsAnnouncedLength",
                     [](const fs::path& video) {
                       const std::string whole =
                           readFile(SetupCommand::scene() / "ants-colony2.avi");
                       writeFile(video, whole.substr(0, whole.size() * 3 / 4));
                     },
                     {"--samples", "120", "--background", "dark-animals"},
                     "the recording announces 120 frames but ended after frame ",
                     "all used"}),
    [](const ::testing::TestParamInfo<SampleReport>& info) { return info.param.name; });

// Two clips of different sizes joined into one stream: the decoder scales the second clip's
// frames to the first size, so only the packets tell. Setup learns from the first clip alone,
// the frames trailscope-track tracks, and says where it stopped.
TEST_F(SetupCommand, StopsAtAChangeOfFrameSizeAndSaysSo) {
  TempDir folder;
  std::vector<cv::Mat> frames;
  for (const cv::Size size : {cv::Size(320, 240), cv::Size(480, 320)}) {
    TempDir clip;
    SceneOptions options;
    options.ants = 6;
    options.frames = 40;
    options.width = size.width;
    options.height = size.height;
    generateScene(clip.path(), options);
    cv::VideoCapture in((clip / "ants-colony2.avi").string(), cv::CAP_FFMPEG);
    for (cv::Mat frame; in.read(frame);) frames.push_back(frame.clone());
  }
  ASSERT_EQ(frames.size(), 80u);
  testing::writeMjpeg(folder / "joined.mjpeg", frames);
  ASSERT_FALSE(HasFatalFailure());

  const CommandResult result =
      setup({(folder / "joined.mjpeg").string(), "--background", "dark-animals"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_NE(result.errors.find("trailscope-setup: warning: " + (folder / "joined.mjpeg").string() +
                               ": frame 41 is 480x320, not 320x240 like the frames before it; "
                               "only frames 1 to 40 were sampled"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.output.find("frames of 320x240, 40 sampled"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("the recording has 40 frames before the size change"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("animals per frame: median 6,"), std::string::npos)
      << result.output;
}

// A newline in the name would have added a line of its own to trailscope.ini.
TEST_F(SetupCommand, ANameWithANewlineIsRefusedAndNothingWritten) {
  TempDir folder;
  copyVideo(folder.path(), "colony\nthreshold = 3.avi");
  const auto before = folderContents(folder.path());
  const CommandResult result = setup({(folder / "colony\nthreshold = 3.avi").string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("holding a control character"), std::string::npos) << result.errors;
  EXPECT_EQ(folderContents(folder.path()), before);
}

TEST_F(SetupCommand, AFolderThatCannotBeWrittenIsRefusedBeforeTheWork) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempDir folder;
  copyVideo(folder.path());
  fs::create_directory(folder / "locked");
  fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const CommandResult result =
      setup({(folder / "colony.avi").string(), "--out", (folder / "locked").string()});
  fs::permissions(folder / "locked", fs::perms::owner_all);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find((folder / "locked").string()), std::string::npos);
  EXPECT_TRUE(fs::is_empty(folder / "locked"));
}

}  // namespace
}  // namespace trailscope
