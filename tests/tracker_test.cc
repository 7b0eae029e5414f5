/*
 * Tests the tracker from its input pictures to whole runs over drawn frames. A test writes a
 * background, a mask and a template into a temporary folder, and the Tracker built on that folder
 * derives its sizes, options and model points from them. The stages are also tested one by one:
 * foreground extraction against OpenCV's own calls, blob extraction on small pictures, and
 * association, births and retirement on hand-made lists. Those last stages share the track and
 * blob lists and depend on their order, since association marks the blobs that births must leave
 * alone. The final tests send frames through processFrame and check the tracks that come out.
 */
#include "tracking/tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "tests/test_support.h"
#include "tracking/classic/classic_stages.h"
#include "tracking/foreground.h"
#include "tracking/worker_pool.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using trailscope::testing::TempDir;

const cv::Scalar kWhite(255, 255, 255);

// Takes width before height, while the cv::Mat constructor takes rows first; the swap happens here
// so that callers can write sizes as width x height.
cv::Mat solid(int width, int height, cv::Scalar colour) {
  return cv::Mat(height, width, CV_8UC3, colour);
}

// A 3x2 template with every pixel set.
cv::Mat smallModel() { return solid(3, 2, kWhite); }

// The mask is white over the whole background, so it hides nothing from the tests that use it. PNG
// is lossless, so the tracker reads back exactly these pixels. A failed ASSERT leaves this helper
// only, not the test that called it.
void writeInputs(const fs::path& folder, const cv::Mat& background, const cv::Mat& model) {
  ASSERT_TRUE(cv::imwrite((folder / "bg.png").string(), background));
  ASSERT_TRUE(
      cv::imwrite((folder / "mask.png").string(), solid(background.cols, background.rows, kWhite)));
  ASSERT_TRUE(cv::imwrite((folder / "modelsmall.png").string(), model));
}

// A tracker over a plain background of the given size, inputs written to `folder`.
std::unique_ptr<Tracker> makeTracker(const TempDir& folder, int width, int height,
                                     const cv::Mat& model = smallModel(),
                                     cv::Scalar background = cv::Scalar(100, 100, 100)) {
  // The files must be in place before the Tracker is constructed, because the constructor reads
  // them and throws when one is unusable.
  writeInputs(folder.path(), solid(width, height, background), model);
  return std::make_unique<Tracker>(folder.path());
}

// ---------------------------------------------------------------------------------------------
// Set-up

struct SizeCase {
  // Size of the background, then of the quarter pictures, then the two options that are derived
  // from the size.
  int width, height;
  int smallWidth, smallHeight;
  int birthArea, gate;
};

class TrackerSizes : public ::testing::TestWithParam<SizeCase> {};

// The quarter size drops the remainder, so 722 x 481 gives 180 x 120. For 640 x 480 the birth area
// is 160 × 0.001 × 120 = 19.2, cut to 19, and the gate is 640 × 0.07 = 44.8, cut to 44. The
// portrait case shows that the gate follows the longer side, whichever it is.
TEST_P(TrackerSizes, QuarterImagesThresholdAndGateFollowTheBackground) {
  const SizeCase& param = GetParam();
  TempDir folder;
  const auto tracker = makeTracker(folder, param.width, param.height);
  EXPECT_EQ(tracker->grayImage().size(), cv::Size(param.width, param.height));
  EXPECT_EQ(tracker->grayImage().type(), CV_8UC1);
  EXPECT_EQ(tracker->smallImage().size(), cv::Size(param.smallWidth, param.smallHeight));
  EXPECT_EQ(tracker->labelImage().size(), cv::Size(param.smallWidth, param.smallHeight));
  EXPECT_EQ(tracker->smallImage().type(), CV_8UC1);
  EXPECT_EQ(tracker->labelImage().type(), CV_8UC1);
  EXPECT_EQ(tracker->options().birthArea, param.birthArea);
  EXPECT_EQ(tracker->options().gate, param.gate);

  // These two defaults do not depend on the picture's size, so they are the same for every case.
  EXPECT_EQ(tracker->options().threshold, 30);
  EXPECT_EQ(tracker->options().retireAfter, 3);
  EXPECT_EQ(tracker->nextTrackId(), 0);
  EXPECT_TRUE(tracker->activeTracks().empty());
  EXPECT_TRUE(tracker->finishedTracks().empty());
  EXPECT_EQ(tracker->maskImage().type(), CV_8UC1);
}

// birth = (int)(w × 0.001 × h), gate = (int)(max(W, H) × 0.07).
INSTANTIATE_TEST_SUITE_P(Backgrounds, TrackerSizes,
                         ::testing::Values(SizeCase{720, 480, 180, 120, 21, 50},
                                           SizeCase{640, 480, 160, 120, 19, 44},
                                           SizeCase{722, 481, 180, 120, 21, 50},
                                           SizeCase{480, 720, 120, 180, 21, 50}));

// A template pixel stands for 4 x 4 full-resolution pixels, so 3 x 2 becomes 12 x 8. Points are
// measured from the middle of that rectangle: column 0, row 0 gives (0 - 6, 0 - 4), and column 2,
// row 1 gives (8 - 6, 4 - 4) = (2, 0).
TEST(TrackerTemplate, EveryPixelOfA3x2TemplateIsAPointInRowMajorOrder) {
  TempDir folder;
  const auto tracker = makeTracker(folder, 64, 48, smallModel());
  EXPECT_EQ(tracker->setup().modelWidth(), 12);
  EXPECT_EQ(tracker->setup().modelHeight(), 8);
  EXPECT_EQ(tracker->modelPoints(),
            (PointList{{-6, -4}, {-2, -4}, {2, -4}, {-6, 0}, {-2, 0}, {2, 0}}));
}

// OpenCV stores pixels as blue, green, red, so only the first component counts here. A blue of 1
// is enough, while full red or green is not. The two points kept are column 1 of both rows: 4 - 4
// = 0 across, and -4 and 0 down.
TEST(TrackerTemplate, OnlyPixelsWithNonZeroBlueArePoints) {
  cv::Mat model(2, 2, CV_8UC3);
  model.at<cv::Vec3b>(0, 0) = {0, 0, 255};  // pure red
  model.at<cv::Vec3b>(0, 1) = {1, 0, 0};    // faint blue
  model.at<cv::Vec3b>(1, 0) = {0, 255, 0};  // pure green
  model.at<cv::Vec3b>(1, 1) = {255, 255, 255};
  TempDir folder;
  const auto tracker = makeTracker(folder, 64, 48, model);
  EXPECT_EQ(tracker->setup().modelWidth(), 8);
  EXPECT_EQ(tracker->setup().modelHeight(), 8);
  EXPECT_EQ(tracker->modelPoints(), (PointList{{0, -4}, {0, 0}}));
}

