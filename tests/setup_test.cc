// The pieces of trailscope-setup on small pictures made here: the background statistics, the
// even spread of samples, the template learned from drawn animals, the check picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "setup/background_model.h"
#include "setup/blob_survey.h"
#include "setup/check_picture.h"
#include "setup/frame_sampler.h"
#include "setup/template_learner.h"

namespace trailscope {
namespace {

const cv::Scalar kFloor(190, 200, 205);
const cv::Scalar kDark(30, 35, 40);
const cv::Scalar kLight(250, 250, 250);

// `count` frames of an even floor with one square that sits on the same spot in `covered` of
// them (the first ones) and a second square that moves through the rest of the picture.
std::vector<cv::Mat> restingSquare(int count, int covered, const cv::Scalar& floor,
                                   const cv::Scalar& animal) {
  std::vector<cv::Mat> frames;
  for (int k = 0; k < count; ++k) {
    cv::Mat frame(64, 96, CV_8UC3, floor);
    if (k < covered) cv::rectangle(frame, cv::Rect(8, 8, 12, 12), animal, cv::FILLED);
    cv::rectangle(frame, cv::Rect(30 + (k * 7) % 60, 40, 6, 6), animal, cv::FILLED);
    frames.push_back(frame);
  }
  return frames;
}

struct RestCase {
  BackgroundStatistic statistic;
  bool darkAnimal;
  int covered;  // of 40 frames
  bool vanishes;
};

class BackgroundOfARestingAnimal : public ::testing::TestWithParam<RestCase> {};

TEST_P(BackgroundOfARestingAnimal, VanishesWhenTheStatisticAllowsIt) {
  const RestCase& c = GetParam();
  const cv::Scalar floor = c.darkAnimal ? kFloor : cv::Scalar(40, 40, 40);
  const cv::Scalar animal = c.darkAnimal ? kDark : kLight;
  const cv::Mat background =
      estimateBackground(restingSquare(40, c.covered, floor, animal), c.statistic);
  const cv::Vec3b resting = background.at<cv::Vec3b>(14, 14);
  const cv::Vec3b expected(static_cast<uchar>(floor[0]), static_cast<uchar>(floor[1]),
                           static_cast<uchar>(floor[2]));
  EXPECT_EQ(resting == expected, c.vanishes) << resting;
  // The moving one vanishes with every statistic that suits the animals.
  const bool suited = c.statistic == BackgroundStatistic::kMedian ||
                      (c.statistic == BackgroundStatistic::kDarkAnimals) == c.darkAnimal;
  if (suited) {
    EXPECT_EQ(background.at<cv::Vec3b>(42, 50), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Statistics, BackgroundOfARestingAnimal,
    ::testing::Values(RestCase{BackgroundStatistic::kMedian, true, 15, true},
                      RestCase{BackgroundStatistic::kMedian, true, 25, false},
                      RestCase{BackgroundStatistic::kDarkAnimals, true, 37, true},
                      RestCase{BackgroundStatistic::kDarkAnimals, true, 40, false},
                      RestCase{BackgroundStatistic::kLightAnimals, false, 37, true},
                      RestCase{BackgroundStatistic::kLightAnimals, false, 40, false},
                      // The wrong statistic keeps the animal: a dark one is the low percentile.
                      RestCase{BackgroundStatistic::kLightAnimals, true, 5, false}));

TEST(Background, IsTheOrderStatisticOfEveryPixelAndChannel) {
  std::mt19937 random(5);
  for (int count : {3, 10, 41}) {
    std::vector<cv::Mat> frames;
    for (int k = 0; k < count; ++k) {
      cv::Mat frame(7, 13, CV_8UC3);
      cv::randu(frame, 0, 256);
      frames.push_back(frame);
    }
    for (BackgroundStatistic statistic :
         {BackgroundStatistic::kMedian, BackgroundStatistic::kDarkAnimals,
          BackgroundStatistic::kLightAnimals}) {
      const cv::Mat background = estimateBackground(frames, statistic);
      const int rank = static_cast<int>(std::lround(statisticRank(statistic) * (count - 1)));
      for (int i = 0; i < 7 * 13 * 3; ++i) {
        std::vector<uchar> column;
        for (const cv::Mat& frame : frames) column.push_back(frame.data[i]);
        std::sort(column.begin(), column.end());
        ASSERT_EQ(background.data[i], column[rank]) << "count " << count << " value " << i;
      }
    }
  }
}

TEST(EvenlySpread, TakesTheMiddleOfEqualStretchesOrEveryFrame) {
  EXPECT_EQ(evenlySpread(600, 4), (std::vector<long long>{75, 225, 375, 525}));
  EXPECT_EQ(evenlySpread(3, 5), (std::vector<long long>{0, 1, 2}));
  EXPECT_TRUE(evenlySpread(0, 5).empty());
  const auto many = evenlySpread(1000003, 100);
  EXPECT_EQ(many.size(), 100u);
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
  EXPECT_LT(many.back(), 1000003);
}

// An animal drawn as the demo draws one, coarsely: a big gaster behind, a small head ahead.
void drawAnimal(cv::Mat& frame, cv::Point2d centre, double heading) {
  const double c = std::cos(heading), s = std::sin(heading);
  auto at = [&](double t) { return cv::Point2d(centre.x + t * c, centre.y + t * s); };
  const double degrees = heading * 180.0 / std::numbers::pi;
  cv::ellipse(frame, cv::RotatedRect(at(-8.0), cv::Size2f(20, 11), static_cast<float>(degrees)),
              kDark, cv::FILLED);
  cv::ellipse(frame, cv::RotatedRect(at(3.0), cv::Size2f(10, 5), static_cast<float>(degrees)),
              kDark, cv::FILLED);
  cv::ellipse(frame, cv::RotatedRect(at(11.0), cv::Size2f(8, 7), static_cast<float>(degrees)),
              kDark, cv::FILLED);
}

TEST(TemplateLearner, AlignsAnimalsHeadForwardAlongX) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
  const cv::Mat background(240, 320, CV_8UC3, kFloor);
  std::vector<cv::Mat> frames;
  for (int k = 0; k < 6; ++k) {
    cv::Mat frame = background.clone();
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) drawAnimal(frame, {50.0 + 70 * i, 50.0 + 70 * j}, angle(random));
    }
    frames.push_back(frame);
  }
  const cv::Mat noMask;
  const BlobSurvey survey = surveyBlobs(frames, background, noMask, 30);
  EXPECT_EQ(survey.animalsPerSample, std::vector<int>(6, 12));
  const LearnedTemplate learned = learnTemplate(frames, background, noMask, 30, survey);
  ASSERT_EQ(learned.blobsUsed, 72);
  const cv::Mat& image = learned.image;
  ASSERT_EQ(image.type(), CV_8UC3);
  EXPECT_EQ(image.cols % 2, 1);
  EXPECT_EQ(image.rows % 2, 1);
  // 33 pixels long (tail -18 to head +15), 11 wide: about 8 by 3 at quarter size.
  const cv::Size extent = templateExtent(image);
  EXPECT_NEAR(extent.width, 8, 1);
  EXPECT_NEAR(extent.height, 3, 1);
  // The gaster, the wider end, lies behind the centre: more set pixels left of it than right.
  int left = 0, right = 0;
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      if (image.at<cv::Vec3b>(y, x)[0] == 0) continue;
      (x < image.cols / 2 ? left : right) += (x == image.cols / 2 ? 0 : 1);
    }
  }
  EXPECT_GT(left, right);
}

