// Bad inputs and failing outputs, through the batch command (as a process) and through the
// Tracker and OutputFile (in process): every one is refused with one message naming the file,
// without a crash, and without creating or changing a report or leaving a temporary behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <random>
#include <sstream>

#include "common/error.h"
#include "common/folder_config.h"
#include "demo/scene_generator.h"
#include "io/output_file.h"
#include "reports/btf_writer.h"
#include "tests/test_support.h"
#include "tests/test_videos.h"
#include "tracking/tracker.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::binary;
using testing::CommandResult;
using testing::folderContents;
using testing::readFile;
using testing::runCommand;
using testing::TempDir;
using testing::testData;
using testing::writeFile;
using testing::writeH264;
using testing::writeMjpeg;
using Contents = std::map<std::string, std::string>;

const char* const kReports[] = {"timestamp.btf", "ximage.btf", "yimage.btf",
                                "angle.btf",     "id.btf",     "interaction_report.html"};
const char* const kInputs[] = {"ants-colony2.avi", "bg.png", "mask.png", "modelsmall.png"};
constexpr int kGoldenFrames = 150;

// Under a time limit: an input that blocks the command (a FIFO) fails the test, not the run.
CommandResult track(const std::vector<std::string>& args) {
  std::vector<std::string> limited = {"120", binary("cli/trailscope-track").string()};
  limited.insert(limited.end(), args.begin(), args.end());
  return runCommand("timeout", limited);
}

void copyScene(const fs::path& to) {
  for (const char* name : kInputs) fs::copy_file(testData("golden/scene") / name, to / name);
}

// Reports of an earlier run, which a failed run must leave exactly as they are.
Contents seedEarlierReports(const fs::path& folder) {
  for (const char* name : testing::kRunFiles)
    writeFile(folder / name, std::string("earlier ") + name + "\n");
  return folderContents(folder);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The command's own lines on standard error. Libraries (libpng, FFmpeg, OpenCV's capture
// back-ends) print lines of their own, which the command does not control.
std::vector<std::string> ownLines(const CommandResult& result) {
  std::vector<std::string> own;
  for (const std::string& line : lines(result.errors)) {
    if (line.rfind("trailscope-track: ", 0) == 0) own.push_back(line);
  }
  return own;
}

// Exit status 1, one line that starts with the file and the cause, nothing on standard output.
void expectRefused(const CommandResult& result, const fs::path& file, const std::string& cause) {
  EXPECT_EQ(result.exitCode, 1) << result.errors;
  EXPECT_EQ(result.output, "");
  const std::vector<std::string> own = ownLines(result);
  ASSERT_EQ(own.size(), 1u) << result.errors;
  const std::string expected = "trailscope-track: " + file.string() + ": " + cause;
  EXPECT_EQ(own[0].substr(0, expected.size()), expected) << result.errors;
}

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// Test names from the table's own names.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Offsets of the frame chunks ("00dc") in the AVI's movi list, and where each one ends.
std::vector<std::pair<size_t, size_t>> frameChunks(const std::string& avi) {
  std::vector<std::pair<size_t, size_t>> chunks;
  size_t at = avi.find("movi");
  if (at == std::string::npos) return chunks;
  at += 4;
  while (at + 8 <= avi.size() && avi.compare(at, 4, "00dc") == 0) {
    uint32_t size = 0;
    std::memcpy(&size, avi.data() + at + 4, 4);  // little endian, as RIFF is
    const size_t end = at + 8 + size + (size & 1);
    chunks.push_back({at, end});
    at = end;
  }
  return chunks;
}

// ---------------------------------------------------------------------------------------------
// Damaged input files: the same table through the command and, for the pictures, the Tracker.

struct DamagedInput {
  std::string name;
  std::string file;  // the input's name in the scene folder
  std::function<void(const fs::path& file)> damage;
  std::string cause;  // what the message says after "<file>: "
};

void PrintTo(const DamagedInput& c, std::ostream* os) { *os << c.name; }

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// Inputs that are not regular files. Opening a FIFO waits for a writer that never comes, so
// each is refused from its status alone.
struct NotARegularFile {
  std::string name;
  std::function<void(const fs::path& file)> make;
  std::string cause;
};

std::vector<NotARegularFile> notRegularFiles() {
  return {
      {"IsAFifo",
       [](const fs::path& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0) << std::strerror(errno);
       },
       "is a FIFO, not a regular file"},
      {"IsADevice",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_symlink("/dev/zero", f);
       },
       "is a device, not a regular file"},
  };
}

