// The robust method's light check: a lamp switched on or off, or a camera adjusting its exposure,
// shifts the whole picture; the detections must stay those of the steady light, and a change that
// cannot be compensated must cost nothing and be said.
#include "tracking/robust/light_change.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "tests/test_support.h"
#include "tracking/foreground.h"
#include "tracking/robust/detection_finder.h"
#include "tracking/tracker_setup.h"

namespace trailscope {
namespace {

using trailscope::testing::TempDir;

const cv::Size kFrame(320, 240);
constexpr int kAnimals = 12;

// An uneven floor: light falling off from left to right (90 to 210 gray levels) with a fixed
// texture, so that a gain and an offset can be told apart.
cv::Mat floorPicture() {
  cv::Mat floor(kFrame, CV_8UC3);
  cv::RNG texture(7);
  for (int y = 0; y < kFrame.height; ++y) {
    for (int x = 0; x < kFrame.width; ++x) {
      const int level = 90 + 120 * x / (kFrame.width - 1) + texture.uniform(-5, 6);
      floor.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uchar>(level));
    }
  }
  return floor;
}

// Where animal k lies: a grid of 4 x 3, well apart.
cv::Point animalAt(int k) { return {40 + 80 * (k % 4), 40 + 80 * (k / 4)}; }

// The scene with its animals under a light of `gain` and `offset` (the animals change with the
// floor, as under a lamp), saturated as a camera saturates, with sensor noise of a few levels.
cv::Mat frameUnder(const cv::Mat& floor, double gain, double offset, unsigned seed) {
  cv::Mat scene = floor.clone();
  for (int k = 0; k < kAnimals; ++k) {
    cv::ellipse(scene, animalAt(k), cv::Size(14, 5), 30.0 * k, 0.0, 360.0, cv::Scalar::all(35),
                cv::FILLED);
  }
  cv::Mat lit;
  scene.convertTo(lit, CV_16SC3, gain, offset);
  cv::Mat noise(kFrame, CV_16SC3);
  cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, -3, 4);
  lit += noise;
  cv::Mat frame;
  lit.convertTo(frame, CV_8UC3);
  return frame;
}

// A change of light, the fit it should give and what the search should make of it.
struct LightCase {
  const char* name;
  double gain, offset;
  FrameLight light;
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

// The floor as bg.png, a whole-frame mask and a small template, loaded as the tracker loads them.
class LightScene : public ::testing::Test {
 protected:
  void SetUp() override {
    floor_ = floorPicture();
    ASSERT_TRUE(cv::imwrite((folder_ / "bg.png").string(), floor_));
    ASSERT_TRUE(
        cv::imwrite((folder_ / "mask.png").string(), cv::Mat(kFrame, CV_8UC1, cv::Scalar(255))));
    ASSERT_TRUE(cv::imwrite((folder_ / "modelsmall.png").string(),
                            cv::Mat(3, 7, CV_8UC3, cv::Scalar::all(255))));
    setup_ = TrackerSetup::load(TrackerInputs::inFolder(folder_.path()));
  }

  // The detections' centroids in one frame, and what was done about its light.
  FrameLight detect(const cv::Mat& frame, std::vector<cv::Point2d>& centroids,
                    const LightOptions& options = {}) {
    DetectionFinder finder(setup_, 30, 2, options);
    std::vector<Detection> found;
    const FrameLight light = finder.find(frame, 1, found);
    centroids.clear();
    for (const Detection& d : found) centroids.push_back(d.centroid);
    return light;
  }