TEST(TemplateLearner, LearnsNothingFromBlobsCutByTheFrameEdge) {
  const cv::Mat background(120, 160, CV_8UC3, kFloor);
  cv::Mat frame = background.clone();
  drawAnimal(frame, {2.0, 60.0}, 0.0);
  drawAnimal(frame, {158.0, 30.0}, std::numbers::pi);
  const std::vector<cv::Mat> frames = {frame, frame, frame};
  const BlobSurvey survey = surveyBlobs(frames, background, cv::Mat(), 30);
  EXPECT_GT(survey.typicalArea, 0);
  EXPECT_EQ(learnTemplate(frames, background, cv::Mat(), 30, survey).blobsUsed, 0);
}

TEST(BlobSurvey, OutsideTheMaskIsNeverAnAnimal) {
  const cv::Mat background(120, 160, CV_8UC3, kFloor);
  cv::Mat frame = background.clone();
  drawAnimal(frame, {40.0, 60.0}, 0.3);
  drawAnimal(frame, {120.0, 60.0}, 1.3);
  cv::Mat mask(background.size(), CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(0, 0, 80, 120)).setTo(255);
  EXPECT_EQ(surveyBlobs({frame}, background, cv::Mat(), 30).animalsPerSample,
            std::vector<int>{2});
  EXPECT_EQ(surveyBlobs({frame}, background, mask, 30).animalsPerSample, std::vector<int>{1});
}

TEST(CheckPicture, HasFourPanelsOfTheFrameSizeScaledToFit) {
  const cv::Mat background(480, 720, CV_8UC3, kFloor);
  std::vector<cv::Mat> frames;
  for (int k = 0; k < 3; ++k) {
    cv::Mat frame = background.clone();
    drawAnimal(frame, {100.0 + 20 * k, 100.0}, 0.5 * k);
    drawAnimal(frame, {400.0, 300.0 - 20 * k}, 2.0 + k);
    frames.push_back(frame);
  }
  const BlobSurvey survey = surveyBlobs(frames, background, cv::Mat(), 30);
  const LearnedTemplate learned = learnTemplate(frames, background, cv::Mat(), 30, survey);
  CheckPictureInputs in;
  in.frame = frames[0];
  in.background = background;
  in.learned = &learned;
  in.survey = &survey;
  in.birthArea = 5;
  const cv::Mat picture = drawCheckPicture(in);
  ASSERT_EQ(picture.type(), CV_8UC3);
  EXPECT_EQ(picture.cols, 1280);
  EXPECT_EQ(picture.rows, std::lround(480 * 640 / 720.0) + 300);
  // The blobs are outlined in green on the frame panel, nowhere on the background panel.
  const cv::Mat framePanel = picture(cv::Rect(0, 30, 640, 400));
  const cv::Mat backgroundPanel = picture(cv::Rect(640, 30, 640, 400));
  cv::Mat green;
  cv::inRange(framePanel, cv::Scalar(0, 150, 0), cv::Scalar(120, 255, 120), green);
  EXPECT_GT(cv::countNonZero(green), 20);
  cv::inRange(backgroundPanel, cv::Scalar(0, 150, 0), cv::Scalar(120, 255, 120), green);
  EXPECT_EQ(cv::countNonZero(green), 0);
}

}  // namespace
}  // namespace trailscope