std::vector<DamagedInput> damagedPictures() {
  std::vector<DamagedInput> cases;
  const std::pair<const char*, const char*> pictures[] = {
      {"Background", "bg.png"}, {"Mask", "mask.png"}, {"Template", "modelsmall.png"}};
  for (const auto& [label, file] : pictures) {
    const std::string l = label;
    // A missing mask is the whole frame, not an error (TrackCommand.MissingMaskIsTheWholeFrame).
    if (l != "Mask") {
      cases.push_back(
          {l + "Missing", file, [](const fs::path& f) { fs::remove(f); }, "file not found"});
    }
    cases.push_back(
        {l + "Empty", file, [](const fs::path& f) { writeFile(f, ""); }, "file is empty"});
    cases.push_back({l + "RandomBytes", file,
                     [](const fs::path& f) { writeFile(f, randomBytes(4096, 7)); },
                     "not a readable picture"});
    cases.push_back({l + "PngSignatureThenRandomBytes", file,
                     [](const fs::path& f) { writeFile(f, kPngSignature + randomBytes(4096, 8)); },
                     "not a readable picture"});
    cases.push_back({l + "TruncatedPng", file,
                     [](const fs::path& f) {
                       const std::string png = readFile(f);
                       writeFile(f, png.substr(0, png.size() / 2));
                     },
                     "not a readable picture"});
    cases.push_back({l + "IsAFolder", file,
                     [](const fs::path& f) {
                       fs::remove(f);
                       fs::create_directory(f);
                     },
                     "is a folder, not a picture"});
  }
  for (const auto& [label, file] : pictures) {
    for (const NotARegularFile& special : notRegularFiles()) {
      cases.push_back({label + special.name, file, special.make, special.cause});
    }
  }
  // Blue is the channel that marks the body: green and red do not count.
  cases.push_back({"TemplateWithoutBluePixel", "modelsmall.png",
                   [](const fs::path& f) {
                     cv::Mat model = cv::imread(f.string(), cv::IMREAD_COLOR);
                     model.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) { p[0] = 0; });
                     ASSERT_TRUE(cv::imwrite(f.string(), model));
                   },
                   "the body template has no pixel with a non-zero blue channel"});
  return cases;
}

std::vector<DamagedInput> damagedVideos() {
  const std::string video = "ants-colony2.avi";
  return {
      {"VideoMissing", video, [](const fs::path& f) { fs::remove(f); }, "file not found"},
      {"VideoEmpty", video, [](const fs::path& f) { writeFile(f, ""); }, "file is empty"},
      {"VideoText", video,
       [](const fs::path& f) { writeFile(f, "ants-colony2: frames to follow, one day\n"); },
       "not a readable video"},
      {"VideoRandomBytes", video, [](const fs::path& f) { writeFile(f, randomBytes(65536, 9)); },
       "not a readable video"},
      // The whole header and the start of the movi list, but not one frame.
      {"VideoHeaderWithoutFrames", video,
       [](const fs::path& f) {
         const std::string avi = readFile(f);
         const auto chunks = frameChunks(avi);
         ASSERT_FALSE(chunks.empty());
         writeFile(f, avi.substr(0, chunks[0].first));
       },
       "the video has no readable frame"},
      {"VideoIsAFolder", video,
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       "is a folder, not a video"},
      {"VideoIsAFifo", video, notRegularFiles()[0].make, notRegularFiles()[0].cause},
      {"VideoIsADevice", video, notRegularFiles()[1].make, notRegularFiles()[1].cause},
      {"FolderConfigIsAFifo", "trailscope.ini", notRegularFiles()[0].make,
       notRegularFiles()[0].cause},
  };
}

// trailscope.ini read in process: what is refused, with the line and a short message.
struct IniCase {
  const char* name;
  std::string content;
  std::string cause;  // empty: read without an error
};

// Stands in a case's content for a value of ten million digits, written only when the case runs:
// the table is built when the program starts, in every case's process under ctest, where the ten
// megabytes copied a few times cost each case of this program a quarter of a second.
const std::string kLongValue = "{ten million 7s}";

std::string withLongValue(std::string content) {
  if (const size_t at = content.find(kLongValue); at != std::string::npos) {
    content.replace(at, kLongValue.size(), std::string(10'000'000, '7'));
  }
  return content;
}

std::vector<IniCase> iniCases() {
  return {
      {"KeyTwice", "threshold = 10\nthreshold = 20\n",
       "trailscope.ini:2: threshold is given twice (first at line 1)"},
      {"VideoTwice", "# a comment\nvideo = a.avi\n\nvideo = b.avi\n",
       "trailscope.ini:4: video is given twice (first at line 2)"},
      {"ByteOrderMark", "\xEF\xBB\xBFvideo = a.avi\nthreshold = 12\nbirth_area = 3\n", ""},
      {"ByteOrderMarkOnlyFirst", "threshold = 12\n\xEF\xBB\xBFvideo = a.avi\n",
       "trailscope.ini:2: unknown key"},
      {"LongValueCut", "threshold = " + kLongValue + "\n",
       "trailscope.ini:1: threshold must be a whole number from 0 to 254, not '" +
           std::string(80, '7') + "\u2026'"},
      {"LongKeyCut", std::string(5000, 'k') + " = 1\n",
       "trailscope.ini:1: unknown key '" + std::string(80, 'k') + "\u2026'"},
      {"ThresholdAboveTheFlags", "threshold = 255\n", "from 0 to 254, not '255'"},
      // The flag --birth-area takes any int; so does the file now.
      {"BirthAreaAsTheFlag", "birth_area = 2147483647\n", ""},
      {"BirthAreaNegative", "birth_area = -1\n", "birth_area must be a whole number from 0 to 2147483647"},
      {"BirthAreaPastInt", "birth_area = 2147483648\n", "from 0 to 2147483647, not '2147483648'"},
      {"Method", "threshold = 3\nmethod = robust\n", ""},
      {"MethodUnknown", "method = fast\n",
       "trailscope.ini:1: method takes classic or robust, not 'fast'"},
      {"MethodTwice", "method = robust\nmethod = classic\n",
       "trailscope.ini:2: method is given twice (first at line 1)"},
  };
}

