// The overlay: trails, template dots and id labels drawn over a copy of the picture.
#include "draw/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "track/track.h"

namespace trailscope {
namespace {

const cv::Size kPictureSize(820, 48);
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kWhite(255, 255, 255);
const cv::Vec3b kBlue(255, 0, 0);

class OverlayTest : public ::testing::Test {
 protected:
  static cv::Mat grayPicture() { return cv::Mat(kPictureSize, CV_8UC3, cv::Scalar(128, 128, 128)); }

  // A track born at frame 10 with one pose per position, heading along +x.
  static std::unique_ptr<Track> trackAt(const std::vector<cv::Point2d>& positions, int id = 7) {
    auto track = std::make_unique<Track>(10, 0, 0, id);
    for (const cv::Point2d& p : positions) track->appendPose(PoseMatrix{1.0, 0.0, p.x, p.y});
    return track;
  }

  // The overlay of the given tracks drawn on a gray picture in the classic style.
  cv::Mat render(std::vector<std::unique_ptr<Track>> tracks,
                 OverlayStyle style = OverlayStyle::kClassic) {
    cv::Mat picture = grayPicture();
    drawOverlay(picture, tracks, modelPoints_, style);
    return picture;
  }

  static std::vector<cv::Point> pixelsOf(const cv::Mat& image, const cv::Vec3b& colour) {
    std::vector<cv::Point> found;
    for (int y = 0; y < image.rows; ++y) {
      for (int x = 0; x < image.cols; ++x) {
        if (image.at<cv::Vec3b>(y, x) == colour) found.emplace_back(x, y);
      }
    }
    return found;
  }

