// The overlay: trails, template dots and id labels drawn over a copy of the picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "track/track.h"
#include "tracking/tracker.h"

namespace trailscope {
namespace {

const cv::Size kPictureSize(820, 48);
const cv::Vec3b kRed(0, 0, 255);
const cv::Vec3b kWhite(255, 255, 255);
const cv::Vec3b kBlue(255, 0, 0);

// A tracker built from three small pictures in a temporary folder; the folder goes with it.
class OverlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "overlay_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = new std::filesystem::path(pattern);
    const cv::Mat gray(kPictureSize, CV_8UC3, cv::Scalar(128, 128, 128));
    ASSERT_TRUE(cv::imwrite((*folder_ / "bg.png").string(), gray));
    ASSERT_TRUE(cv::imwrite((*folder_ / "mask.png").string(), gray));
    ASSERT_TRUE(cv::imwrite((*folder_ / "modelsmall.png").string(),
                            cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 255, 255))));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete folder_;
  }

  void SetUp() override {
    tracker_ = std::make_unique<Tracker>(*folder_);
    // Most cases look at trails and labels alone; the template case sets its own points.
    tracker_->modelPoints.clear();
  }

  static cv::Mat grayPicture() { return cv::Mat(kPictureSize, CV_8UC3, cv::Scalar(128, 128, 128)); }

  // A track born at frame 10 with one pose per position, heading along +x.
  static std::unique_ptr<Track> trackAt(const std::vector<cv::Point2d>& positions, int id = 7) {
    auto track = std::make_unique<Track>(10, 0, 0, id);
    for (const cv::Point2d& p : positions) track->appendPose(PoseMatrix{1.0, 0.0, p.x, p.y});
    return track;
  }

  // The overlay of the given active tracks on a gray picture, which must stay unchanged.
  cv::Mat render(std::vector<std::unique_ptr<Track>> tracks) {
    tracker_->activeTracks = std::move(tracks);
    const cv::Mat picture = grayPicture();
    tracker_->renderOverlay(picture);
    EXPECT_EQ(cv::norm(picture, grayPicture(), cv::NORM_INF), 0.0);
    return tracker_->overlayImage.clone();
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

  static inline std::filesystem::path* folder_ = nullptr;
  std::unique_ptr<Tracker> tracker_;
};

TEST_F(OverlayTest, WithoutActiveTracksTheOverlayIsAnExactCopy) {
  cv::Mat picture(kPictureSize, CV_8UC3);
  cv::randu(picture, 0, 256);
  const cv::Mat before = picture.clone();
  // Finished tracks are never drawn.
  tracker_->finishedTracks.push_back(trackAt({{100.0, 20.0}, {104.0, 20.0}}));
  tracker_->modelPoints = {{0, 0}, {4, 0}};

  tracker_->renderOverlay(picture);

  EXPECT_EQ(cv::norm(tracker_->overlayImage, picture, cv::NORM_INF), 0.0);
  EXPECT_NE(tracker_->overlayImage.data, picture.data);
  EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0.0);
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

// Template dots come from placeModel, which rounds, while trail and label truncate.
TEST_F(OverlayTest, TemplateDotsSitAtThePlacedModelPoints) {
  tracker_->modelPoints = {{-20, 0}};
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

}  // namespace
}  // namespace trailscope