class FolderConfigFile : public ::testing::TestWithParam<IniCase> {};

TEST_P(FolderConfigFile, IsReadOrRefusedWithTheLine) {
  TempDir dir;
  writeFile(dir / "trailscope.ini", withLongValue(GetParam().content));
  const std::string& cause = GetParam().cause;
  try {
    const FolderConfig config = FolderConfig::read(dir.path());
    EXPECT_EQ(cause, "") << "read without an error";
    EXPECT_TRUE(config.threshold || config.birthArea);
  } catch (const Error& e) {
    const std::string message = e.what();
    ASSERT_NE(cause, "") << message;
    EXPECT_NE(message.find(cause), std::string::npos) << message.substr(0, 300);
    EXPECT_LT(message.size(), 300u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderConfigFile, ::testing::ValuesIn(iniCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FolderConfigFile, AByteOrderMarkIsSkipped) {
  TempDir dir;
  writeFile(dir / "trailscope.ini", "\xEF\xBB\xBFvideo = a.avi\r\nthreshold = 12\n");
  const FolderConfig config = FolderConfig::read(dir.path());
  EXPECT_EQ(config.video, fs::path("a.avi"));
  EXPECT_EQ(config.threshold, 12);
}

class DamagedInputCommand : public ::testing::TestWithParam<DamagedInput> {};

TEST_P(DamagedInputCommand, ExitsOneNamingTheFileAndChangesNoReport) {
  TempDir scene, out;
  copyScene(scene.path());
  GetParam().damage(scene / GetParam().file);
  const Contents inputs = folderContents(scene.path());
  const Contents earlier = seedEarlierReports(out.path());

  const CommandResult result =
      track({"--dir", scene.path().string(), "--out", out.path().string()});

  expectRefused(result, scene / GetParam().file, GetParam().cause);
  EXPECT_EQ(folderContents(out.path()), earlier) << "reports changed or a temporary was left";
  EXPECT_EQ(folderContents(scene.path()), inputs);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DamagedInputCommand, ::testing::ValuesIn(damagedPictures()),
                         caseName<DamagedInput>);
INSTANTIATE_TEST_SUITE_P(Videos, DamagedInputCommand, ::testing::ValuesIn(damagedVideos()),
                         caseName<DamagedInput>);

class DamagedInputTracker : public ::testing::TestWithParam<DamagedInput> {};

TEST_P(DamagedInputTracker, ThrowsErrorNamingTheFile) {
  TempDir scene;
  copyScene(scene.path());
  GetParam().damage(scene / GetParam().file);
  const Contents inputs = folderContents(scene.path());
  try {
    Tracker tracker(scene.path());
    ADD_FAILURE() << GetParam().name << " was accepted";
  } catch (const Error& e) {
    const std::string expected = (scene / GetParam().file).string() + ": " + GetParam().cause;
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
  }
  EXPECT_EQ(folderContents(scene.path()), inputs);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DamagedInputTracker, ::testing::ValuesIn(damagedPictures()),
                         caseName<DamagedInput>);

// A name longer than the file system takes is said to be one, not "file not found".
TEST(TrackCommand, NameTooLongIsSaid) {
  TempDir scene;
  copyScene(scene.path());
  const fs::path tooLong = scene / std::string(300, 'a');
  for (const char* option : {"--video", "--background", "--mask", "--template"}) {
    SCOPED_TRACE(option);
    const CommandResult result = track({"--dir", scene.path().string(), option, tooLong.string()});
    expectRefused(result, tooLong, "file name too long");
  }
}

// ---------------------------------------------------------------------------------------------
// Pictures of the wrong size: refused from their headers, after the video is opened and before
// anything is decoded or tracked.

// A real PNG of width x height 1-bit gray pixels, all black: a few hundred kilobytes that decode
// to width * height * 3 bytes of colour.
std::string hugePng(uint32_t width, uint32_t height) {
  const auto bigEndian = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return bigEndian(static_cast<uint32_t>(data.size())) + body +
           bigEndian(static_cast<uint32_t>(crc));
  };
  const std::string header =
      bigEndian(width) + bigEndian(height) + std::string("\x01\x00\x00\x00\x00", 5);
  // Each row: filter byte 0, then width / 8 zero bytes; deflated row by row.
  const std::string row(1 + (width + 7) / 8, '\0');
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  std::string compressed;
  std::vector<unsigned char> buffer(1 << 16);
  for (uint32_t r = 0; r <= height; ++r) {
    const bool last = r == height;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return kPngSignature + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", "");
}

void resizePicture(const fs::path& picture, cv::Size size) {
  cv::Mat image = cv::imread(picture.string(), cv::IMREAD_COLOR);
  cv::resize(image, image, size);
  ASSERT_TRUE(cv::imwrite(picture.string(), image));
}

std::vector<DamagedInput> wrongSizes() {
  const std::string video = "the video's 480x320";
  return {
      {"BackgroundOneColumnFewer", "bg.png",
       [](const fs::path& f) {
         resizePicture(f, {479, 320});
       },
       "479x320 does not match " + video},
      {"BackgroundHalf", "bg.png",
       [](const fs::path& f) {
         resizePicture(f, {240, 160});
       },
       "240x160 does not match " + video},
      // The empty scene of another recording: the likeliest mistake.
      {"BackgroundOfAnotherRecording", "bg.png",
       [](const fs::path& f) {
         TempDir other;
         generateScene(other.path(), SceneOptions{1, 1, 3, 720, 480});
         fs::copy_file(other / kBackgroundFileName, f, fs::copy_options::overwrite_existing);
       },
       "720x480 does not match " + video},
      // 32768 x 32768: 3 GB once decoded, from a file of a few hundred kilobytes.
      {"BackgroundOfAThousandMegapixels", "bg.png",
       [](const fs::path& f) { writeFile(f, hugePng(32768, 32768)); },
       "picture of 32768x32768 pixels is too large (at most 64 million pixels)"},
      {"MaskOneRowFewer", "mask.png",
       [](const fs::path& f) {
         resizePicture(f, {480, 319});
       },
       "480x319 does not match " + video},
      {"MaskTiny", "mask.png",
       [](const fs::path& f) {
         resizePicture(f, {10, 10});
       },
       "10x10 does not match " + video},
      {"MaskHuge", "mask.png", [](const fs::path& f) { writeFile(f, hugePng(32768, 32768)); },
       "picture of 32768x32768 pixels is too large"},
      // Each template point is visited for every blob of every frame: a 400x400 template made
      // a frame take seconds.
      {"TemplateOfFourHundredSquare", "modelsmall.png",
       [](const fs::path& f) {
         ASSERT_TRUE(cv::imwrite(f.string(), cv::Mat(400, 400, CV_8UC3, cv::Scalar(255, 0, 0))));
       },
       "a body template of 400x400 pixels (1600x1600 at full size) is larger than a quarter of "
       "the 480x320 frame"},
      {"TemplateJustOverAQuarter", "modelsmall.png",
       [](const fs::path& f) {
         // 61 x 40 quarter pixels: 244 x 160 at full size, just over 480 x 320 / 4.
         ASSERT_TRUE(cv::imwrite(f.string(), cv::Mat(40, 61, CV_8UC3, cv::Scalar(255, 0, 0))));
       },
       "a body template of 61x40 pixels"},
  };
}

INSTANTIATE_TEST_SUITE_P(WrongSizes, DamagedInputCommand, ::testing::ValuesIn(wrongSizes()),
                         caseName<DamagedInput>);

// Without a video the pictures are checked against the background: the mask and the template
// cases are refused as they are; a background of another size only at the first frame.
TEST(PictureSize, WithoutAVideoTheBackgroundSetsTheFrameSize) {
  for (const DamagedInput& c : wrongSizes()) {
    SCOPED_TRACE(c.name);
    TempDir scene;
    copyScene(scene.path());
    c.damage(scene / c.file);
    if (c.file != "bg.png" || c.name == "BackgroundOfAThousandMegapixels") {
      try {
        Tracker tracker(scene.path());
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind((scene / c.file).string() + ": ", 0), 0u) << message;
        const bool againstBackground = c.file == "mask.png" && c.name != "MaskHuge";
        if (againstBackground) {
          EXPECT_NE(message.find("does not match the background picture"), std::string::npos)
              << message;
        }
      }
      continue;
    }
    // Without the mask, which must have the background's size.
    TrackerInputs inputs = TrackerInputs::inFolder(scene.path());
    inputs.mask.clear();
    Tracker tracker(inputs);
    cv::VideoCapture video((scene / "ants-colony2.avi").string(), cv::CAP_FFMPEG);
    cv::Mat frame;
    ASSERT_TRUE(video.read(frame));
    try {
      tracker.processFrame(frame, 1);
      ADD_FAILURE() << "a frame of another size was tracked";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("frame 1: ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(tracker.activeTracks().empty());
  }
}

// The template's points are bounded too: 70 x 70 fits a quarter of a 720 x 480 frame but holds
// 4900 points.
TEST(PictureSize, TemplateWithMorePointsThanTheBoundIsRefused) {
  TempDir scene;
  generateScene(scene.path(), SceneOptions{1, 1, 3, 720, 480});
  const fs::path model = scene / kTemplateFileName;
  ASSERT_TRUE(cv::imwrite(model.string(), cv::Mat(70, 70, CV_8UC3, cv::Scalar(255, 0, 0))));
  const CommandResult result = track({"--dir", scene.path().string()});
  expectRefused(
      result, model,
      "the body template has 4900 pixels with a non-zero blue channel; at most 4096 are taken");
  // 64 x 64 = 4096 points is taken.
  ASSERT_TRUE(cv::imwrite(model.string(), cv::Mat(64, 64, CV_8UC3, cv::Scalar(255, 0, 0))));
  EXPECT_NO_THROW(Tracker tracker(scene.path()));
}

// ---------------------------------------------------------------------------------------------
// Other PNG flavours are valid: they load as 8-bit colour.

enum class Png { Gray8, Gray16, Rgb16, Rgba8, Rgba16 };

struct PngCase {
  const char* name;
  const char* file;
  Png kind;
  bool sameAsReference;  // the conversion keeps every 8-bit colour the tracker sees
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

cv::Mat convert(const cv::Mat& bgr, Png kind) {
  cv::Mat out;
  const bool gray = kind == Png::Gray8 || kind == Png::Gray16;
  const bool alpha = kind == Png::Rgba8 || kind == Png::Rgba16;
  if (gray) {
    cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
  } else if (alpha) {
    // A random alpha: reading as colour must drop it, not blend with it.
    cv::Mat transparency(bgr.size(), CV_8UC1);
    cv::RNG(5).fill(transparency, cv::RNG::UNIFORM, 0, 256);
    cv::Mat planes[4];
    cv::split(bgr, planes);
    planes[3] = transparency;
    cv::merge(planes, 4, out);
  } else {
    out = bgr.clone();
  }
  // v * 257 keeps v as the high byte, which is what an 8-bit reader keeps.
  if (kind == Png::Gray16 || kind == Png::Rgb16 || kind == Png::Rgba16) {
    out.convertTo(out, CV_16U, 257.0);
  }
  return out;
}

// Bit depth and colour type from the PNG header, to be sure the fixture is what it claims.
std::pair<int, int> pngDepthAndColourType(const fs::path& file) {
  const std::string png = readFile(file);
  if (png.size() < 26) return {0, 0};
  return {static_cast<unsigned char>(png[24]), static_cast<unsigned char>(png[25])};
}

std::pair<int, int> expectedDepthAndColourType(Png kind) {
  switch (kind) {
    case Png::Gray8:
      return {8, 0};
    case Png::Gray16:
      return {16, 0};
    case Png::Rgb16:
      return {16, 2};
    case Png::Rgba8:
      return {8, 6};
    case Png::Rgba16:
      return {16, 6};
  }
  return {0, 0};
}

class PngFlavour : public ::testing::TestWithParam<PngCase> {
 protected:
  void SetUp() override {
    copyScene(scene.path());
    const fs::path file = scene / GetParam().file;
    const cv::Mat original = cv::imread(file.string(), cv::IMREAD_COLOR);
    ASSERT_TRUE(cv::imwrite(file.string(), convert(original, GetParam().kind)));
    ASSERT_EQ(pngDepthAndColourType(file), expectedDepthAndColourType(GetParam().kind));
  }
  TempDir scene;
};

TEST_P(PngFlavour, CommandTracksAndWritesTheReports) {
  TempDir out;
  seedEarlierReports(out.path());
  const CommandResult result =
      track({"--dir", scene.path().string(), "--out", out.path().string(), "--quiet"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ownLines(result).size(), 0u) << result.errors;
  const Contents written = folderContents(out.path());
  ASSERT_EQ(written.size(), std::size(testing::kRunFiles))
      << "a report is missing or a temporary was left";
  for (const char* name : kReports) {
    ASSERT_TRUE(written.count(name)) << name;
    EXPECT_NE(written.at(name), std::string("earlier ") + name + "\n") << name << " not replaced";
    if (GetParam().sameAsReference) {
      EXPECT_EQ(written.at(name), readFile(testData("golden/expected") / name)) << name;
    }
  }
}

TEST_P(PngFlavour, TrackerLoadsEightBitColour) {
  const Tracker reference(testData("golden/scene"));
  const Tracker tracker(scene.path());
  EXPECT_EQ(tracker.backgroundImage().type(), CV_8UC3);
  EXPECT_EQ(tracker.modelImage().type(), CV_8UC3);
  EXPECT_EQ(tracker.maskImage().type(), CV_8UC1);
  EXPECT_EQ(tracker.backgroundImage().size(), reference.backgroundImage().size());
  if (GetParam().sameAsReference) {
    EXPECT_EQ(cv::norm(tracker.backgroundImage(), reference.backgroundImage(), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(tracker.maskImage(), reference.maskImage(), cv::NORM_INF), 0.0);
    EXPECT_EQ(tracker.modelPoints(), reference.modelPoints());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, PngFlavour,
    ::testing::Values(PngCase{"BackgroundGray8", "bg.png", Png::Gray8, false},
                      PngCase{"BackgroundGray16", "bg.png", Png::Gray16, false},
                      PngCase{"BackgroundRgb16", "bg.png", Png::Rgb16, true},
                      PngCase{"BackgroundRgba8", "bg.png", Png::Rgba8, true},
                      PngCase{"BackgroundRgba16", "bg.png", Png::Rgba16, true},
                      PngCase{"MaskGray16", "mask.png", Png::Gray16, true},
                      PngCase{"MaskRgb16", "mask.png", Png::Rgb16, true},
                      PngCase{"MaskRgba8", "mask.png", Png::Rgba8, true},
                      // The template is white on black, so gray keeps exactly its body pixels.
                      PngCase{"TemplateGray8", "modelsmall.png", Png::Gray8, true},
                      PngCase{"TemplateGray16", "modelsmall.png", Png::Gray16, true},
                      PngCase{"TemplateRgba8", "modelsmall.png", Png::Rgba8, true},
                      PngCase{"TemplateRgba16", "modelsmall.png", Png::Rgba16, true}),
    caseName<PngCase>);

// ---------------------------------------------------------------------------------------------
// A video cut short: the frames before the cut are tracked, a warning says so.

struct CutCase {
  const char* name;
  int frame;    // the cut lies in (or, when !inside, right after) this frame's chunk
  bool inside;  // cut in the middle of the frame's data
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class TruncatedVideo : public ::testing::TestWithParam<CutCase> {};

TEST_P(TruncatedVideo, TracksTheFramesReadAndWarns) {
  const CutCase& cut = GetParam();
  TempDir scene, out;
  copyScene(scene.path());
  const fs::path video = scene / "ants-colony2.avi";
  const std::string avi = readFile(video);
  const auto chunks = frameChunks(avi);
  ASSERT_EQ(chunks.size(), static_cast<size_t>(kGoldenFrames));
  const auto [begin, end] = chunks[cut.frame - 1];
  writeFile(video, avi.substr(0, cut.inside ? begin + (end - begin) * 4 / 5 : end));
  seedEarlierReports(out.path());

  const CommandResult result =
      track({"--dir", scene.path().string(), "--out", out.path().string()});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const std::string warning =
      "trailscope-track: warning: " + video.string() + ": the video ended or broke after frame ";
  const size_t at = result.errors.find(warning);
  ASSERT_NE(at, std::string::npos) << result.errors;
  const int read = std::atoi(result.errors.c_str() + at + warning.size());
  EXPECT_NE(result.errors.find(" of " + std::to_string(kGoldenFrames) + "; the reports cover"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find(std::to_string(read) + " frames, "), std::string::npos)
      << result.errors;

  const Contents written = folderContents(out.path());
  ASSERT_EQ(written.size(), std::size(testing::kRunFiles))
      << "a report is missing or a temporary was left";
  if (cut.inside) {
    // The damaged frame may be dropped or decoded in part; either way nothing after it.
    EXPECT_TRUE(read == cut.frame - 1 || read == cut.frame) << read;
    // Tracks run to the last frame read, and not beyond.
    const std::vector<std::string> times = lines(written.at("timestamp.btf"));
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), std::to_string(btfTimestamp(read)));
  } else {
    // Whole frames up to the cut: exactly the reports of the intact video stopped there.
    EXPECT_EQ(read, cut.frame);
    TempDir intact;
    const CommandResult limited =
        track({"--dir", testData("golden/scene").string(), "--out", intact.path().string(),
               "--frames", std::to_string(cut.frame), "--quiet"});
    ASSERT_EQ(limited.exitCode, 0) << limited.errors;
    EXPECT_EQ(testing::withoutRunRecord(written),
              testing::withoutRunRecord(folderContents(intact.path())));
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedVideo,
                         ::testing::Values(CutCase{"AfterFrame40", 40, false},
                                           CutCase{"InsideFrame20", 20, true},
                                           CutCase{"InsideFrame76", 76, true}),
                         caseName<CutCase>);

// ---------------------------------------------------------------------------------------------
// A video whose frame size changes mid-stream, as two clips joined into one stream. The decoder
// would scale the second clip's frames to the first one's size; tracking ends at the change
// instead, with a warning naming the frame, and the reports are those of the frames before it.

struct JoinedClips {
  const char* name;
  const char* extension;
  // Writes the frames as one stream of the codec: one file, to be joined by concatenation.
  std::function<void(const fs::path& file, const std::vector<cv::Mat>& frames)> write;
};

void PrintTo(const JoinedClips& c, std::ostream* os) { *os << c.name; }

class FrameSizeChange : public ::testing::TestWithParam<JoinedClips> {};

TEST_P(FrameSizeChange, EndsTrackingAtTheFirstFrameOfTheNewSize) {
  constexpr int kFirstClip = 40;
  std::vector<cv::Mat> first, second;
  cv::VideoCapture golden(testData("golden/scene/ants-colony2.avi").string(), cv::CAP_FFMPEG);
  for (int i = 0; i < 70; ++i) {
    cv::Mat frame;
    ASSERT_TRUE(golden.read(frame));
    if (i < kFirstClip) {
      first.push_back(frame);
    } else {
      cv::resize(frame, frame, {320, 240});
      second.push_back(frame);
    }
  }
  TempDir scene, joinedOut, firstOut;
  copyScene(scene.path());
  const fs::path firstClip = scene / (std::string("first.") + GetParam().extension);
  const fs::path secondClip = scene / (std::string("second.") + GetParam().extension);
  const fs::path joined = scene / (std::string("joined.") + GetParam().extension);
  GetParam().write(firstClip, first);
  GetParam().write(secondClip, second);
  writeFile(joined, readFile(firstClip) + readFile(secondClip));

  const CommandResult result = track({"--dir", scene.path().string(), "--video", joined.string(),
                                      "--out", joinedOut.path().string()});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_NE(result.errors.find("trailscope-track: warning: " + joined.string() + ": frame " +
                               std::to_string(kFirstClip + 1) +
                               " is 320x240, not 480x320 like the frames before it; tracking "
                               "ended there and the reports cover frames 1 to " +
                               std::to_string(kFirstClip)),
            std::string::npos)
      << result.errors;

  // The same stream stopped before the change by --frames. (Not the first clip alone: an H.264
  // decoder may output the last frames before a splice other than at the end of a file.)
  const CommandResult alone =
      track({"--dir", scene.path().string(), "--video", joined.string(), "--out",
             firstOut.path().string(), "--frames", std::to_string(kFirstClip)});
  ASSERT_EQ(alone.exitCode, 0) << alone.errors;
  EXPECT_EQ(alone.errors.find("warning"), std::string::npos) << alone.errors;
  EXPECT_EQ(testing::withoutRunRecord(folderContents(joinedOut.path())),
            testing::withoutRunRecord(folderContents(firstOut.path())));
}

INSTANTIATE_TEST_SUITE_P(Codecs, FrameSizeChange,
                         ::testing::Values(JoinedClips{"Mjpeg", "mjpeg", writeMjpeg},
                                           JoinedClips{"H264", "h264", writeH264}),
                         caseName<JoinedClips>);

// ---------------------------------------------------------------------------------------------
// Output folders that cannot take the reports.

// Isolates this process's mounts (and its children's) from the machine's, once.
std::string isolateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  // Without this, mounts made here would still propagate to a shared parent namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making mounts private: ") + std::strerror(errno);
  }
  return "";
}

// A tmpfs of a few pages on a folder, for running out of space or refusing writes, which
// permission bits cannot do for root. Unmounted on destruction.
class ScratchFilesystem {
 public:
  ScratchFilesystem(const fs::path& folder, const std::string& options) : folder_(folder) {
    static const std::string isolation = isolateMounts();
    problem_ = isolation;
    if (!problem_.empty()) return;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      problem_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~ScratchFilesystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ScratchFilesystem(const ScratchFilesystem&) = delete;
  ScratchFilesystem& operator=(const ScratchFilesystem&) = delete;

  // Empty when mounted; otherwise why not.
  const std::string& problem() const { return problem_; }

  bool makeReadOnly() {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path folder_;
  std::string problem_;
  bool mounted_ = false;
};

// Writes a file until the file system refuses more; returns the errno of the refusal.
int fillUp(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const std::string block(4096, 'f');
  int error = 0;
  for (;;) {
    if (::write(fd, block.data(), block.size()) < 0) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

class OutputFolder : public ::testing::Test {
 protected:
  // A scratch file system on root/out holding earlier reports; skips when mounts are not allowed.
  void mountOutput(const std::string& options) {
    fs::create_directory(out());
    scratch = std::make_unique<ScratchFilesystem>(out(), options);
    if (!scratch->problem().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << scratch->problem();
    earlier = seedEarlierReports(out());
  }
  fs::path out() const { return root / "out"; }
  CommandResult run() {
    return track({"--dir", testData("golden/scene").string(), "--out", out().string()});
  }

  TempDir root;  // declared first: the mount goes before the folder
  std::unique_ptr<ScratchFilesystem> scratch;
  Contents earlier;
};

TEST_F(OutputFolder, MissingIsCreatedWithItsParents) {
  const fs::path nested = out() / "a" / "b";
  const CommandResult result =
      track({"--dir", testData("golden/scene").string(), "--out", nested.string()});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_TRUE(fs::exists(nested / "id.btf"));
}

TEST_F(OutputFolder, MissingIsNotCreatedWhenTheInputsFail) {
  const CommandResult result = track({"--dir", testData("golden/scene").string(), "--video",
                                      (root / "none.avi").string(), "--out", out().string()});
  expectRefused(result, root / "none.avi", "file not found");
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(OutputFolder, BelowARegularFileIsRefused) {
  writeFile(root / "plain", "x");
  const fs::path below = root / "plain" / "reports";
  expectRefused(track({"--dir", testData("golden/scene").string(), "--out", below.string()}), below,
                "output folder cannot be created");
  EXPECT_EQ(readFile(root / "plain"), "x");
}

TEST_F(OutputFolder, ARegularFileIsRefusedAndKept) {
  writeFile(out(), "x");
  expectRefused(run(), out(), "output folder is not a folder");
  EXPECT_EQ(readFile(out()), "x");
}

TEST_F(OutputFolder, ReadOnlyIsRefusedAndKeepsEarlierReports) {
  if (::geteuid() != 0) {
    fs::create_directory(out());
    earlier = seedEarlierReports(out());
    fs::permissions(out(), fs::perms::owner_read | fs::perms::owner_exec);
  } else {
    // Permission bits do not stop root; a read-only file system does.
    mountOutput("size=256k");
    if (IsSkipped()) return;
    ASSERT_TRUE(scratch->makeReadOnly()) << std::strerror(errno);
  }
  expectRefused(run(), out(), "output folder cannot be written");
  EXPECT_EQ(folderContents(out()), earlier);
  if (::geteuid() != 0) fs::permissions(out(), fs::perms::owner_all);
}

TEST_F(OutputFolder, FullDiskIsRefusedAndKeepsEarlierReports) {
  mountOutput("size=64k");
  if (IsSkipped()) return;
  ASSERT_EQ(fillUp(out() / "filler"), ENOSPC);
  earlier = folderContents(out());

  const CommandResult result = run();
  EXPECT_EQ(result.exitCode, 1) << result.errors;
  const std::vector<std::string> own = ownLines(result);
  ASSERT_EQ(own.size(), 1u) << result.errors;
  // Named is the first report whose data did not fit.
  EXPECT_EQ(own[0].rfind("trailscope-track: " + out().string() + "/", 0), 0u) << own[0];
  EXPECT_NE(own[0].find(std::strerror(ENOSPC)), std::string::npos) << own[0];
  EXPECT_EQ(folderContents(out()), earlier) << "reports changed or a temporary was left";
}

// An overlay video onto a disk that fills up while it is written: OpenCV's writer says nothing,
// and would leave an .mp4 without its index or an .avi with frames missing. The run fails naming
// the overlay, leaves no part of it, and the earlier reports elsewhere stay as they were.
class OverlayOnAFullDisk : public ::testing::TestWithParam<std::string> {};

TEST_P(OverlayOnAFullDisk, IsAnErrorAndLeavesNoPartialFile) {
  TempDir root;  // declared first: the mount goes before the folder
  const fs::path disk = root / "disk";
  const fs::path out = root / "out";
  fs::create_directory(disk);
  fs::create_directory(out);
  // Room for the encoder's headers and a few frames of the 150, not for all of them.
  ScratchFilesystem scratch(disk, "size=192k");
  if (!scratch.problem().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << scratch.problem();
  const Contents earlier = seedEarlierReports(out);
  const fs::path overlay = disk / ("overlay" + GetParam());

  const CommandResult result =
      track({"--dir", testData("golden/scene").string(), "--out", out.string(), "--quiet",
             "--overlay-video", overlay.string()});
  expectRefused(result, overlay, "writing the overlay video fell short (");
  EXPECT_TRUE(fs::is_empty(disk)) << "a partial overlay video or its temporary was left";
  EXPECT_EQ(folderContents(out), earlier);
}

INSTANTIATE_TEST_SUITE_P(Containers, OverlayOnAFullDisk, ::testing::Values(".mp4", ".avi"),
                         [](const auto& info) { return info.param.substr(1); });

// OutputFile on a file system that has room for none, some or all of the data.
struct FullCase {
  const char* name;
  const char* options;  // tmpfs mount options
  bool fill;            // fill the data pages before writing
  size_t bytes;         // written in one call
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class OutputFileOnScratch : public ::testing::TestWithParam<FullCase> {};

TEST_P(OutputFileOnScratch, FailureNamesTheTargetAndKeepsTheOldFile) {
  const FullCase& c = GetParam();
  TempDir root;
  const fs::path folder = root / "disk";
  fs::create_directory(folder);
  ScratchFilesystem scratch(folder, c.options);
  if (!scratch.problem().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << scratch.problem();
  const fs::path target = folder / "report.txt";
  writeFile(target, "old report\n");
  if (c.fill) {
    ASSERT_EQ(fillUp(folder / "filler"), ENOSPC);
  }
  const Contents before = folderContents(folder);
  const std::string data(c.bytes, 'r');

  std::string message;
  try {
    OutputFile file(target);
    file.write(data);
    file.finish();
    file.commit();
  } catch (const Error& e) {
    message = e.what();
  }

  if (c.fill || c.bytes > 64 * 1024) {
    EXPECT_EQ(
        message.rfind(target.string() + ": writing failed (" + std::strerror(ENOSPC) + ")", 0), 0u)
        << message;
    EXPECT_EQ(folderContents(folder), before) << "old file changed or a temporary was left";
  } else {
    // The control: the same write where it fits replaces the file.
    EXPECT_EQ(message, "");
    EXPECT_EQ(readFile(target), data);
    EXPECT_EQ(folderContents(folder).size(), before.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutputFileOnScratch,
                         ::testing::Values(FullCase{"Fits", "size=256k", false, 1000},
                                           FullCase{"FullDiskOneByte", "size=64k", true, 1},
                                           FullCase{"FullDiskOneBuffer", "size=64k", true, 1 << 16},
                                           FullCase{"LargerThanTheDisk", "size=64k", false,
                                                    1 << 20}),
                         caseName<FullCase>);

TEST(OutputFileOnScratch, NoRoomForTheTemporaryIsAnErrorNamingTheTarget) {
  TempDir root;
  const fs::path folder = root / "disk";
  fs::create_directory(folder);
  // Two inodes: the root folder and the old report; the temporary finds none left.
  ScratchFilesystem scratch(folder, "size=64k,nr_inodes=2");
  if (!scratch.problem().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << scratch.problem();
  const fs::path target = folder / "report.txt";
  writeFile(target, "old report\n");
  ASSERT_EQ(readFile(target), "old report\n");
  try {
    OutputFile file(target);
    ADD_FAILURE() << "a temporary was created without a free inode";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(target.string() + ": cannot be written (", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(folderContents(folder), (Contents{{"report.txt", "old report\n"}}));
}

}  // namespace
}  // namespace trailscope
