#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "demo/scene_generator.h"
#include "tests/shared_inputs.h"
#include "test_support.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAllFiles[] = {kVideoFileName, kBackgroundFileName, kMaskFileName,
                                     kTemplateFileName, kTruthFileName};

// A fresh folder under the system temporary directory, removed with its contents.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / ("trailscope-demo-test-" + std::to_string(::getpid()) +
                                         "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct TruthRow {
  int frame = 0;
  int id = 0;
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;
};

template <typename Number>
Number parseField(const std::string& text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw std::runtime_error("bad truth field '" + text + "'");
  }
  return value;
}

// Header line first, then the rows; throws on anything malformed.
std::pair<std::string, std::vector<TruthRow>> readTruth(const fs::path& path) {
  std::ifstream in(path);
  std::string header;
  std::getline(in, header);
  std::vector<TruthRow> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (fields.size() != 5) throw std::runtime_error("bad truth line '" + line + "'");
    rows.push_back({parseField<int>(fields[0]), parseField<int>(fields[1]),
                    parseField<double>(fields[2]), parseField<double>(fields[3]),
                    parseField<double>(fields[4])});
  }
  return {header, rows};
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Frames 0, step, 2 step, ... of a video: the others are only grabbed, not converted and kept.
std::vector<cv::Mat> decodeEvery(const fs::path& path, int step) {
  cv::VideoCapture capture(path.string(), cv::CAP_FFMPEG);
  std::vector<cv::Mat> frames;
  for (int index = 0; capture.grab(); ++index) {
    if (index % step != 0) continue;
    cv::Mat frame;
    if (!capture.retrieve(frame)) break;
    frames.push_back(frame.clone());
  }
  return frames;
}

std::vector<cv::Mat> decodeAll(const fs::path& path) { return decodeEvery(path, 1); }

cv::Mat1f toGray(const cv::Mat& image) {
  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  cv::Mat1f result;
  gray.convertTo(result, CV_32F);
  return result;
}

// Bilinear sample at a sub-pixel position (pixel centres at integer coordinates).
double sample(const cv::Mat1f& image, double x, double y) {
  cv::Mat patch;
  cv::getRectSubPix(image, cv::Size(1, 1),
                    cv::Point2f(static_cast<float>(x), static_cast<float>(y)), patch);
  return patch.at<float>(0, 0);
}

double angleBetweenDegrees(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

// One generated scene, decoded once and shared by the tests of its case.
struct Scene {
  TempFolder folder;
  std::string header;
  std::vector<TruthRow> truth;
  std::vector<cv::Mat> frames;
  cv::Mat background;
  cv::Mat mask;
};

struct SceneCase {
  const char* name;
  SceneOptions options;
};

void PrintTo(const SceneCase& scene, std::ostream* out) { *out << scene.name; }

}  // namespace

// Found by argument-dependent lookup, so it lives in the namespace of SceneOptions.
void PrintTo(const SceneOptions& o, std::ostream* out) {
  *out << o.ants << " ants, " << o.frames << " frames, seed " << o.seed << ", " << o.width << "x"
       << o.height;
}

namespace {

class DemoSceneTest : public ::testing::TestWithParam<SceneCase> {
 protected:
  static void TearDownTestSuite() { scenes().clear(); }

  const SceneOptions& options() const { return GetParam().options; }
  double antLength() const { return sceneAntLength(options()); }

  const Scene& scene() {
    auto& cached = scenes()[GetParam().name];
    if (!cached) {
      cached = std::make_unique<Scene>();
      generateScene(cached->folder.path(), options());
      const fs::path& folder = cached->folder.path();
      std::tie(cached->header, cached->truth) = readTruth(folder / kTruthFileName);
      cached->frames = decodeAll(folder / kVideoFileName);
      cached->background =
          cv::imread((folder / kBackgroundFileName).string(), cv::IMREAD_UNCHANGED);
      cached->mask = cv::imread((folder / kMaskFileName).string(), cv::IMREAD_UNCHANGED);
    }
    return *cached;
  }

  // Truth rows of one frame (1-based).
  std::vector<TruthRow> antsIn(int frame) {
    std::vector<TruthRow> rows;
    for (const TruthRow& row : scene().truth) {
      if (row.frame == frame) rows.push_back(row);
    }
    return rows;
  }