  TempDir folder_;
  cv::Mat floor_;
  std::shared_ptr<const TrackerSetup> setup_;
};

class LightCases : public LightScene, public ::testing::WithParamInterface<LightCase> {};

// The fit recovers the light on the floor, the animals left out.
TEST_P(LightCases, TheFitRecoversTheGainAndOffsetOfTheFloor) {
  const LightCase& c = GetParam();
  LightChange check(floor_, setup_->arena(), LightOptions{});
  const LightFit fit = check.fit(frameUnder(floor_, c.gain, c.offset, 3));
  // A floor clipped at 255 leaves only the animals unclipped: no fit is made from them.
  EXPECT_EQ(fit.changed, c.light == FrameLight::kCompensated);
  if (!fit.changed) return;
  // At the floor's darkest and lightest levels, the relit floor is within a level of the light's.
  for (const double level : {90.0, 210.0}) {
    EXPECT_NEAR(fit.gain * level + fit.offset, c.gain * level + c.offset, 1.5) << level;
  }
  cv::Mat relit;
  check.relight(fit, relit);
  cv::Mat expected;
  floor_.convertTo(expected, CV_8UC3, c.gain, c.offset);
  EXPECT_LE(cv::norm(relit, expected, cv::NORM_L1) / static_cast<double>(relit.total() * 3), 1.5);
}

// The same animals are found under every light that can be compensated; under one that cannot,
// nothing at all, at once.
TEST_P(LightCases, TheSearchFindsTheAnimalsOfTheSteadyLight) {
  const LightCase& c = GetParam();
  std::vector<cv::Point2d> steady, changed;
  ASSERT_EQ(detect(frameUnder(floor_, 1.0, 0.0, 3), steady), FrameLight::kSteady);
  ASSERT_EQ(steady.size(), static_cast<size_t>(kAnimals));

  EXPECT_EQ(detect(frameUnder(floor_, c.gain, c.offset, 3), changed), c.light);
  if (c.light == FrameLight::kUnusable) {
    EXPECT_TRUE(changed.empty());
    return;
  }
  ASSERT_EQ(changed.size(), steady.size());
  for (size_t i = 0; i < steady.size(); ++i) {
    EXPECT_LT(cv::norm(changed[i] - steady[i]), 1.0) << "animal " << i;
  }
}

// Each detection's grey is darkerHalfGrey of its shades to the bit, under every light: the finder
// counts pixels per level instead of partitioning the shades where that gives the same sum. The
// animals are speckled from black to pale, so that the darker half ends inside a level, takes
// black pixels, or (under a lamp switched on, where the darkest levels fall below black's -1)
// cannot be counted in level order.
TEST_P(LightCases, EachGreyIsThatOfItsShadesToTheBit) {
  const LightCase& c = GetParam();
  if (c.light == FrameLight::kUnusable) return;
  cv::Mat frame = frameUnder(floor_, c.gain, c.offset, 5);
  cv::RNG speckle(11);
  for (int k = 0; k < kAnimals; ++k) {
    cv::Mat body(kFrame, CV_8UC1, cv::Scalar(0));
    cv::ellipse(body, animalAt(k), cv::Size(14, 5), 30.0 * k, 0.0, 360.0, cv::Scalar(255),
                cv::FILLED);
    // Animal k's speckles range up to 8 + 6k levels: the first are nearly all black.
    for (int y = 0; y < kFrame.height; ++y) {
      for (int x = 0; x < kFrame.width; ++x) {
        if (body.at<uchar>(y, x) == 0) continue;
        cv::Vec3b& pixel = frame.at<cv::Vec3b>(y, x);
        for (int channel = 0; channel < 3; ++channel) {
          pixel[channel] = static_cast<uchar>(speckle.uniform(0, 9 + 6 * k));
        }
      }
    }
  }
  DetectionFinder finder(setup_, 30, 2);
  std::vector<Detection> found;
  ASSERT_EQ(finder.find(frame, 1, found), c.light);
  ASSERT_EQ(found.size(), static_cast<size_t>(kAnimals));
  // Each pixel's shade is that of its own channels' sum: one shade for each sum.
  std::map<int, float> shadeOfSum;
  for (const Detection& d : found) {
    ASSERT_EQ(d.shades.size(), d.pixels.size());
    for (size_t i = 0; i < d.pixels.size(); ++i) {
      const cv::Vec3b v = frame.at<cv::Vec3b>(d.pixels[i]);
      const auto [known, added] = shadeOfSum.emplace(v[0] + v[1] + v[2], d.shades[i]);
      ASSERT_EQ(known->second, d.shades[i]) << "sum " << known->first << " at " << d.pixels[i];
    }
  }
  int known = 0;
  for (const Detection& d : found) {
    std::vector<float> shades = d.shades;
    const double expected = darkerHalfGrey(shades);
    EXPECT_EQ(d.grey, expected) << "at " << d.centroid;
    known += d.grey >= 0.0 ? 1 : 0;
  }
  // Some read black; in a steady light, not all (a lamp switched on darkens every grey by its
  // offset, and these animals all turn black).
  EXPECT_LT(known, kAnimals);
  if (c.light == FrameLight::kSteady) {
    EXPECT_GT(known, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lights, LightCases,
    ::testing::Values(LightCase{"Steady", 1.0, 0.0, FrameLight::kSteady},
                      LightCase{"SmallFlicker", 1.0, 3.0, FrameLight::kSteady},
                      LightCase{"LampOn", 1.0, 40.0, FrameLight::kCompensated},
                      LightCase{"LampOff", 1.0, -40.0, FrameLight::kCompensated},
                      LightCase{"LongerExposure", 1.25, 0.0, FrameLight::kCompensated},
                      LightCase{"ShorterExposureAndOffset", 0.8, 10.0, FrameLight::kCompensated},
                      // The floor clips at 255 and the animals lose their contrast.
                      LightCase{"Blinding", 1.0, 200.0, FrameLight::kUnusable}),
    [](const ::testing::TestParamInfo<LightCase>& info) { return info.param.name; });

// The control: without the compensation, the lamp switched on makes the arena foreground, and
// that frame gives nothing rather than one arena-sized detection.
TEST_F(LightScene, WithoutCompensationALampMakesTheFrameUnusable) {
  LightOptions never;
  never.minChange = 255.0;
  std::vector<cv::Point2d> found;
  EXPECT_EQ(detect(frameUnder(floor_, 1.0, 40.0, 3), found, never), FrameLight::kUnusable);
  EXPECT_TRUE(found.empty());
}

// How dark an animal is (Detection::grey): the mean grey of its darker half (the n / 2 + 1
// darkest pixels), whatever the floor under it. A rectangle with a dark part (40) and a light
// part (100) over the floor's gradient, its corners off the grid that samples the scene's
// brightness: the frame equals the background elsewhere, so that brightness is the background's.
// Its rows and columns are all read by the quarter picture, so that every pixel is the
// detection's but the corners.
struct GreyCase {
  const char* name;
  int darkColumns;  // of the rectangle's 30
};

void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.name; }

class DarkerHalf : public LightScene, public ::testing::WithParamInterface<GreyCase> {};

TEST_P(DarkerHalf, IsTheBodysOwnWhateverTheFloorUnderIt) {
  const cv::Rect body(201, 101, 30, 10);
  cv::Mat frame = floor_.clone();
  frame(body).setTo(cv::Scalar::all(100));
  frame(cv::Rect(body.x, body.y, GetParam().darkColumns, body.height)).setTo(cv::Scalar::all(40));
  DetectionFinder finder(setup_, 30, 2);
  std::vector<Detection> found;
  ASSERT_EQ(finder.find(frame, 1, found), FrameLight::kSteady);
  ASSERT_EQ(found.size(), 1u);
  const Detection& d = found[0];
  // The median filter takes the four corners off.
  ASSERT_EQ(d.pixels.size(), static_cast<size_t>(body.area() - 4));
  ASSERT_EQ(d.shades.size(), d.pixels.size());

  int dark = 0;
  for (const cv::Point& p : d.pixels) dark += frame.at<cv::Vec3b>(p)[0] == 40 ? 1 : 0;
  const int half = static_cast<int>(d.pixels.size()) / 2 + 1;
  const int darkTaken = std::min(dark, half), lightTaken = half - darkTaken;
  const double expected = (40.0 * darkTaken + 100.0 * lightTaken) / half;
  EXPECT_NEAR(d.grey, expected, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, DarkerHalf,
    ::testing::Values(GreyCase{"DarkPartHoldsTheHalf", 20}, GreyCase{"DarkPartIsLess", 10}),
    [](const ::testing::TestParamInfo<GreyCase>& info) { return info.param.name; });

TEST(LightOptions, OutOfRangeIsRefusedNamingTheField) {
  const auto refused = [](const LightOptions& options, const char* field) {
    try {
      options.check();
      ADD_FAILURE() << field << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(field), std::string::npos) << e.what();
    }
  };
  LightOptions o;
  o.sampleStep = 0;
  refused(o, "sampleStep");
  o = {};
  o.inlierBand = 0.0;
  refused(o, "inlierBand");
  o = {};
  o.minChange = 256.0;
  refused(o, "minChange");
  o = {};
  o.maxForeground = 0.0;
  refused(o, "maxForeground");
  EXPECT_NO_THROW(LightOptions{}.check());
}

}  // namespace
}  // namespace trailscope
