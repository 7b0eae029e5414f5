/*
 * Pins down how a track numbers its poses and how a pose moves points. The tracks are built by
 * hand from a birth frame, a start position and an id, then grow through appendPose, so an
 * expected frame follows from the birth frame and the count of poses. The pose tests check the
 * heading, the rounding to whole pixels and the matrix product with exact comparisons, so even a
 * change in the last bit of a heading or product fails. The final test multiplies poses and moves
 * points with the result, which fixes the order of the factors.
 */
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "track/pose_matrix.h"

namespace trailscope {
namespace {

// Distinguishable poses: the x of the translation tells which one a query returned.
PoseMatrix marker(double x) { return PoseMatrix::translation(x, 240.0); }

// lastFrame() is the birth frame plus the count minus one, so without a pose it is 57 + 0 - 1 =
// 56, the frame before the birth. endFrame() stays 0 until close() is called, and asking for a
// pose throws instead of returning a default.
TEST(TrackAddressing, NewTrackHasNoPose) {
  const Track track(57, 400, 240, 3);
  EXPECT_EQ(track.poseCount(), 0);
  EXPECT_EQ(track.firstFrame(), 57);
  EXPECT_EQ(track.lastFrame(), 56);
  EXPECT_EQ(track.endFrame(), 0);
  EXPECT_EQ(track.id(), 3);
  EXPECT_EQ(track.startX(), 400);
  EXPECT_EQ(track.startY(), 240);
  EXPECT_THROW(track.latestPose(), std::out_of_range);
  EXPECT_THROW(track.pose(0), std::out_of_range);
}

TEST(TrackAddressing, OnePoseIsPoseZeroAndTheLatest) {
  Track track(57, 400, 240, 3);
  track.appendPose(marker(1.0));
  EXPECT_EQ(track.poseCount(), 1);
  EXPECT_EQ(track.lastFrame(), 57);
  EXPECT_EQ(track.pose(0).tx, 1.0);
  EXPECT_EQ(track.latestPose().tx, 1.0);
  // The reports put the pose fitted at birth under the birth frame.
  EXPECT_EQ(track.poseFrame(0), 57);
  EXPECT_THROW(track.pose(-1), std::out_of_range);
  EXPECT_THROW(track.pose(1), std::out_of_range);
}

// Five poses from frame 57 on end in 57 + 5 - 1 = 61, and close() records that value as
// endFrame(). Index 5 is one past the end and throws, as -1 does.
TEST(TrackAddressing, FivePosesAreIndexedInOrderAndCloseRecordsLastFrame) {
  Track track(57, 400, 240, 3);
  for (int k = 0; k < 5; ++k) track.appendPose(marker(10.0 + k));
  EXPECT_EQ(track.poseCount(), 5);
  EXPECT_EQ(track.lastFrame(), 61);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(track.pose(k).tx, 10.0 + k) << "pose " << k;
    EXPECT_EQ(track.poseFrame(k), 57 + k) << "pose " << k;
  }
  EXPECT_EQ(track.latestPose().tx, 14.0);
  EXPECT_THROW(track.pose(-1), std::out_of_range);
  EXPECT_THROW(track.pose(5), std::out_of_range);