 private:
  static std::map<std::string, std::unique_ptr<Scene>>& scenes() {
    static std::map<std::string, std::unique_ptr<Scene>> cache;
    return cache;
  }
};

TEST_P(DemoSceneTest, WritesImagesOfTheFrameSizeAndAnArenaMask) {
  const Scene& s = scene();
  for (const char* name : kAllFiles) {
    EXPECT_TRUE(fs::is_regular_file(s.folder.path() / name)) << name;
  }

  ASSERT_EQ(s.background.type(), CV_8UC3);
  EXPECT_EQ(s.background.size(), cv::Size(options().width, options().height));
  ASSERT_EQ(s.mask.type(), CV_8UC1);
  EXPECT_EQ(s.mask.size(), cv::Size(options().width, options().height));
  EXPECT_EQ(cv::countNonZero(s.mask == 0) + cv::countNonZero(s.mask == 255),
            options().width * options().height);
  EXPECT_EQ(s.mask.at<uchar>(options().height / 2, options().width / 2), 255);
  EXPECT_EQ(s.mask.at<uchar>(0, 0), 0);
  EXPECT_EQ(s.mask.at<uchar>(options().height - 1, options().width - 1), 0);

  // The floor is the light part of the picture.
  const cv::Mat1f gray = toGray(s.background);
  const double floor = cv::mean(gray, s.mask)[0];
  const double surround = cv::mean(gray, s.mask == 0)[0];
  EXPECT_GT(floor, 150.0);
  EXPECT_GT(floor - surround, 60.0);
}

TEST_P(DemoSceneTest, VideoDecodesToTheBackgroundPlusMildNoiseAwayFromAnts) {
  const Scene& s = scene();
  ASSERT_EQ(static_cast<int>(s.frames.size()), options().frames);
  const cv::Mat1f background = toGray(s.background);
  for (int index = 0; index < options().frames; ++index) {
    const cv::Mat& frame = s.frames[index];
    ASSERT_EQ(frame.size(), cv::Size(options().width, options().height));
    ASSERT_EQ(frame.type(), CV_8UC3);
    cv::Mat1b empty(frame.size(), 255);
    for (const TruthRow& ant : antsIn(index + 1)) {
      cv::circle(empty, cv::Point(cvRound(ant.x), cvRound(ant.y)),
                 static_cast<int>(std::ceil(0.8 * antLength())) + 2, 0, cv::FILLED);
    }
    cv::Mat1f difference;
    cv::absdiff(toGray(frame), background, difference);
    // Noise and compression stay well below the contrast of an ant, even at the arena wall.
    EXPECT_LT(cv::mean(difference, empty)[0], 3.0) << "frame " << index + 1;
    EXPECT_LT(cv::countNonZero((difference > 12.0) & empty), frame.total() / 1000)
        << "frame " << index + 1;
    EXPECT_EQ(cv::countNonZero((difference > 30.0) & empty), 0) << "frame " << index + 1;
  }
}

TEST_P(DemoSceneTest, TruthHasOneRowPerAntPerFrameInsideTheArena) {
  const Scene& s = scene();
  EXPECT_EQ(s.header, "frame,id,x,y,heading_deg");
  ASSERT_EQ(static_cast<int>(s.truth.size()), options().ants * options().frames);
  for (std::size_t i = 0; i < s.truth.size(); ++i) {
    const TruthRow& row = s.truth[i];
    EXPECT_EQ(row.frame, static_cast<int>(i) / options().ants + 1);
    EXPECT_EQ(row.id, static_cast<int>(i) % options().ants + 1);
    EXPECT_GE(row.heading, 0.0);
    EXPECT_LT(row.heading, 360.0);
    // The whole body, not only its centre, is on the floor.
    const double theta = row.heading * std::numbers::pi / 180.0;
    for (double along : {-0.5, 0.0, 0.5}) {
      const int x = cvRound(row.x + along * antLength() * std::cos(theta));
      const int y = cvRound(row.y + along * antLength() * std::sin(theta));
      ASSERT_TRUE(x >= 0 && y >= 0 && x < options().width && y < options().height);
      EXPECT_EQ(s.mask.at<uchar>(y, x), 255) << "frame " << row.frame << " ant " << row.id;
    }
  }
}

TEST_P(DemoSceneTest, AntsWalkAlongTheirHeadingInSmallSteps) {
  const Scene& s = scene();
  const int ants = options().ants;
  int moves = 0;
  for (std::size_t i = ants; i < s.truth.size(); ++i) {
    const TruthRow& before = s.truth[i - ants];
    const TruthRow& after = s.truth[i];
    ASSERT_EQ(before.id, after.id);
    const double step = std::hypot(after.x - before.x, after.y - before.y);
    EXPECT_LT(step, 0.15 * antLength()) << "frame " << after.frame << " ant " << after.id;
    if (step < 0.1) continue;
    ++moves;
    // Heading counts from +x toward +y, so y growing means a heading below 180.
    const double travel =
        std::atan2(after.y - before.y, after.x - before.x) * 180.0 / std::numbers::pi;
    EXPECT_LT(angleBetweenDegrees(travel, after.heading), 1.0)
        << "frame " << after.frame << " ant " << after.id;
  }
  if (ants > 0) {
    EXPECT_GT(moves, 0);
  }
}

TEST_P(DemoSceneTest, AntsAreDarkAtTheirTruthPositions) {
  const Scene& s = scene();
  const cv::Mat1f background = toGray(s.background);
  for (int index = 0; index < static_cast<int>(s.frames.size()); ++index) {
    const cv::Mat1f frame = toGray(s.frames[index]);
    for (const TruthRow& ant : antsIn(index + 1)) {
      EXPECT_GT(sample(background, ant.x, ant.y) - sample(frame, ant.x, ant.y), 30.0)
          << "frame " << ant.frame << " ant " << ant.id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DemoSceneTest,
                         ::testing::Values(SceneCase{"Small", {3, 12, 3, 160, 120}},
                                           SceneCase{"Medium", {6, 24, 7, 480, 320}},
                                           SceneCase{"Empty", {0, 4, 5, 64, 48}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The gaster (behind the centre) is wider than the thorax ahead of it, so the drawn body tells
// front from back: the band behind the centre is darker than the mirrored band ahead.
TEST(DemoSceneDrawingTest, BodyPointsAlongTheHeading) {
  TempFolder folder;
  const SceneOptions options{12, 1, 2, 720, 480};
  generateScene(folder.path(), options);
  const double length = sceneAntLength(options);
  const cv::Mat1f background = toGray(cv::imread((folder.path() / kBackgroundFileName).string()));
  const std::vector<cv::Mat> frames = decodeAll(folder.path() / kVideoFileName);
  ASSERT_EQ(frames.size(), 1u);
  const cv::Mat1f frame = toGray(frames.front());
  const std::vector<TruthRow> ants = readTruth(folder.path() / kTruthFileName).second;
  int checked = 0;
  for (const TruthRow& ant : ants) {
    bool alone = true;
    for (const TruthRow& other : ants) {
      if (other.id != ant.id && std::hypot(other.x - ant.x, other.y - ant.y) < 1.6 * length) {
        alone = false;
      }
    }
    if (!alone) continue;
    const double theta = ant.heading * std::numbers::pi / 180.0;
    const double c = std::cos(theta);
    const double sn = std::sin(theta);
    // Mean darkening over body-axis coordinates t in [t0, t1], |n| <= 0.12 body lengths.
    auto darkness = [&](double t0, double t1) {
      double sum = 0.0;
      int count = 0;
      for (double t = t0; t <= t1; t += 0.02) {
        for (double n = -0.12; n <= 0.12; n += 0.02) {
          const double x = ant.x + length * (t * c - n * sn);
          const double y = ant.y + length * (t * sn + n * c);
          sum += sample(background, x, y) - sample(frame, x, y);
          ++count;
        }
      }
      return sum / count;
    };
    ++checked;
    EXPECT_GT(darkness(-0.3, -0.1), darkness(0.1, 0.3) + 30.0) << "ant " << ant.id;
  }
  EXPECT_GT(checked, 3);
}

TEST(DemoSceneTemplateTest, IsAnOddSizedWhiteBodyOnBlackPointingAlongX) {
  TempFolder folder;
  const SceneOptions options{1, 1, 1, 720, 480};
  generateScene(folder.path(), options);
  const cv::Mat model =
      cv::imread((folder.path() / kTemplateFileName).string(), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(model.type(), CV_8UC3);
  EXPECT_EQ(model.cols % 2, 1);
  EXPECT_EQ(model.rows % 2, 1);
  // Quarter of the ant length, with room for the body and no more.
  EXPECT_NEAR(model.cols, sceneAntLength(options) / 4.0, 2.0);

  cv::Mat channels[3];
  cv::split(model, channels);
  const cv::Mat white = (channels[0] == 255) & (channels[1] == 255) & (channels[2] == 255);
  const cv::Mat black = (channels[0] == 0) & (channels[1] == 0) & (channels[2] == 0);
  EXPECT_EQ(cv::countNonZero(white) + cv::countNonZero(black), model.cols * model.rows);
  const cv::Rect body = cv::boundingRect(white);
  ASSERT_GT(body.area(), 0);
  EXPECT_GT(body.width, 2 * body.height);
  // Centred on the middle pixel, so that a match location is the ant's centre.
  const cv::Moments moments = cv::moments(white, true);
  EXPECT_NEAR(moments.m01 / moments.m00, (model.rows - 1) / 2.0, 0.01);
  EXPECT_NEAR(moments.m10 / moments.m00, (model.cols - 1) / 2.0, 0.75);
}

TEST(DemoSceneDeterminismTest, SameSeedSameBytesOtherSeedOtherScene) {
  const SceneOptions options{5, 8, 11, 160, 120};
  SceneOptions reseeded = options;
  reseeded.seed = 12;
  TempFolder first, second, third;
  generateScene(first.path(), options);
  generateScene(second.path(), options);
  generateScene(third.path(), reseeded);
  for (const char* name : kAllFiles) {
    const std::string bytes = readBytes(first.path() / name);
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(bytes, readBytes(second.path() / name)) << name;
  }
  for (const char* name : {kVideoFileName, kBackgroundFileName, kTruthFileName}) {
    EXPECT_NE(readBytes(first.path() / name), readBytes(third.path() / name)) << name;
  }
}

TEST(DemoSceneProgressTest, ReportsEveryFrameInOrder) {
  TempFolder folder;
  std::vector<int> done;
  generateScene(folder.path(), {2, 5, 1, 64, 48}, [&](int frame, int total) {
    EXPECT_EQ(total, 5);
    done.push_back(frame);
  });
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4, 5}));
}

class DemoSceneOptionsTest : public ::testing::TestWithParam<SceneOptions> {};

TEST_P(DemoSceneOptionsTest, RejectsOutOfRangeOptionsBeforeWritingAnything) {
  TempFolder parent;
  const fs::path folder = parent.path() / "scene";
  EXPECT_THROW(generateScene(folder, GetParam()), std::invalid_argument);
  EXPECT_FALSE(fs::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(Invalid, DemoSceneOptionsTest,
                         ::testing::Values(SceneOptions{-1, 10, 1, 64, 48},
                                           SceneOptions{kSceneMaxAnts + 1, 10, 1, 64, 48},
                                           SceneOptions{2, 0, 1, 64, 48},
                                           SceneOptions{2, 10, 1, 63, 48},
                                           SceneOptions{2, 10, 1, 64, 47},
                                           SceneOptions{2, 10, 1, 14, 48},
                                           SceneOptions{2, 10, 1, 64, kSceneMaxSide + 2},
                                           SceneOptions{2, 10, 1, 64, 48, kShortestRest - 1},
                                           SceneOptions{.frames = 10, .lightStep = {{11, 40}}},
                                           SceneOptions{.frames = 10, .lightStep = {{0, 40}}},
                                           SceneOptions{.frames = 10, .lightStep = {{5, 201}}},
                                           SceneOptions{.frames = 10, .lightDrift = -201}));

TEST(DemoSceneErrorTest, NamesTheFolderThatCannotBeCreated) {
  TempFolder parent;
  const fs::path blocker = parent.path() / "plain-file";
  std::ofstream(blocker) << "not a folder";
  const fs::path folder = blocker / "scene";
  try {
    generateScene(folder, {1, 2, 1, 64, 48});
    FAIL() << "expected a SceneError";
  } catch (const SceneError& e) {
    EXPECT_EQ(e.file(), folder);
    EXPECT_FALSE(e.cause().empty());
    EXPECT_EQ(std::string(e.what()), folder.string() + ": " + e.cause());
  }
}

TEST(DemoSceneErrorTest, NamesTheOutputFileThatCannotBeWritten) {
  TempFolder folder;
  fs::create_directory(folder.path() / kTruthFileName);  // a folder where the file should go
  try {
    generateScene(folder.path(), {1, 2, 1, 64, 48});
    FAIL() << "expected a SceneError";
  } catch (const SceneError& e) {
    EXPECT_EQ(e.file(), folder.path() / kTruthFileName);
    EXPECT_EQ(e.cause(), std::strerror(EISDIR));
  }
}

// ---- The ants' looks: --size-spread and --shade-spread.

std::uint64_t fnv1a(std::uint64_t hash, const unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;

std::uint64_t hashOfBytes(const std::string& bytes) {
  return fnv1a(kFnvBasis, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::uint64_t hashOfFrames(const std::vector<cv::Mat>& frames) {
  std::uint64_t hash = kFnvBasis;
  for (const cv::Mat& frame : frames) {
    const cv::Mat continuous = frame.isContinuous() ? frame : frame.clone();
    hash = fnv1a(hash, continuous.data, continuous.total() * continuous.elemSize());
  }
  return hash;
}

// Taken from the generator as it was before ants had sizes and spreads, for 8 ants, 12 frames,
// seed 3, 720x480. The frames' hash is of the decoded pixels, so it also holds Debian 12's
// FFmpeg (its MJPEG encoder and decoder) to what it was then.
constexpr std::uint64_t kPinnedTruthHash = 0x02847d53b4ccfa77ULL;
constexpr std::uint64_t kPinnedFramesHash = 0x828d338a704afed7ULL;

TEST(DemoSceneLooksDefaultTest, UnsetSpreadsGiveTheScenesOfBefore) {
  TempFolder folder;
  generateScene(folder.path(), {8, 12, 3, 720, 480});
  EXPECT_EQ(hashOfBytes(readBytes(folder.path() / kTruthFileName)), kPinnedTruthHash);
  EXPECT_EQ(hashOfFrames(decodeAll(folder.path() / kVideoFileName)), kPinnedFramesHash);
}

TEST(DemoSceneLooksDefaultTest, ANeutralSizeSpreadWritesTheSameBytesAsNone) {
  const SceneOptions unset{6, 10, 4, 320, 240};
  SceneOptions neutral = unset;
  neutral.sizeSpread = 0.0;
  TempFolder first, second;
  generateScene(first.path(), unset);
  generateScene(second.path(), neutral);
  for (const char* name : kAllFiles) {
    EXPECT_EQ(readBytes(first.path() / name), readBytes(second.path() / name)) << name;
  }
}

// The command line as well: --size-spread 0 against no option at all.
TEST(DemoSceneLooksDefaultTest, TheProgramWritesTheSameBytesWithANeutralSizeSpread) {
  TempFolder first, second;
  const std::string program = testing::binary("demo/trailscope-demo").string();
  const std::vector<std::string> common = {"--ants=4", "--frames=6", "--width=160", "--height=120"};
  std::vector<std::string> withOption = common;
  withOption.insert(withOption.end(), {"--size-spread", "0"});
  withOption.push_back(second.path().string());
  std::vector<std::string> without = common;
  without.push_back(first.path().string());
  const testing::CommandResult a = testing::runCommand(program, without);
  const testing::CommandResult b = testing::runCommand(program, withOption);
  ASSERT_EQ(a.exitCode, 0) << a.errors;
  ASSERT_EQ(b.exitCode, 0) << b.errors;
  for (const char* name : kAllFiles) {
    EXPECT_EQ(readBytes(first.path() / name), readBytes(second.path() / name)) << name;
  }
}

// What one ant looks like in one frame, measured from the pixels alone.
struct Look {
  double coverage = 0.0;  // pixels the ant covers, counting partly covered ones in part
  double gray = 0.0;      // gray level of its gaster's core
};

// Gray level of the gaster's core: samples at body coordinates (in body lengths of `scale` pixels
// from the centre, along and across the heading) well inside the gaster.
double coreGray(const cv::Mat1f& image, const TruthRow& ant, double scale) {
  const double theta = ant.heading * std::numbers::pi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  double sum = 0.0;
  int count = 0;
  for (double t = -0.26; t <= -0.14; t += 0.02) {
    for (double n = -0.05; n <= 0.05; n += 0.02) {
      sum += sample(image, ant.x + scale * (t * c - n * s), ant.y + scale * (t * s + n * c));
      ++count;
    }
  }
  return sum / count;
}

// The darkening summed over a disc that holds the whole ant (of any size the spreads allow), over
// the darkening of its core: the area it covers whatever its shade.
Look measureLook(const cv::Mat1f& frame, const cv::Mat1f& background, const TruthRow& ant,
                 double length, double coreScale) {
  Look look;
  look.gray = coreGray(frame, ant, coreScale);
  const double core = coreGray(background, ant, coreScale) - look.gray;
  const double radius = 0.85 * length;
  double darkening = 0.0;
  for (int y = static_cast<int>(ant.y - radius); y <= static_cast<int>(ant.y + radius) + 1; ++y) {
    for (int x = static_cast<int>(ant.x - radius); x <= static_cast<int>(ant.x + radius) + 1; ++x) {
      if (std::hypot(x - ant.x, y - ant.y) > radius) continue;
      darkening += background(y, x) - frame(y, x);
    }
  }
  look.coverage = darkening / core;
  return look;
}

// Compression costs the gray of one gaster a few levels, depending on where the blocks fall: an
// ant's factors are averaged over several frames.
constexpr int kLeastFramesAlone = 4;

struct Factors {
  double size = 0.0;
  double shade = 0.0;
};

// Each ant's size and shade over those of the same ant in `alike` (the same seed, so the same
// walks, with every ant alike), in the frames in which it stands alone (no other ant within reach
// of the disc measured), averaged per ant; ants never alone are left out. The size factor is the
// square root of the coverages' ratio; the shade factor the cores' gray ratio, the core taken at
// the ant's own scale.
std::map<int, Factors> measureFactors(const fs::path& alike, const fs::path& varied,
                                      double length) {
  const cv::Mat1f background = toGray(cv::imread((alike / kBackgroundFileName).string()));
  constexpr int kStep = 10;  // the frames measured: every tenth
  const std::vector<cv::Mat> alikeFrames = decodeEvery(alike / kVideoFileName, kStep);
  const std::vector<cv::Mat> variedFrames = decodeEvery(varied / kVideoFileName, kStep);
  const std::vector<TruthRow> truth = readTruth(alike / kTruthFileName).second;
  std::map<int, Factors> sums;
  std::map<int, int> counts;
  for (int k = 0; k < static_cast<int>(alikeFrames.size()); ++k) {
    const int index = k * kStep;
    const cv::Mat1f alikeFrame = toGray(alikeFrames.at(k));
    const cv::Mat1f variedFrame = toGray(variedFrames.at(k));
    std::vector<TruthRow> ants;
    for (const TruthRow& row : truth) {
      if (row.frame == index + 1) ants.push_back(row);
    }
    for (const TruthRow& ant : ants) {
      bool alone = true;
      for (const TruthRow& other : ants) {
        if (other.id != ant.id && std::hypot(other.x - ant.x, other.y - ant.y) < 1.7 * length) {
          alone = false;
        }
      }
      if (!alone) continue;
      const Look reference = measureLook(alikeFrame, background, ant, length, length);
      const double size = std::sqrt(
          measureLook(variedFrame, background, ant, length, length).coverage / reference.coverage);
      const Look look = measureLook(variedFrame, background, ant, length, size * length);
      sums[ant.id].size += std::sqrt(look.coverage / reference.coverage);
      sums[ant.id].shade += look.gray / reference.gray;
      ++counts[ant.id];
    }
  }
  std::map<int, Factors> factors;
  for (const auto& [id, sum] : sums) {
    if (counts[id] < kLeastFramesAlone) continue;
    factors[id] = {sum.size / counts[id], sum.shade / counts[id]};
  }
  return factors;
}

struct LooksCase {
  const char* name;
  double sizeSpread;
  std::optional<double> shadeSpread;
  // The standard deviations, as fractions, that the factors should show.
  double sizeDeviation;
  double shadeDeviation;
};

void PrintTo(const LooksCase& c, std::ostream* out) { *out << c.name; }

// The scene every case is measured against: the same seed with every ant alike.
constexpr SceneOptions kLooksScene{16, 300, 21, 720, 480, kDefaultLongestRest, 0.0, 0.0};

// A short scene for what does not need many frames.
constexpr SceneOptions kShortLooksScene{12, 10, 22, 320, 240, kDefaultLongestRest, 0.0, 0.0};

// The scenes every case is measured against, every ant alike, made once and only read.
void makeAlikeScene(const fs::path& folder) { generateScene(folder, kLooksScene); }
void makeShortAlikeScene(const fs::path& folder) { generateScene(folder, kShortLooksScene); }

TEST(SharedInputs, Make) {
  testing::makeSharedInput("alike", makeAlikeScene);
  testing::makeSharedInput("short-alike", makeShortAlikeScene);
}

class DemoSceneLooksTest : public ::testing::TestWithParam<LooksCase> {
 protected:
  static fs::path alike() { return testing::sharedInput("alike", makeAlikeScene); }
  static fs::path shortAlike() { return testing::sharedInput("short-alike", makeShortAlikeScene); }

  static SceneOptions withLooks(SceneOptions options) {
    options.sizeSpread = GetParam().sizeSpread;
    options.shadeSpread = GetParam().shadeSpread;
    return options;
  }
};

TEST_P(DemoSceneLooksTest, LooksChangeNeitherTheWalksNorTheOtherFiles) {
  TempFolder folder;
  generateScene(folder.path(), withLooks(kShortLooksScene));
  const fs::path reference = shortAlike();
  for (const char* name : {kTruthFileName, kBackgroundFileName, kMaskFileName, kTemplateFileName}) {
    EXPECT_EQ(readBytes(folder.path() / name), readBytes(reference / name)) << name;
  }
  EXPECT_NE(readBytes(folder.path() / kVideoFileName), readBytes(reference / kVideoFileName));
}

// Each ant's size factor (the square root of its coverage over the alike ant's at the same place)
// and shade factor (its core's gray over the alike ant's) lie within the reach of the drawn
// factors, sqrt(3) standard deviations, give or take what compression costs the measurement, and
// spread over the ants about as much as asked.
TEST_P(DemoSceneLooksTest, SizesAndShadesSpreadAsAsked) {
  const LooksCase& c = GetParam();
  const SceneOptions options = withLooks(kLooksScene);
  TempFolder folder;
  generateScene(folder.path(), options);
  const std::map<int, Factors> factors =
      measureFactors(alike(), folder.path(), sceneAntLength(options));
  ASSERT_GE(factors.size(), 12u);

  constexpr double kMeasurement = 0.02;  // what compression and sampling cost a factor, at most
  std::vector<double> sizes, shades;
  for (const auto& [id, measured] : factors) {
    const double size = measured.size;
    const double shade = measured.shade;
    EXPECT_LE(std::abs(size - 1.0), std::sqrt(3.0) * c.sizeDeviation + kMeasurement)
        << "ant " << id << " size factor " << size;
    EXPECT_LE(std::abs(shade - 1.0), std::sqrt(3.0) * c.shadeDeviation + kMeasurement)
        << "ant " << id << " shade factor " << shade;
    sizes.push_back(size);
    shades.push_back(shade);
  }
  auto deviation = [](const std::vector<double>& values) {
    double mean = 0.0;
    for (double v : values) mean += v / values.size();
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / (values.size() - 1));
  };
  // A sample of some 14 ants: its deviation lies within 40 % of the drawn one; a spread of 0
  // leaves only the measurement's own.
  auto expectSpread = [&](const char* what, double measured, double asked) {
    if (asked == 0.0) {
      EXPECT_LT(measured, kMeasurement / 2) << what;
    } else {
      EXPECT_GT(measured, 0.6 * asked) << what;
      EXPECT_LT(measured, 1.4 * asked) << what;
    }
  };
  expectSpread("size", deviation(sizes), c.sizeDeviation);
  expectSpread("shade", deviation(shades), c.shadeDeviation);
}

INSTANTIATE_TEST_SUITE_P(
    Spreads, DemoSceneLooksTest,
    ::testing::Values(
        LooksCase{"LookAlike", 2.0, 2.0, 0.02, 0.02}, LooksCase{"Varied", 10.0, 10.0, 0.10, 0.10},
        LooksCase{"SizeOnly", 10.0, 0.0, 0.10, 0.0}, LooksCase{"ShadeOnly", 0.0, 30.0, 0.0, 0.30},
        // No shade spread: the level offsets of -6 to 6 on the mean gray of 34.3.
        LooksCase{"DefaultShades", 0.0, std::nullopt, 0.0, 6.0 / std::sqrt(3.0) / 34.3}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidLooks {
  const char* name;
  double sizeSpread;
  std::optional<double> shadeSpread;
  const char* option;  // the option the refusal must name
};

void PrintTo(const InvalidLooks& c, std::ostream* out) { *out << c.name; }

class DemoSceneInvalidLooksTest : public ::testing::TestWithParam<InvalidLooks> {};

TEST_P(DemoSceneInvalidLooksTest, IsRefusedNamingTheOptionBeforeWritingAnything) {
  SceneOptions options{2, 4, 1, 64, 48};
  options.sizeSpread = GetParam().sizeSpread;
  options.shadeSpread = GetParam().shadeSpread;
  TempFolder parent;
  const fs::path folder = parent.path() / "scene";
  try {
    generateScene(folder, options);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().option, 0), 0u) << e.what();
  }
  EXPECT_FALSE(fs::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, DemoSceneInvalidLooksTest,
    ::testing::Values(
        InvalidLooks{"NegativeSize", -0.5, std::nullopt, "size-spread"},
        InvalidLooks{"SizeAboveMaximum", kSceneMaxSizeSpread + 0.01, std::nullopt, "size-spread"},
        InvalidLooks{"SizeNotANumber", std::nan(""), std::nullopt, "size-spread"},
        InvalidLooks{"NegativeShade", 0.0, -1.0, "shade-spread"},
        InvalidLooks{"ShadeAboveMaximum", 0.0, kSceneMaxShadeSpread + 0.5, "shade-spread"},
        InvalidLooks{"ShadeNotANumber", 0.0, std::nan(""), "shade-spread"}),
    [](const auto& info) { return std::string(info.param.name); });

// The program refuses them as usage errors naming the option, and writes nothing.
TEST(DemoSceneInvalidLooksTest, TheProgramNamesTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string option;
  };
  const std::vector<Case> cases = {{{"--size-spread", "10.5"}, "--size-spread"},
                                   {{"--size-spread=-1"}, "--size-spread"},
                                   {{"--shade-spread", "31"}, "--shade-spread"},
                                   {{"--shade-spread", "two"}, "--shade-spread"}};
  for (const Case& c : cases) {
    TempFolder parent;
    const fs::path folder = parent.path() / "scene";
    std::vector<std::string> args = c.args;
    args.push_back(folder.string());
    const testing::CommandResult result =
        testing::runCommand(testing::binary("demo/trailscope-demo").string(), args);
    EXPECT_EQ(result.exitCode, 2) << c.args.front();
    EXPECT_EQ(result.errors.rfind("trailscope-demo: " + c.option, 0), 0u) << result.errors;
    EXPECT_FALSE(fs::exists(folder)) << c.args.front();
  }
}

}  // namespace
// ---- The scene's light: --light-step and --light-drift.

// Mean gray-level change of the frame against the background over the floor pixels that neither
// picture has clipped, away from every ant of the frame.
double floorChange(const cv::Mat& frame, const cv::Mat& background) {
  cv::Mat f, b;
  cv::cvtColor(frame, f, cv::COLOR_BGR2GRAY);
  cv::cvtColor(background, b, cv::COLOR_BGR2GRAY);
  double sum = 0.0;
  int count = 0;
  for (int y = 0; y < f.rows; y += 4) {
    for (int x = 0; x < f.cols; x += 4) {
      const int seen = f.at<uchar>(y, x), empty = b.at<uchar>(y, x);
      if (seen < 8 || seen > 247 || empty < 60 || std::abs(seen - empty) > 60) continue;
      sum += seen - empty;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0.0;
}

// A step leaves the frames before it as they were, brightens or darkens those from it on by its
// levels, and changes neither the background nor the truth; a drift grows evenly to its levels.
struct LightCase {
  const char* name;
  std::optional<SceneOptions::LightStep> step;
  int drift;
  std::vector<double> expected;  // the floor's change in frames 1, 6 and 12
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

class DemoSceneLightTest : public ::testing::TestWithParam<LightCase> {};

TEST_P(DemoSceneLightTest, ChangesEveryPixelByTheLevelsOfItsFrame) {
  const LightCase& c = GetParam();
  SceneOptions plain{6, 12, 5, 320, 240};
  SceneOptions lit = plain;
  lit.lightStep = c.step;
  lit.lightDrift = c.drift;
  TempFolder before, after;
  generateScene(before.path(), plain);
  generateScene(after.path(), lit);
  for (const char* name : {kBackgroundFileName, kTruthFileName, kMaskFileName}) {
    EXPECT_EQ(readBytes(before.path() / name), readBytes(after.path() / name)) << name;
  }
  const std::vector<cv::Mat> plainFrames = decodeAll(before.path() / kVideoFileName);
  const std::vector<cv::Mat> litFrames = decodeAll(after.path() / kVideoFileName);
  ASSERT_EQ(litFrames.size(), 12u);
  const cv::Mat background = cv::imread((after.path() / kBackgroundFileName).string());
  const int frames[] = {1, 6, 12};
  for (size_t k = 0; k < 3; ++k) {
    const int index = frames[k] - 1;
    EXPECT_NEAR(floorChange(litFrames[index], background) -
                    floorChange(plainFrames[index], background),
                c.expected[k], 1.5)
        << "frame " << frames[k];
    if (c.expected[k] == 0.0) {
      EXPECT_EQ(cv::norm(litFrames[index], plainFrames[index], cv::NORM_INF), 0.0)
          << "frame " << frames[k] << " changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DemoSceneLightTest,
    ::testing::Values(LightCase{"StepUp", SceneOptions::LightStep{6, 40}, 0, {0.0, 40.0, 40.0}},
                      LightCase{"StepDown", SceneOptions::LightStep{6, -40}, 0, {0.0, -40.0, -40.0}},
                      // 0 at frame 1, 5/11 of 33 at frame 6 (15), 33 at frame 12.
                      LightCase{"Drift", std::nullopt, 33, {0.0, 15.0, 33.0}}),
    [](const ::testing::TestParamInfo<LightCase>& info) { return info.param.name; });

// The command line takes FRAME:LEVELS, and refuses what is not one.
TEST(DemoSceneLightOptionTest, TheProgramTakesFrameAndLevels) {
  const std::string program = testing::binary("demo/trailscope-demo").string();
  const std::vector<std::string> common = {"--ants=2", "--frames=4", "--width=64", "--height=48"};
  TempFolder folder;
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--light-step", "3:-20", "--light-drift", "10", folder.path().string()});
  const testing::CommandResult made = testing::runCommand(program, args);
  EXPECT_EQ(made.exitCode, 0) << made.errors;
  for (const char* bad : {"3", "3:", ":20", "3:201", "0:20", "9:20"}) {
    TempFolder unused;
    std::vector<std::string> refused = common;
    refused.insert(refused.end(), {"--light-step", bad, (unused.path() / "scene").string()});
    const testing::CommandResult result = testing::runCommand(program, refused);
    EXPECT_EQ(result.exitCode, 2) << bad;
    EXPECT_EQ(result.errors.rfind("trailscope-demo: --light-step", 0), 0u) << result.errors;
    EXPECT_FALSE(fs::exists(unused.path() / "scene")) << bad;
  }
}

}  // namespace trailscope