TEST(TrackerTemplate, TemplateWithoutBluePixelIsAnError) {
  TempDir folder;
  // The template's colour is bright but its blue is 0, so the file is a readable picture that
  // still yields no point.
  writeInputs(folder.path(), solid(64, 48, kWhite), solid(5, 3, cv::Scalar(0, 200, 255)));
  try {
    Tracker tracker(folder.path());
    FAIL() << "a template without points was accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("modelsmall.png"), std::string::npos) << e.what();
  }
}

// The order must match the array of words in brokenInputName, which is indexed by the enumerator's
// value.
enum class Damage { Missing, Empty, Corrupt };

class BrokenInput : public ::testing::TestWithParam<std::tuple<std::string, Damage>> {};

// Starts from a complete, valid set of inputs and spoils one file, so the error can come from that
// file alone. The message must contain the file's name, since the three inputs are read from the
// same folder.
TEST_P(BrokenInput, IsAnErrorNamingTheFile) {
  const auto& [name, damage] = GetParam();
  TempDir folder;
  writeInputs(folder.path(), solid(64, 48, kWhite), smallModel());
  const fs::path file = folder.path() / name;
  switch (damage) {
    case Damage::Missing:
      fs::remove(file);
      break;
    case Damage::Empty:
      // Opening with trunc and closing at once leaves a file that exists with zero bytes, a
      // different case from a missing one.
      std::ofstream(file, std::ios::trunc).close();
      break;
    case Damage::Corrupt:
      std::ofstream(file, std::ios::trunc) << "this is not a picture, only some text\n";
      break;
  }
  try {
    Tracker tracker(folder.path());
    FAIL() << name << " was accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
  }
}

// GoogleTest allows only letters, digits and underscores in the name of a parameterised test, so
// the extension is cut off at the dot: bg.png with Damage::Empty becomes bgEmpty.
std::string brokenInputName(const ::testing::TestParamInfo<BrokenInput::ParamType>& info) {
  const std::string& file = std::get<0>(info.param);
  const char* damage[] = {"Missing", "Empty", "Corrupt"};
  return file.substr(0, file.find('.')) + damage[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenInput,
    ::testing::Combine(::testing::Values("bg.png", "mask.png", "modelsmall.png"),
                       ::testing::Values(Damage::Missing, Damage::Empty, Damage::Corrupt)),
    brokenInputName);

class WrongFrame : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

// The tracker is valid and only the frame is wrong, so the exception must come from processFrame.
// The tuple holds width before height, and the Mat constructor takes them the other way round.
TEST_P(WrongFrame, IsAnError) {
  const auto& [width, height, type] = GetParam();
  TempDir folder;
  const auto tracker = makeTracker(folder, 64, 48);
  const cv::Mat frame(height, width, type, cv::Scalar::all(0));
  EXPECT_THROW(tracker->processFrame(frame, 1), Error);
}

// One case each for a frame too narrow, too low, with its sides swapped, with one channel, with
// four channels, and with three channels of 16 bits.
INSTANTIATE_TEST_SUITE_P(SizesAndTypes, WrongFrame,
                         ::testing::Values(std::tuple{60, 48, CV_8UC3}, std::tuple{64, 44, CV_8UC3},
                                           std::tuple{48, 64, CV_8UC3}, std::tuple{64, 48, CV_8UC1},
                                           std::tuple{64, 48, CV_8UC4},
                                           std::tuple{64, 48, CV_16UC3}));

// One way to spoil a default set of options. The function pointer accepts the lambdas below
// because they capture nothing.
struct BadOption {
  const char* name;
  void (*spoil)(TrackerOptions&);
  const char* message;  // what the error must say
};

class BadOptions : public ::testing::TestWithParam<BadOption> {};

TEST_P(BadOptions, AreRefusedNamingTheFieldAndTheValue) {
  TrackerOptions options;
  GetParam().spoil(options);
  // Bad options raise std::invalid_argument, not the Error used for bad files and frames. An
  // exception of another type is not caught here and fails the test. ADD_FAILURE lets the
  // remaining calls be checked too.
  const auto expectRefused = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << GetParam().name << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
  };
  // The same options are refused on three paths: by check() itself, by setOptions on a running
  // tracker, and by the constructor.
  expectRefused([&] { options.check(); });
  TempDir folder;
  const auto tracker = makeTracker(folder, 64, 48);
  expectRefused([&] { tracker->setOptions(options); });
  // A refused change leaves the options as they were.
  EXPECT_EQ(tracker->options().threshold, kDefaultThreshold);
  expectRefused([&] { Tracker(folder.path(), options); });
}

// The fragments hold either the field's name or the refused value. A threshold of 255 could never
// be exceeded by an 8-bit gray difference, so no pixel would count as foreground with it.
INSTANTIATE_TEST_SUITE_P(
    Fields, BadOptions,
    ::testing::Values(
        BadOption{"thresholdBelow", [](TrackerOptions& o) { o.threshold = -1; }, "threshold"},
        BadOption{"thresholdAbove", [](TrackerOptions& o) { o.threshold = 255; }, "not 255"},
        BadOption{"birthArea", [](TrackerOptions& o) { o.birthArea = -3; }, "birthArea"},
        BadOption{"gate", [](TrackerOptions& o) { o.gate = -1; }, "gate must be from 0"},
        BadOption{"retireAfter", [](TrackerOptions& o) { o.retireAfter = -2; }, "not -2"},
        BadOption{"fitIterations", [](TrackerOptions& o) { o.fit.maxIterations = 0; },
                  "fit.maxIterations"},
        BadOption{"fitRepeats", [](TrackerOptions& o) { o.fit.repeatsToStop = 0; },
                  "fit.repeatsToStop"}),
    [](const ::testing::TestParamInfo<BadOption>& info) { return std::string(info.param.name); });

// A 720 x 480 background would give a birth area of 21 and a gate of 50. The caller's 0 must
// survive as a value of its own and not be taken for an unset option.
TEST(TrackerOptionsDefaults, GiveWayToValuesSetByTheCaller) {
  TempDir folder;
  writeInputs(folder.path(), solid(720, 480, kWhite), smallModel());
  TrackerOptions options;
  options.birthArea = 0;
  options.gate = 7;
  const Tracker tracker(folder.path(), options);
  EXPECT_EQ(tracker.options().birthArea, 0);
  EXPECT_EQ(tracker.options().gate, 7);
}