  track.close();
  EXPECT_EQ(track.endFrame(), 61);
  // A closed track keeps answering queries.
  EXPECT_EQ(track.pose(0).tx, 10.0);
}

TEST(TrackAddressing, UnmatchedStepShiftsLaterPosesToLowerFrames) {
  // Born in 57, fitted in 57, 58 and 60 (no match in 59): poses count updates, not frames.
  Track track(57, 400, 240, 3);
  track.appendPose(marker(57.0));
  track.appendPose(marker(58.0));
  track.appendPose(marker(60.0));
  EXPECT_EQ(track.poseCount(), 3);
  // Derived from the count, 57 + 3 - 1 = 59, although the last fit was made in 60. The same holds
  // for poseFrame(2) below.
  EXPECT_EQ(track.lastFrame(), 59);
  EXPECT_EQ(track.pose(2).tx, 60.0);
  EXPECT_EQ(track.poseFrame(2), 59);
  EXPECT_EQ(track.pose(1).tx, 58.0);
  EXPECT_EQ(track.pose(0).tx, 57.0);
  EXPECT_THROW(track.pose(3), std::out_of_range);
}

TEST(TrackQueries, PositionIsTheTranslation) {
  Track track(0, 0, 0, 0);
  track.appendPose({0.6, 0.8, 400.0, 240.0});
  EXPECT_EQ(track.latestPose().tx, 400.0);
  EXPECT_EQ(track.latestPose().ty, 240.0);
  track.appendPose({1.0, 0.0, -12.75, 3.125});
  EXPECT_EQ(track.pose(1).tx, -12.75);
  EXPECT_EQ(track.pose(1).ty, 3.125);
}

struct HeadingCase {
  const char* name;
  double c;
  double s;
  double expected;
};

class PoseHeading : public testing::TestWithParam<HeadingCase> {};

// The angle passes through a float, so 90 degrees comes out as 90.0000025; a computation wholly in
// double would fail here. The lever's end is also rounded to a whole pixel, which is why 0.01 rad,
// 0.57296 degrees exactly, is expected as 0.57294.
TEST_P(PoseHeading, LeverOf100PixelsThroughSinglePrecision) {
  const HeadingCase& param = GetParam();
  const PoseMatrix pose{param.c, param.s, 400.0, 240.0};
  EXPECT_EQ(pose.headingDegrees(), param.expected);
}

// float(pi/2) × 180/pi shows in the last digits; a lever ending at (100, 1) gives
// float(atan2(1, 100)) × 180/pi.
INSTANTIATE_TEST_SUITE_P(
    Headings, PoseHeading,
    testing::Values(HeadingCase{"east", 1.0, 0.0, 0.0},
                    HeadingCase{"south", 0.0, 1.0, 90.00000250447816},
                    HeadingCase{"west", -1.0, 0.0, 180.00000500895632},
                    HeadingCase{"north", 0.0, -1.0, -90.00000250447816},
                    // 0.01 rad: the lever end lands at (499.995, 240.99998) + 0.5, i.e. (500, 241).
                    HeadingCase{"oneStepDown", std::cos(0.01), std::sin(0.01), 0.5729386791388836}),
    [](const testing::TestParamInfo<HeadingCase>& info) { return std::string(info.param.name); });

struct RoundingCase {
  const char* name;
  double translation;
  int expected;
};

class TransformRounding : public testing::TestWithParam<RoundingCase> {};

// Adding 0.5 and truncating toward zero: nearest with halves up from -0.5, one higher below it.
TEST_P(TransformRounding, AddsHalfAndTruncatesTowardZero) {
  const RoundingCase& param = GetParam();
  // The origin is unaffected by rotation, so the result shows the rounding of the translation
  // alone.
  PointList points = {{0, 0}};
  transformPoints(points, PoseMatrix::translation(param.translation, param.translation));
  EXPECT_EQ(points[0].x, param.expected);
  EXPECT_EQ(points[0].y, param.expected);
}

// Below -0.5 the rule differs from rounding down: -2.4 + 0.5 = -1.9 truncates to -1, where a floor
// would give -2.
INSTANTIATE_TEST_SUITE_P(
    Results, TransformRounding,
    testing::Values(RoundingCase{"minus0_5", -0.5, 0}, RoundingCase{"minus0_6", -0.6, 0},
                    RoundingCase{"minus1_0", -1.0, 0}, RoundingCase{"minus1_5", -1.5, -1},
                    RoundingCase{"minus2_0", -2.0, -1}, RoundingCase{"minus2_4", -2.4, -1},
                    RoundingCase{"minus2_6", -2.6, -2}, RoundingCase{"plus2_5", 2.5, 3},
                    RoundingCase{"plus2_4", 2.4, 2}, RoundingCase{"zero", 0.0, 0}),
    [](const testing::TestParamInfo<RoundingCase>& info) { return std::string(info.param.name); });

TEST(TransformPoints, NegativeTranslationMovesOriginOnePixelRight) {
  PointList points = {{0, 0}, {5, 0}};
  transformPoints(points, PoseMatrix::translation(-3.0, 7.0));
  EXPECT_EQ(points, (PointList{{-2, 7}, {2, 7}}));
}

TEST(TransformPoints, RotatesThenTranslates) {
  // c = 0, s = 1: (x, y) goes to (-y + tx, x + ty).
  PointList points = {{3, 5}, {-4, 2}};
  transformPoints(points, {0.0, 1.0, 10.0, 20.0});
  EXPECT_EQ(points, (PointList{{5, 23}, {8, 16}}));
}

TEST(TransformPoints, KeepsLengthAndOrder) {
  PointList points;
  for (int i = 0; i < 1000; ++i) points.push_back({i, 2 * i});
  transformPoints(points, PoseMatrix::translation(3.0, 4.0));
  ASSERT_EQ(points.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(points[i], (Point{i + 3, 2 * i + 4})) << "point " << i;
  }

  PointList empty;
  transformPoints(empty, PoseMatrix::translation(3.0, 4.0));
  EXPECT_TRUE(empty.empty());
}

TEST(TransformPoints, PlacesTheModelAtAPoseOfTheTrack) {
  Track track(10, 0, 0, 0);
  track.appendPose(PoseMatrix::translation(100.0, 50.0));
  track.appendPose({0.0, 1.0, 200.0, 80.0});
  PointList first = {{4, 0}, {0, 8}};
  // transformPoints changes its list in place, so the second copy of the model must be taken
  // before the first is moved.
  PointList latest = first;
  transformPoints(first, track.pose(0));
  transformPoints(latest, track.latestPose());
  EXPECT_EQ(first, (PointList{{104, 50}, {100, 58}}));
  EXPECT_EQ(latest, (PointList{{200, 84}, {192, 80}}));
}

// The product written as a plain 3x3 matrix product, inner index ascending.
PoseMatrix plainProduct(const PoseMatrix& a, const PoseMatrix& b) {
  const double left[3][3] = {{a.c, -a.s, a.tx}, {a.s, a.c, a.ty}, {0.0, 0.0, 1.0}};
  const double right[3][3] = {{b.c, -b.s, b.tx}, {b.s, b.c, b.ty}, {0.0, 0.0, 1.0}};
  double out[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      // Floating-point addition depends on its order, so the ascending inner index is part of the
      // expected value.
      for (int k = 0; k < 3; ++k) sum += left[r][k] * right[k][c];
      out[r][c] = sum;
    }
  }
  // A pose keeps four of the nine elements: c and s from the first column, tx and ty from the
  // last.
  return {out[0][0], out[1][0], out[0][2], out[1][2]};
}