  // Most cases look at trails and labels alone; the template case sets its own points.
  PointList modelPoints_;
};

TEST_F(OverlayTest, WithoutTracksThePictureIsUnchanged) {
  cv::Mat picture(kPictureSize, CV_8UC3);
  cv::randu(picture, 0, 256);
  const cv::Mat before = picture.clone();
  modelPoints_ = {{0, 0}, {4, 0}};

  drawOverlay(picture, TrackList(), modelPoints_);

  EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0);
}

TEST_F(OverlayTest, PictureOfAnotherTypeIsRefused) {
  cv::Mat gray(kPictureSize, CV_8UC1, cv::Scalar(0));
  TrackList tracks;
  tracks.push_back(trackAt({{100.0, 20.0}}));
  EXPECT_THROW(drawOverlay(gray, tracks, modelPoints_), std::invalid_argument);
}

struct TruncationCase {
  cv::Point2d pose;
  cv::Point drawnAt;
};

void PrintTo(const TruncationCase& c, std::ostream* os) {
  *os << "pose at (" << c.pose.x << ", " << c.pose.y << ") drawn at " << c.drawnAt;
}

class OverlayTruncationTest : public OverlayTest,
                              public ::testing::WithParamInterface<TruncationCase> {};

// A one-pose track: its trail (89 segments of zero length) and its id sit at the position
// truncated toward zero, not rounded.
TEST_P(OverlayTruncationTest, OnePoseTrackDrawsAtTheTruncatedPosition) {
  const TruncationCase& c = GetParam();
  const cv::Mat drawn = render([&] {
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.push_back(trackAt({c.pose}));
    return tracks;
  }());
  const cv::Mat atTruncated = render([&] {
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.push_back(trackAt({cv::Point2d(c.drawnAt)}));
    return tracks;
  }());
  const cv::Mat oneFurther = render([&] {
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.push_back(trackAt({cv::Point2d(c.drawnAt + cv::Point(1, 1))}));
    return tracks;
  }());
  EXPECT_EQ(cv::norm(drawn, atTruncated, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(drawn, oneFurther, cv::NORM_INF), 0.0);

  const std::vector<cv::Point> red = pixelsOf(drawn, kRed);
  ASSERT_FALSE(red.empty());
  for (const cv::Point& p : red) {
    EXPECT_LE(std::max(std::abs(p.x - c.drawnAt.x), std::abs(p.y - c.drawnAt.y)), 2)
        << "red at " << p;
  }
  // The label's origin is its bottom-left corner: the text lies right of and above it.
  const std::vector<cv::Point> blue = pixelsOf(drawn, kBlue);
  ASSERT_FALSE(blue.empty());
  const cv::Rect text = cv::boundingRect(blue);
  EXPECT_GE(text.x, c.drawnAt.x);
  EXPECT_LT(text.y, c.drawnAt.y);
  EXPECT_LE(text.y + text.height - 1, c.drawnAt.y + 1);
}

INSTANTIATE_TEST_SUITE_P(Positions, OverlayTruncationTest,
                         ::testing::Values(TruncationCase{{10.9, 20.99}, {10, 20}},
                                           TruncationCase{{-0.5, 30.5}, {0, 30}},
                                           TruncationCase{{400.999, 25.0}, {400, 25}}),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) {
                           return "DrawnAt" + std::to_string(info.param.drawnAt.x) + "x" +
                                  std::to_string(info.param.drawnAt.y);
                         });

// Template dots come from transformPoints, which rounds, while trail and label truncate.
TEST_F(OverlayTest, TemplateDotsSitAtThePlacedModelPoints) {
  modelPoints_ = {{-20, 0}};
  const cv::Mat drawn = render([] {
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.push_back(trackAt({{30.6, 20.6}}));
    return tracks;
  }());
  // -20 + 30.6 = 10.6 and 20.6 round to (11, 21); truncated they would be (10, 20).
  const std::vector<cv::Point> white = pixelsOf(drawn, kWhite);
  ASSERT_FALSE(white.empty());
  const cv::Rect dot = cv::boundingRect(white);
  EXPECT_EQ(dot.x + dot.width / 2, 11);
  EXPECT_EQ(dot.y + dot.height / 2, 21);
  EXPECT_LE(dot.width, 3);
  EXPECT_LE(dot.height, 3);
}

class OverlayTrailTest : public OverlayTest, public ::testing::WithParamInterface<int> {};

// A track of n poses, 4 pixels apart along a row, draws only its newest min(n, 90) positions.
TEST_P(OverlayTrailTest, TrailJoinsTheNewestNinetyPositions) {
  const int n = GetParam();
  const auto xOf = [](int pose) { return 4 + 4 * pose; };
  const int row = 30;
  std::vector<cv::Point2d> positions;
  for (int i = 0; i < n; ++i) positions.emplace_back(xOf(i), row);
  const cv::Mat drawn = render([&] {
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.push_back(trackAt(positions));
    return tracks;
  }());

  const int oldestDrawn = std::max(0, n - 90);
  const std::vector<cv::Point> red = pixelsOf(drawn, kRed);
  ASSERT_FALSE(red.empty());
  const cv::Rect trail = cv::boundingRect(red);
  // Segments of thickness 2 reach at most 2 pixels past their ends; an older pose, 4 pixels
  // further left, would push the trail further.
  EXPECT_GE(trail.x, xOf(oldestDrawn) - 2);
  EXPECT_LE(trail.x, xOf(oldestDrawn));
  EXPECT_LE(trail.x + trail.width - 1, xOf(n - 1) + 2);
  EXPECT_LE(trail.height, 5);
  // Every gap between drawn positions is joined.
  for (int i = oldestDrawn; i + 1 < n; ++i) {
    EXPECT_EQ(drawn.at<cv::Vec3b>(row, xOf(i) + 2), kRed) << "between poses " << i << ", " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(PoseCounts, OverlayTrailTest, ::testing::Values(1, 40, 90, 91, 200));

// The per-track style draws the same pixels as the classic one, each track in its own colour.
TEST_F(OverlayTest, TrackColourStyleDrawsTheClassicShapesInEachTracksColour) {
  modelPoints_ = {{-8, 0}, {0, 0}, {8, 0}};
  const auto twoTracks = [] {
    std::vector<std::unique_ptr<Track>> tracks;
    tracks.push_back(trackAt({{40.0, 30.0}, {60.0, 30.0}}, 0));
    tracks.push_back(trackAt({{400.0, 30.0}, {420.0, 30.0}}, 1));
    return tracks;
  };
  const cv::Mat classic = render(twoTracks());
  const cv::Mat coloured = render(twoTracks(), OverlayStyle::kTrackColour);

  const cv::Mat background = grayPicture();
  cv::Mat classicDrawn, colouredDrawn;
  cv::inRange(classic - background + (background - classic), cv::Scalar::all(1),
              cv::Scalar::all(255), classicDrawn);
  cv::inRange(coloured - background + (background - coloured), cv::Scalar::all(1),
              cv::Scalar::all(255), colouredDrawn);
  EXPECT_EQ(cv::countNonZero(classicDrawn != colouredDrawn), 0);

  for (int id : {0, 1}) {
    const cv::Scalar c = trackColour(id);
    const cv::Vec3b colour(static_cast<uchar>(c[0]), static_cast<uchar>(c[1]),
                           static_cast<uchar>(c[2]));
    const std::vector<cv::Point> own = pixelsOf(coloured, colour);
    ASSERT_FALSE(own.empty()) << "id " << id;
    // Each track's colour stays on its own half of the picture.
    for (const cv::Point& p : own) EXPECT_EQ(p.x < 230, id == 0) << "id " << id << " at " << p;
  }
  EXPECT_TRUE(pixelsOf(coloured, kRed).empty());
  EXPECT_TRUE(pixelsOf(coloured, kBlue).empty());
}

TEST(TrackColour, TenDistinctColoursInTurn) {
  for (int id = 0; id < 10; ++id) {
    for (int other = id + 1; other < 10; ++other) {
      EXPECT_NE(trackColour(id), trackColour(other)) << id << " and " << other;
    }
    EXPECT_EQ(trackColour(id), trackColour(id + 10));
  }
}

}  // namespace
}  // namespace trailscope