// ---------------------------------------------------------------------------------------------
// Foreground

struct ThresholdCase {
  const char* name;
  int threshold;      // 0: keep the default
  cv::Scalar change;  // added to the background inside the square, per channel (B, G, R)
  bool foreground;
};

class ForegroundThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// The square covers 16 x 16 pixels, or 4 x 4 in the quarter picture. For a 64 x 64 background the
// birth area is 16 × 0.001 × 16 = 0.256, cut to 0, so a square that passes the threshold also
// starts a track in the same step.
TEST_P(ForegroundThreshold, GrayDifferenceMustExceedTheThreshold) {
  const ThresholdCase& param = GetParam();
  TempDir folder;
  const auto tracker = makeTracker(folder, 64, 64);
  if (param.threshold != 0) {
    // Changing a copy of the current options keeps the birth area and gate that the tracker
    // derived from the background.
    TrackerOptions options = tracker->options();
    options.threshold = param.threshold;
    tracker->setOptions(options);
    EXPECT_EQ(tracker->options().threshold, param.threshold);
  }
  cv::Mat frame = solid(64, 64, cv::Scalar(100, 100, 100));
  frame(cv::Rect(16, 16, 16, 16)) += param.change;  // saturating: negative changes darken
  tracker->processFrame(frame, 1);

  // This pixel is the middle of the square, where the median sees equal neighbours; (6, 6) below
  // is the same place divided by 4. The pixel at (4, 4) lies outside the square and must stay
  // dark.
  EXPECT_EQ(tracker->grayImage().at<uchar>(24, 24), param.foreground ? 255 : 0);
  EXPECT_EQ(tracker->grayImage().at<uchar>(4, 4), 0);
  EXPECT_EQ(tracker->smallImage().at<uchar>(6, 6), param.foreground ? 255 : 0);
  EXPECT_EQ(cv::countNonZero(tracker->smallImage()) > 0, param.foreground);
  EXPECT_EQ(tracker->activeTracks().size(), param.foreground ? 1u : 0u);
}

// An equal change in all channels gives that gray difference. Code RGB2GRAY on BGR data weighs
// blue 0.299 and red 0.114: a blue change of 104 gives 31, a red one 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForegroundThreshold,
    ::testing::Values(ThresholdCase{"equal30", 0, cv::Scalar::all(30), false},
                      ThresholdCase{"above31", 0, cv::Scalar::all(31), true},
                      ThresholdCase{"darker31", 0, cv::Scalar::all(-31), true},
                      ThresholdCase{"darker30", 0, cv::Scalar::all(-30), false},
                      ThresholdCase{"set45equal45", 45, cv::Scalar::all(45), false},
                      ThresholdCase{"set45above46", 45, cv::Scalar::all(46), true},
                      ThresholdCase{"set45at31", 45, cv::Scalar::all(31), false},
                      ThresholdCase{"blueOnly104", 0, cv::Scalar(104, 0, 0), true},
                      ThresholdCase{"redOnly104", 0, cv::Scalar(0, 0, 104), false}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) {
      return std::string(info.param.name);
    });

// The one-pass foreground against the chain of OpenCV calls it replaces, on frames whose
// differences scatter around the threshold (so that the median changes many pixels), with and
// without a mask, on sizes a multiple of 4 (reduced in the pass) and not (left to cv::resize),
// and twice on the same working memory (nothing carries over from the frame before).
struct ForegroundSize {
  int width, height;
};

class OnePassForeground : public ::testing::TestWithParam<ForegroundSize> {};