TEST(PoseMatrixTest, ElementsFollowThePoseForm) {
  const PoseMatrix pose{0.6, 0.8, 12.5, -7.25};
  const double expected[3][3] = {{0.6, -0.8, 12.5}, {0.8, 0.6, -7.25}, {0.0, 0.0, 1.0}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pose.at(r, c), expected[r][c]) << r << "," << c;
  }
  EXPECT_EQ(PoseMatrix::identity(), (PoseMatrix{1.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(PoseMatrix::translation(3.0, -4.0), (PoseMatrix{1.0, 0.0, 3.0, -4.0}));
}

// The seed is fixed, so a failing trial can be repeated. Equality is exact: rearranging the sums
// inside the product may change a last bit and fail here, even if the result is as accurate.
TEST(PoseMatrixTest, ProductEqualsPlain3x3ProductExactly) {
  std::mt19937 random(20240607);
  std::uniform_real_distribution<double> angle(-3.2, 3.2);
  std::uniform_real_distribution<double> shift(-500.0, 500.0);
  for (int trial = 0; trial < 200; ++trial) {
    const double a1 = angle(random), a2 = angle(random);
    const PoseMatrix left{std::cos(a1), std::sin(a1), shift(random), shift(random)};
    const PoseMatrix right{std::cos(a2), std::sin(a2), shift(random), shift(random)};
    ASSERT_EQ(left * right, plainProduct(left, right)) << "trial " << trial;
  }
}

// Turning (1, 0) by 90 degrees gives (0, 1), and the shift then gives (10, 1). Shifting first
// gives (11, 0), which turns into (0, 11).
TEST(PoseMatrixTest, RightFactorActsFirst) {
  const PoseMatrix turn{0.0, 1.0, 0.0, 0.0};
  const PoseMatrix shift = PoseMatrix::translation(10.0, 0.0);
  PointList afterTurn = {{1, 0}};
  PointList afterShift = {{1, 0}};
  transformPoints(afterTurn, shift * turn);   // turn, then shift
  transformPoints(afterShift, turn * shift);  // shift, then turn
  EXPECT_EQ(afterTurn[0], (Point{10, 1}));
  EXPECT_EQ(afterShift[0], (Point{0, 11}));
}

}  // namespace
}  // namespace trailscope