TEST_P(OnePassForeground, EqualsOpenCvsChainPixelForPixel) {
  const ForegroundSize size = GetParam();
  // cv::randu leaves out its upper bound, so 256 is needed to reach the value 255.
  const auto noise = [&](int type, double low, double high) {
    cv::Mat m(size.height, size.width, type);
    cv::randu(m, low, high);
    return m;
  };
  const cv::Mat background = noise(CV_8UC3, 0, 256);
  // An arena with a hole and a cut edge, as a mask picture may have.
  cv::Mat arena(size.height, size.width, CV_8UC1, cv::Scalar(255));
  cv::circle(arena, {size.width / 3, size.height / 2}, size.height / 4 + 1, cv::Scalar(0), -1);
  // An 8-pixel width divided by 10 gives 0, so the max keeps at least one column cut off on the
  // smallest picture.
  arena.colRange(0, std::max(1, size.width / 10)).setTo(0);
  // Declared outside both loops so that all thresholds and both mask settings run on the same
  // working memory. A value left behind by the run before would show up as a differing pixel.
  ForegroundWork work;
  for (const double threshold : {30.0, 12.5, 0.0, 254.0}) {
    for (const bool masked : {false, true}) {
      cv::Mat frame;
      // The noise is signed and the background is not, so the output type has to be given. Sums
      // outside 0 to 255 are clamped to that range.
      cv::add(background, noise(CV_8SC3, -70, 70), frame, cv::noArray(), CV_8UC3);
      const cv::Mat mask = masked ? arena : cv::Mat();
      // The quarter pictures are allocated by the caller with the size rounded down, while gray is
      // passed in empty.
      cv::Mat gray, small(size.height / 4, size.width / 4, CV_8UC1),
          label(small.size(), CV_8UC1);
      const int count = extractForeground(frame, background, threshold, work, gray, small, label,
                                          mask);

      cv::Mat diff, expectedGray, expectedSmall(small.size(), CV_8UC1);
      cv::absdiff(frame, background, diff);
      cv::cvtColor(diff, expectedGray, cv::COLOR_RGB2GRAY);
      cv::threshold(expectedGray, expectedGray, threshold, 255, cv::THRESH_BINARY);
      cv::medianBlur(expectedGray, expectedGray, 3);
      // The mask comes after the median, so pixels outside the arena still count as neighbours of
      // those inside. Masking first would change the result along the arena's edge.
      if (masked) cv::bitwise_and(expectedGray, arena, expectedGray);
      cv::resize(expectedGray, expectedSmall, expectedSmall.size(), 0, 0, cv::INTER_LINEAR);
      // After the reduction a quarter pixel may hold a blend of 0 and 255. Any value above 0
      // becomes 255, so a single set pixel among those sampled is enough to set it.
      cv::threshold(expectedSmall, expectedSmall, 0, 255, cv::THRESH_BINARY);

      SCOPED_TRACE("threshold " + std::to_string(threshold) + (masked ? ", masked" : ""));
      EXPECT_EQ(cv::countNonZero(gray != expectedGray), 0);
      EXPECT_EQ(cv::countNonZero(small != expectedSmall), 0);
      EXPECT_EQ(cv::countNonZero(label != expectedSmall), 0);
      // The returned count refers to the full-size picture after median and mask, not to the
      // quarter picture.
      EXPECT_EQ(count, cv::countNonZero(expectedGray));
      // The frames are neither empty nor full, or the comparison would show little.
      if (threshold == 30.0) {
        EXPECT_GT(count, gray.total() / 10);
        EXPECT_LT(count, gray.total() * 9 / 10);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, OnePassForeground,
                         ::testing::Values(ForegroundSize{720, 480}, ForegroundSize{64, 64},
                                           ForegroundSize{722, 481}, ForegroundSize{37, 18},
                                           ForegroundSize{8, 4}),
                         [](const ::testing::TestParamInfo<ForegroundSize>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// The components' labels and areas are OpenCV's (4-connectivity), label for label, on random
// pictures from sparse specks to nearly full, odd sizes included, with the picture's edges set.
TEST(ComponentLabels, AreThoseOfOpenCv) {
  // A fixed seed makes the pictures the same on each run. The areas, the stack and the label
  // picture are reused across all of them, so results left from a larger picture must not leak
  // into a smaller one.
  cv::RNG random(5);
  std::vector<int> areas;
  std::vector<cv::Point> stack;
  cv::Mat labels;
  int compared = 0;
  // The last two sizes are a single column and a single row, where a pixel has neighbours along
  // one direction only.
  for (const cv::Size size : {cv::Size(180, 120), cv::Size(37, 18), cv::Size(1, 9), cv::Size(64, 1)}) {
    for (const double share : {0.05, 0.3, 0.5, 0.6, 0.95}) {
      cv::Mat noise(size, CV_32FC1), picture;
      random.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
      // The noise is uniform from 0 to 1, so about this share of the pixels is set.
      picture = noise < share;  // 0/255
      const int count = labelComponents(picture, labels, areas, stack);
      cv::Mat expected, stats, centroids;
      const int expectedCount =
          cv::connectedComponentsWithStats(picture, expected, stats, centroids, 4, CV_32S);
      ASSERT_EQ(count, expectedCount) << size << " " << share;
      EXPECT_EQ(cv::countNonZero(labels != expected), 0) << size << " " << share;
      // Label 0 is the background and is included in the count, as in OpenCV; the areas are
      // compared from label 1 on.
      for (int label = 1; label < count; ++label) {
        EXPECT_EQ(areas[label], stats.at<int>(label, cv::CC_STAT_AREA)) << label;
      }
      compared += count;
    }
  }
  // Guards against a loop that passes because the pictures held hardly any components.
  EXPECT_GT(compared, 1000);
}

// ---------------------------------------------------------------------------------------------
// Blobs, found in a 40 x 30 quarter picture made by the test

class BlobExtraction : public ::testing::Test {
 protected:
  // Makes the quarter picture as the foreground stage would leave it and extracts its blobs.
  void extract(const std::vector<cv::Point>& pixels, int birthArea) {
    cv::Mat quarter(30, 40, CV_8UC1, cv::Scalar(0));
    for (const cv::Point& p : pixels) quarter.at<uchar>(p) = 255;
    cv::Mat label = quarter.clone();
    // Kept as a reference copy, because extractBlobs works on the two pictures passed to it.
    small = quarter.clone();
    std::vector<cv::Point> fillStack;
    blobs.clear();
    extractBlobs(label, quarter, birthArea, fillStack, blobs);
    // Extraction uses up the label picture: each component is erased, including those too small to
    // become a blob. The quarter picture must come back unchanged.
    EXPECT_EQ(cv::countNonZero(label), 0);
    EXPECT_EQ(cv::countNonZero(quarter != small), 0);
  }

  static std::vector<cv::Point> block(int x, int y, int width, int height) {
    std::vector<cv::Point> pixels;
    for (int row = y; row < y + height; ++row) {
      for (int column = x; column < x + width; ++column) pixels.push_back({column, row});
    }
    return pixels;
  }

  std::vector<Blob> blobs;
  cv::Mat small;
};

TEST_F(BlobExtraction, EmptyPictureGivesNoBlobs) {
  extract({}, 0);
  EXPECT_TRUE(blobs.empty());
}

struct AreaCase {
  int birthArea;
  int area;
  bool kept;
};

class BlobArea : public BlobExtraction, public ::testing::WithParamInterface<AreaCase> {};

// The component is a single row of pixels, so its area equals its width. The comparison is strict:
// with a birth area of 21, 21 pixels are dropped and 22 are kept. A new blob starts out unmatched,
// which association and births rely on.
TEST_P(BlobArea, ComponentMustBeLargerThanTheBirthArea) {
  const AreaCase& param = GetParam();
  extract(block(2, 5, param.area, 1), param.birthArea);
  ASSERT_EQ(blobs.size(), param.kept ? 1u : 0u);
  if (param.kept) {
    const Blob& blob = blobs[0];
    EXPECT_EQ(blob.area, param.area);
    EXPECT_EQ(blob.rect, cv::Rect(2, 5, param.area, 1));
    EXPECT_EQ(blob.points.size(), static_cast<size_t>(param.area));
    EXPECT_FALSE(blob.matched);
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, BlobArea,
                         ::testing::Values(AreaCase{21, 21, false}, AreaCase{21, 22, true},
                                           AreaCase{0, 1, true}, AreaCase{5, 5, false},
                                           AreaCase{5, 6, true}));

// Pixels (3, 3) and (4, 4) touch at a corner only, and with 4-connectivity that does not join
// them. The pair in row 10 shares an edge and becomes one blob of area 2. The birth area of 0 lets
// single pixels through.
TEST_F(BlobExtraction, CornerContactMakesTwoComponents) {
  extract({{3, 3}, {4, 4}, {10, 10}, {11, 10}}, 0);
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(blobs[0].rect, cv::Rect(3, 3, 1, 1));
  EXPECT_EQ(blobs[1].rect, cv::Rect(4, 4, 1, 1));
  EXPECT_EQ(blobs[2].rect, cv::Rect(10, 10, 2, 1));
  EXPECT_EQ(blobs[2].area, 2.0);
}

// The centre is the corner plus half the size in whole numbers: 10 + 5 / 2 = 12 and 20 + 4 / 2 =
// 22. The square is added to the list last yet comes out first, because the order follows the scan
// of the picture.
TEST_F(BlobExtraction, CentreIsTheMiddleOfTheRectangleRoundedDown) {
  std::vector<cv::Point> pixels = block(10, 20, 5, 4);
  const std::vector<cv::Point> square = block(30, 5, 2, 2);
  pixels.insert(pixels.end(), square.begin(), square.end());
  extract(pixels, 0);
  ASSERT_EQ(blobs.size(), 2u);
  // Found in row-major order of their first pixel: the square (row 5) first.
  EXPECT_EQ(blobs[0].rect, cv::Rect(30, 5, 2, 2));
  EXPECT_EQ(blobs[0].centre, cv::Point(31, 6));
  EXPECT_EQ(blobs[1].rect, cv::Rect(10, 20, 5, 4));
  EXPECT_EQ(blobs[1].centre, cv::Point(12, 22));
  EXPECT_EQ(blobs[1].area, 20.0);
}

TEST_F(BlobExtraction, FillReachesEveryDirectionAndTheImageBorder) {
  // A ring along the four borders of the 40 x 30 picture, and inside it a U whose right arm can
  // only be reached by filling upward.
  std::vector<cv::Point> pixels;
  for (int column = 0; column < 40; ++column)
    pixels.push_back({column, 0}), pixels.push_back({column, 29});
  for (int row = 1; row < 29; ++row) pixels.push_back({0, row}), pixels.push_back({39, row});
  for (int row = 10; row <= 20; ++row) pixels.push_back({5, row}), pixels.push_back({15, row});
  for (int column = 6; column <= 14; ++column) pixels.push_back({column, 20});
  extract(pixels, 0);
  ASSERT_EQ(blobs.size(), 2u);
  // The ring has two rows of 40 and two columns of 28 between them, 136 pixels. The U below has
  // two arms of 11 and a base of 9, 31 pixels.
  EXPECT_EQ(blobs[0].area, 136.0);
  EXPECT_EQ(blobs[0].rect, cv::Rect(0, 0, 40, 30));
  EXPECT_EQ(blobs[0].centre, cv::Point(20, 15));
  EXPECT_EQ(blobs[0].points.size(), 136u);  // the U was not reached yet
  EXPECT_EQ(blobs[1].area, 31.0);
  EXPECT_EQ(blobs[1].rect, cv::Rect(5, 10, 11, 11));
  EXPECT_EQ(blobs[1].points.size(), 31u);
}

TEST_F(BlobExtraction, PointsAreFullResolutionCornersInRowMajorOrder) {
  extract(block(10, 20, 2, 2), 0);
  ASSERT_EQ(blobs.size(), 1u);
  // Each quarter pixel is given as the top left corner of its 4 x 4 square, so (10, 20) becomes
  // (40, 80). The four points are 4 pixels apart, and the pixels between them are not listed.
  EXPECT_EQ(blobs[0].points, (PointList{{40, 80}, {44, 80}, {40, 84}, {44, 84}}));
}

class EarlierComponents : public BlobExtraction, public ::testing::WithParamInterface<int> {};

// A J-shaped component B whose rectangle (columns 0-10, rows 10-16) holds a lone pixel A found
// before it (row 10, column 2) and a lone pixel C found after it (row 13, column 3).
TEST_P(EarlierComponents, LaterBlobCollectsErasedPixelsInsideItsRectangle) {
  const int birthArea = GetParam();  // 0 keeps A and C; 1 drops them
  // A is (2, 10) and C is (3, 13). The scan meets A first, then B at (8, 10), and reaches C only
  // after B has been filled.
  std::vector<cv::Point> pixels = {{2, 10}, {3, 13}};
  for (int column = 8; column <= 10; ++column) pixels.push_back({column, 10});
  for (int row = 11; row <= 15; ++row) pixels.push_back({8, row});
  for (int column = 0; column <= 8; ++column) pixels.push_back({column, 16});
  extract(pixels, birthArea);

  // With a birth area of 1 the single pixels are dropped and B is the only blob. With 0, A takes
  // index 0 and moves B to index 1.
  ASSERT_EQ(blobs.size(), birthArea == 0 ? 3u : 1u);
  const Blob& b = blobs[birthArea == 0 ? 1 : 0];
  // The area counts B's own pixels, 3 + 5 + 9 = 17, while its point list has 18 entries. Code that
  // uses both must not assume that they are equal.
  EXPECT_EQ(b.area, 17.0);
  EXPECT_EQ(b.rect, cv::Rect(0, 10, 11, 7));
  EXPECT_EQ(b.centre, cv::Point(5, 13));
  // The first point, (8, 40), is A's pixel. It is collected even when A was too small to be kept,
  // because it had already been erased and lies inside B's rectangle. C is still unerased at that
  // moment and is left out.
  PointList expected = {{8, 40}, {32, 40}, {36, 40}, {40, 40}};
  for (int row = 11; row <= 15; ++row) expected.push_back({32, 4 * row});
  for (int column = 0; column <= 8; ++column) expected.push_back({4 * column, 64});
  EXPECT_EQ(b.points, expected);

  if (birthArea == 0) {
    // Nothing of the later B reaches the earlier A.
    EXPECT_EQ(blobs[0].points, (PointList{{8, 40}}));
    EXPECT_EQ(blobs[2].points, (PointList{{12, 52}}));
  }
}

INSTANTIATE_TEST_SUITE_P(KeptOrDropped, EarlierComponents, ::testing::Values(0, 1));

// ---------------------------------------------------------------------------------------------
// Association, births and retirement on a 720 x 480 tracker (gate 50)

// The stages run on lists made by the test, with the template and options of a tracker.
class Lifecycle : public ::testing::Test {
 protected:
  // The distances in the tests below are chosen around a gate of 50, so a different default must
  // stop them here instead of giving confusing failures later.
  void SetUp() override {
    tracker = makeTracker(folder, 720, 480);
    ASSERT_EQ(tracker->options().gate, 50);
  }

  // A hand-made active track whose latest pose sits at (x, y); lastFrame() is `lastFrame`.
  Track& addTrack(double x, double y, int lastFrame = 10) {
    // A single pose makes lastFrame() equal to the birth frame, so passing lastFrame as the birth
    // frame gives the value asked for. The list holds owning pointers, so the returned reference
    // stays valid while the list grows, but not after the track is removed.
    auto track =
        std::make_unique<Track>(lastFrame, static_cast<int>(x), static_cast<int>(y), nextTrackId++);
    track->appendPose(PoseMatrix::translation(x, y));
    active.push_back(std::move(track));
    return *active.back();
  }

  // Must run before start(): it sets the matched flag on the blobs that tracks take, and start()
  // gives a new track to each blob still unmatched.
  void associate() {
    associateTracks(active, blobs, tracker->modelPoints(), *tracker->options().gate,
                    tracker->options().fit);
  }
  void start(int frameNumber) {
    startTracks(active, blobs, tracker->modelPoints(), frameNumber, nextTrackId,
                tracker->options().fit);
  }
  // Moves tracks from the active to the finished list. The frame number is passed in, so a test
  // can retire without running the other two stages.
  void retire(int frameNumber) {
    retireTracks(active, finished, frameNumber, tracker->options().retireAfter);
  }

  // A blob with its centre in quarter pixels and a 3 x 3 patch of points around it.
  void addBlob(int cx, int cy) {
    // The matched flag keeps its default, so the blob is free to be taken. The centre is in
    // quarter pixels while the points are full resolution, hence the factor 4.
    Blob blob;
    blob.centre = {cx, cy};
    blob.rect = cv::Rect(cx - 1, cy - 1, 3, 3);
    blob.area = 9;
    for (int y = cy - 1; y <= cy + 1; ++y) {
      for (int x = cx - 1; x <= cx + 1; ++x) blob.points.push_back({4 * x, 4 * y});
    }
    blobs.push_back(blob);
  }

  TempDir folder;
  std::unique_ptr<Tracker> tracker;
  TrackList active;
  TrackList finished;
  std::vector<Blob> blobs;
  int nextTrackId = 0;
};

// No tracks exist yet, so association takes nothing and each blob starts a track, at its centre
// times 4: (10, 5) gives (40, 20). In the second step the blob at (240, 240) is beyond the gate of
// all three tracks and gets the next id, 3.
TEST_F(Lifecycle, FirstStepGivesIdsInBlobOrder) {
  addBlob(10, 5);
  addBlob(3, 20);
  addBlob(30, 2);
  associate();
  start(7);
  ASSERT_EQ(active.size(), 3u);
  const int expectedX[] = {40, 12, 120};
  const int expectedY[] = {20, 80, 8};
  for (int i = 0; i < 3; ++i) {
    const Track& track = *active[i];
    EXPECT_EQ(track.id(), i);
    EXPECT_EQ(track.startX(), expectedX[i]);
    EXPECT_EQ(track.startY(), expectedY[i]);
    EXPECT_EQ(track.firstFrame(), 7);
    EXPECT_EQ(track.poseCount(), 1);  // fitted at once
  }
  EXPECT_EQ(nextTrackId, 3);

  blobs.clear();
  EXPECT_TRUE(blobs.empty());
  addBlob(60, 60);
  associate();
  start(8);
  ASSERT_EQ(active.size(), 4u);
  EXPECT_EQ(active[3]->id(), 3);
}

struct GateCase {
  const char* name;
  double x, y;  // the track's latest position; the blob centre is (112, 60), i.e. (448, 240)
  bool taken;
};

class Gate : public Lifecycle, public ::testing::WithParamInterface<GateCase> {};

// The comparison is strict: a track at x = 398 is exactly 50 from 448 and does not take the blob,
// while one at 399 does. A blob not taken starts a track of its own in the same step, so the list
// grows to two. A taken blob adds a second pose and no track.
TEST_P(Gate, BlobMustLieStrictlyInsideTheGate) {
  const GateCase& param = GetParam();
  Track& track = addTrack(param.x, param.y);
  addBlob(112, 60);
  associate();
  start(11);
  EXPECT_EQ(track.poseCount(), param.taken ? 2 : 1);
  EXPECT_EQ(blobs[0].matched, param.taken);
  ASSERT_EQ(active.size(), param.taken ? 1u : 2u);
  if (!param.taken) {
    const Track& born = *active[1];
    EXPECT_EQ(born.id(), 1);
    EXPECT_EQ(born.startX(), 448);
    EXPECT_EQ(born.startY(), 240);
    EXPECT_EQ(born.firstFrame(), 11);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Distances, Gate,
    ::testing::Values(GateCase{"exactly50Left", 398.0, 240.0, false},
                      GateCase{"at49Left", 399.0, 240.0, true},
                      GateCase{"exactly50Above", 448.0, 190.0, false},
                      GateCase{"at49Above", 448.0, 191.0, true},
                      GateCase{"exactly50Diagonal", 418.0, 200.0, false},  // 30² + 40²
                      GateCase{"inside2470Diagonal", 418.5, 200.0, true},  // 29.5² + 40²
                      GateCase{"far", 100.0, 100.0, false}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// Runs the same scene with the two blobs in either order. Only the order in the list differs, so
// it must decide which one is taken, and the other one starts a new track. With the right blob
// first, the track moves above x = 400 and the birth is at 360.
TEST_F(Lifecycle, EqualDistancesGoToTheEarlierBlob) {
  for (const bool rightFirst : {true, false}) {
    active.clear();
    blobs.clear();
    Track& track = addTrack(400.0, 240.0);
    // (440, 240) and (360, 240): both 40 px away.
    addBlob(rightFirst ? 110 : 90, 60);
    addBlob(rightFirst ? 90 : 110, 60);
    associate();
    EXPECT_EQ(track.poseCount(), 2);
    EXPECT_TRUE(blobs[0].matched);
    EXPECT_FALSE(blobs[1].matched);
    // The fit moved the track onto the blob it took.
    EXPECT_EQ(track.latestPose().tx > 400.0, rightFirst) << track.latestPose().tx;
    start(11);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[1]->startX(), rightFirst ? 360 : 440);
  }
}

// The blob at 408 is 8 pixels from the first track and 12 from the second, and both take it: a
// match does not reserve a blob. Only the blob at (40, 40) is left to start a track.
TEST_F(Lifecycle, TwoTracksMayShareOneBlob) {
  Track& first = addTrack(400.0, 240.0);
  Track& second = addTrack(420.0, 240.0);
  addBlob(102, 60);  // (408, 240): nearest to both
  addBlob(10, 10);   // far from both
  associate();
  EXPECT_EQ(first.poseCount(), 2);
  EXPECT_EQ(second.poseCount(), 2);
  EXPECT_TRUE(blobs[0].matched);
  EXPECT_FALSE(blobs[1].matched);
  start(11);
  ASSERT_EQ(active.size(), 3u);
  EXPECT_EQ(active[2]->startX(), 40);
  EXPECT_EQ(active[2]->id(), 2);
}

// The track keeps its single pose and stays active, since frame 11 is one frame after its last. No
// id is used up either.
TEST_F(Lifecycle, NoBlobsUpdatesNothingAndCreatesNothing) {
  Track& track = addTrack(400.0, 240.0, 10);
  associate();
  start(11);
  retire(11);
  EXPECT_EQ(track.poseCount(), 1);
  EXPECT_EQ(active.size(), 1u);
  EXPECT_EQ(nextTrackId, 1);
}

struct RetireCase {
  int frameNumber;
  bool retired;
};

class Retirement : public Lifecycle, public ::testing::WithParamInterface<RetireCase> {};

// A track whose lastFrame() is 100 against the frame number of the step, in both directions.
TEST_P(Retirement, MoreThanThreeFramesApartRetires) {
  addTrack(400.0, 240.0, 100);
  // The distance counts in both directions: 103 and 97 are 3 away from 100 and keep the track,
  // while 104 and 96 are 4 away and retire it.
  retire(GetParam().frameNumber);
  if (GetParam().retired) {
    ASSERT_TRUE(active.empty());
    ASSERT_EQ(finished.size(), 1u);
    // Retiring closes the track, which sets endFrame() to its last frame. In the branch below it
    // is still 0, the value of an open track.
    EXPECT_EQ(finished[0]->endFrame(), 100);
  } else {
    ASSERT_EQ(active.size(), 1u);
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(active[0]->endFrame(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, Retirement,
                         ::testing::Values(RetireCase{100, false}, RetireCase{103, false},
                                           RetireCase{104, true}, RetireCase{97, false},
                                           RetireCase{96, true}, RetireCase{1, true}));

// Ids 1 and 2 stand side by side and both retire at frame 50, being 40 and 39 frames behind.
// Removing one while walking the list must not skip its neighbour. Both lists keep the order in
// which the tracks were added.
TEST_F(Lifecycle, AdjacentRetiredTracksKeepTheirOrder) {
  for (const int lastFrame : {50, 10, 11, 50, 12}) addTrack(400.0, 240.0, lastFrame);
  retire(50);
  ASSERT_EQ(finished.size(), 3u);
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(finished[0]->id(), 1);
  EXPECT_EQ(finished[1]->id(), 2);
  EXPECT_EQ(finished[2]->id(), 4);
  EXPECT_EQ(finished[0]->endFrame(), 10);
  EXPECT_EQ(finished[1]->endFrame(), 11);
  EXPECT_EQ(finished[2]->endFrame(), 12);
  EXPECT_EQ(active[0]->id(), 0);
  EXPECT_EQ(active[1]->id(), 3);
}

// The fits of a step spread over a pool give every track the pose it gets with the fits in turn,
// to the bit: tracks sharing blobs, tracks near no blob, births, over several steps.
TEST_F(Lifecycle, FitsOnAPoolGiveTheSamePosesAsInTurn) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> qx(10, 170), qy(10, 110);
  // The offsets put the tracks between whole pixels, so they do not coincide with a blob's centre,
  // which is a multiple of 4. Both fractions are exact in binary.
  for (int t = 0; t < 30; ++t) addTrack(4.0 * qx(random) + 0.5, 4.0 * qy(random) - 0.25);
  TrackList alone;
  // Copies the tracks themselves, not the pointers, so the two runs cannot update each other's
  // poses. The id counter is duplicated below for the same reason.
  for (const auto& track : active) alone.push_back(std::make_unique<Track>(*track));
  int aloneNextId = nextTrackId;
  WorkerPool pool(3);
  for (int frame = 11; frame < 16; ++frame) {
    blobs.clear();
    for (int b = 0; b < 25; ++b) addBlob(qx(random), qy(random));
    // Copied before association, because that stage marks the blobs it matches. Sharing one list
    // would let the first run's matches change the second run's births.
    std::vector<Blob> aloneBlobs = blobs;
    associateTracks(active, blobs, tracker->modelPoints(), *tracker->options().gate,
                    tracker->options().fit, &pool);
    startTracks(active, blobs, tracker->modelPoints(), frame, nextTrackId, tracker->options().fit,
                &pool);
    associateTracks(alone, aloneBlobs, tracker->modelPoints(), *tracker->options().gate,
                    tracker->options().fit);
    startTracks(alone, aloneBlobs, tracker->modelPoints(), frame, aloneNextId,
                tracker->options().fit);
  }
  ASSERT_EQ(active.size(), alone.size());
  // There were 30 tracks at the start, so more than 30 shows that births took place and were
  // compared as well.
  ASSERT_GT(active.size(), 30u);
  for (size_t t = 0; t < active.size(); ++t) {
    ASSERT_EQ(active[t]->id(), alone[t]->id());
    ASSERT_EQ(active[t]->poseCount(), alone[t]->poseCount()) << "track " << t;
    for (int k = 0; k < active[t]->poseCount(); ++k) {
      // No tolerance is allowed: the fits may finish in any order on the pool, but that order must
      // not reach the results.
      const PoseMatrix& a = active[t]->pose(k);
      const PoseMatrix& b = alone[t]->pose(k);
      EXPECT_TRUE(a.c == b.c && a.s == b.s && a.tx == b.tx && a.ty == b.ty)
          << "track " << t << " pose " << k;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Whole steps

TEST(TrackerStep, TrackBornAt100IsRetiredAt104) {
  TempDir folder;
  const auto tracker = makeTracker(folder, 160, 120);
  const cv::Mat empty = solid(160, 120, cv::Scalar(100, 100, 100));
  cv::Mat animal = empty.clone();
  // The square differs from the background by 80, above the threshold of 30. It covers 3 x 3
  // quarter pixels, more than the birth area of 40 × 0.001 × 30 = 1.2, cut to 1.
  animal(cv::Rect(60, 40, 12, 12)).setTo(cv::Scalar(20, 20, 20));

  tracker->processFrame(animal, 100);
  ASSERT_EQ(tracker->activeTracks().size(), 1u);
  EXPECT_EQ(tracker->activeTracks()[0]->firstFrame(), 100);
  // The frames hold only background, so the track gets no new pose and its last frame stays 100.
  // At 103 the distance is 3 and the track remains; at 104 it is 4 and the track is retired with
  // the one pose from its birth.
  for (const int frame : {101, 102, 103}) {
    tracker->processFrame(empty, frame);
    ASSERT_EQ(tracker->activeTracks().size(), 1u) << "frame " << frame;
    EXPECT_TRUE(tracker->finishedTracks().empty()) << "frame " << frame;
  }
  tracker->processFrame(empty, 104);
  EXPECT_TRUE(tracker->activeTracks().empty());
  ASSERT_EQ(tracker->finishedTracks().size(), 1u);
  EXPECT_EQ(tracker->finishedTracks()[0]->endFrame(), 100);
  EXPECT_EQ(tracker->finishedTracks()[0]->poseCount(), 1);
}

TEST(TrackerStep, FrameIsOnlyRead) {
  TempDir folder;
  const auto tracker = makeTracker(folder, 160, 120);
  cv::Mat frame = solid(160, 120, cv::Scalar(100, 100, 100));
  frame(cv::Rect(60, 40, 12, 12)).setTo(cv::Scalar(20, 20, 20));
  const cv::Mat original = frame.clone();
  // The first step starts a track and the second matches and fits it, so both paths are shown to
  // leave the frame alone. A maximum norm of 0 means that no pixel differs.
  for (const int frameNumber : {1, 2}) {
    tracker->processFrame(frame, frameNumber);
    EXPECT_EQ(cv::norm(frame, original, cv::NORM_INF), 0.0);
      // The foreground the viewer's blob view shows has the frame's size.
    EXPECT_EQ(tracker->grayImage().size(), frame.size());
  }
}

struct Ant {
  cv::Point2d start;
  cv::Point2d velocity;  // pixels per frame
  // The y axis points down in a picture, so positive angles turn clockwise on screen: velocity
  // (-2, 2) gives 135 degrees, down and to the left.
  double heading() const { return std::atan2(velocity.y, velocity.x) * 180.0 / std::numbers::pi; }
  cv::Point2d at(int step) const { return start + step * velocity; }
};

// Angle between two headings with the 180° ambiguity of a symmetric body removed: 0 to 90.
double axisDifference(double a, double b) {
  // For 170 and -170 the difference is 340, which leaves 160 after removing half turns, and 180 -
  // 160 = 20 is the angle between the two axes.
  double d = std::fmod(std::abs(a - b), 180.0);
  return std::min(d, 180.0 - d);
}

TEST(TrackerStep, SyntheticAntsKeepTheirTracksAndHeadings) {
  const cv::Scalar floor(170, 180, 160);
  // The template is 9 x 5 pixels, which stands for 36 x 20 at full resolution. Its half axes of 4
  // and 1 become 16 and 4, as long as the drawn ants but slimmer.
  cv::Mat model(5, 9, CV_8UC3, cv::Scalar::all(0));
  cv::ellipse(model, cv::Point(4, 2), cv::Size(4, 1), 0.0, 0.0, 360.0, kWhite, cv::FILLED,
              cv::LINE_8);
  TempDir folder;
  const auto tracker = makeTracker(folder, 320, 240, model, floor);

  // The ants move at most 3.6 pixels per frame, while the gate for this size is 320 × 0.07 = 22.4,
  // cut to 22. Their paths stay much farther apart than that, so a track has just one ant within
  // reach.
  const std::vector<Ant> ants = {{{60, 50}, {3, 0}}, {{50, 150}, {3, 2}}, {{270, 60}, {-2, 2}}};
  constexpr int kFrames = 30;
  for (int step = 0; step < kFrames; ++step) {
    cv::Mat frame = solid(320, 240, floor);
    for (const Ant& ant : ants) {
      const cv::Point2d centre = ant.at(step);
      cv::ellipse(frame, cv::Point(cvRound(centre.x), cvRound(centre.y)), cv::Size(16, 6),
                  ant.heading(), 0.0, 360.0, cv::Scalar(30, 30, 30), cv::FILLED, cv::LINE_8);
    }
    const cv::Mat original = frame.clone();
    tracker->processFrame(frame, step + 1);
    ASSERT_EQ(cv::norm(frame, original, cv::NORM_INF), 0.0);
  }

  // Three ids in total means that no ant was lost and started again under a new id; the count of
  // active tracks alone would not show that.
  ASSERT_EQ(tracker->nextTrackId(), 3);
  ASSERT_EQ(tracker->activeTracks().size(), 3u);
  EXPECT_TRUE(tracker->finishedTracks().empty());
  std::vector<bool> followed(ants.size(), false);
  for (const auto& track : tracker->activeTracks()) {
    ASSERT_EQ(track->firstFrame(), 1);
    // With a pose for each frame, the index of a pose is also the step at which its ant was drawn.
    // The comparison further down depends on this.
    ASSERT_EQ(track->poseCount(), kFrames);
    // The ant this track was born on.
    size_t which = 0;
    // Finds the ant whose starting point is nearest to the track's birth position, since ids
    // follow the order of the blobs in the picture and not the order of this list.
    for (size_t i = 1; i < ants.size(); ++i) {
      if (cv::norm(ants[i].at(0) - cv::Point2d(track->startX(), track->startY())) <
          cv::norm(ants[which].at(0) - cv::Point2d(track->startX(), track->startY()))) {
        which = i;
      }
    }
    ASSERT_FALSE(followed[which]) << "two tracks on ant " << which;
    followed[which] = true;
    const Ant& ant = ants[which];
    double headingErrorSum = 0.0;
    for (int step = 0; step < kFrames; ++step) {
      const PoseMatrix& pose = track->pose(step);
      const cv::Point2d position(pose.tx, pose.ty);
      // The fit trails a moving animal by a few pixels; within half a body length it is still
      // on its own ant, which lies far from the others.
      EXPECT_LT(cv::norm(position - ant.at(step)), 16.0)
          << "track " << track->id() << " step " << step;
      // The ellipse looks the same after half a turn, so the fit may settle on either end, and
      // only the axis is compared. A single step may be off by up to 45 degrees, but the mean over
      // the run must stay below 20.
      const double headingError = axisDifference(pose.headingDegrees(), ant.heading());
      EXPECT_LT(headingError, 45.0) << "track " << track->id() << " step " << step;
      headingErrorSum += headingError;
    }
    EXPECT_LT(headingErrorSum / kFrames, 20.0)
        << "track " << track->id() << " true heading " << ant.heading();
  }
}

}  // namespace
}  // namespace trailscope
