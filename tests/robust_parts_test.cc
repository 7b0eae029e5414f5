// The small parts of the robust method: dividing touching animals, the head end, the moments.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tracking/robust/blob_split.h"
#include "tracking/robust/body_moments.h"
#include "tracking/robust/body_placement.h"
#include "tracking/robust/heading_keeper.h"

namespace trailscope {
namespace {

constexpr double kPi = std::numbers::pi;

// The pixels of a filled ellipse: centre, semi-axes, axis direction (radians).
std::vector<cv::Point> ellipsePixels(cv::Point2d centre, double a, double b, double axis) {
  std::vector<cv::Point> pixels;
  const double c = std::cos(axis), s = std::sin(axis);
  const int r = static_cast<int>(std::ceil(std::max(a, b)));
  for (int y = static_cast<int>(centre.y) - r - 1; y <= static_cast<int>(centre.y) + r + 1; ++y) {
    for (int x = static_cast<int>(centre.x) - r - 1; x <= static_cast<int>(centre.x) + r + 1; ++x) {
      const double dx = x - centre.x, dy = y - centre.y;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      if (u * u / (a * a) + v * v / (b * b) <= 1.0) pixels.emplace_back(x, y);
    }
  }
  return pixels;
}

// Union of pixel lists without repeats, in row order.
std::vector<cv::Point> unite(std::vector<cv::Point> a, const std::vector<cv::Point>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end(), [](cv::Point p, cv::Point q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

cv::Point2d centreOf(const std::vector<cv::Point>& pixels) { return bodyMoments(pixels).centre; }

// The part nearest to a point.
const std::vector<cv::Point>& partNear(const std::vector<std::vector<cv::Point>>& parts,
                                       cv::Point2d where) {
  size_t best = 0;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (cv::norm(centreOf(parts[i]) - where) < cv::norm(centreOf(parts[best]) - where)) best = i;
  }
  return parts[best];
}

struct TouchingCase {
  const char* name;
  cv::Point2d second;  // centre of the second ellipse; the first is at (60, 60), axis 0
  double axis;         // axis of the second
};

class TouchingEllipses : public ::testing::TestWithParam<TouchingCase> {};

TEST_P(TouchingEllipses, ErosionFindsOneCoreEach) {
  const cv::Point2d first(60.0, 60.0);
  const auto a = ellipsePixels(first, 18.0, 6.0, 0.0);
  const auto b = ellipsePixels(GetParam().second, 18.0, 6.0, GetParam().axis);
  const auto blob = unite(a, b);
  std::vector<std::vector<cv::Point>> parts;
  ASSERT_EQ(splitByErosion(blob, 2, 25, parts), 2);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].size() + parts[1].size(), blob.size());
  EXPECT_LT(cv::norm(centreOf(partNear(parts, first)) - first), 1.5);
  EXPECT_LT(cv::norm(centreOf(partNear(parts, GetParam().second)) - GetParam().second), 1.5);
}

TEST_P(TouchingEllipses, TheBodiesTakeTheirOwnPixels) {
  // Placed a few pixels off, as a prediction would be.
  const cv::Point2d first(60.0, 60.0);
  const auto blob = unite(ellipsePixels(first, 18.0, 6.0, 0.0),
                          ellipsePixels(GetParam().second, 18.0, 6.0, GetParam().axis));
  std::vector<BodyPlacement> bodies = {{first + cv::Point2d(3, -2), 0.1},
                                       {GetParam().second + cv::Point2d(-2, 3), GetParam().axis - 0.1}};
  std::vector<std::vector<cv::Point>> shares;
  splitAmongBodies(blob, 18.0, 6.0, 3, bodies, shares);
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_LT(cv::norm(centreOf(shares[0]) - first), 1.5);
  EXPECT_LT(cv::norm(centreOf(shares[1]) - GetParam().second), 1.5);
  EXPECT_LT(cv::norm(bodies[0].centre - first), 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchingEllipses,
    ::testing::Values(TouchingCase{"SideBySide", {60.0, 72.0}, 0.0},
                      TouchingCase{"EndToEnd", {95.0, 60.0}, 0.0},
                      TouchingCase{"HeadToFlank", {60.0 + 10.0, 60.0 + 22.0}, kPi / 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct OverlapCase {
  const char* name;
  cv::Point2d second;  // centre of the second ellipse; the first is at (60, 60), axis 0
  double axis;         // axis of the second
};

class OverlappingBodies : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlappingBodies, ArePlacedWhereTheyLieNotWhereTheirSharesEnd) {
  // Two bodies lying partly one over the other: each share of the blob lacks the part hidden
  // under the other body, so the shares' centres lie too far apart.
  const cv::Point2d first(60.0, 60.0), second = GetParam().second;
  const auto blob = unite(ellipsePixels(first, 18.0, 6.0, 0.0),
                          ellipsePixels(second, 18.0, 6.0, GetParam().axis));
  std::vector<BodyPlacement> bodies = {{first + cv::Point2d(1, -1), 0.0},
                                       {second + cv::Point2d(-1, 1), GetParam().axis}};
  std::vector<std::vector<cv::Point>> shares;
  splitAmongBodies(blob, 18.0, 6.0, 3, bodies, shares);
  const double truth = cv::norm(second - first);
  const double shared = cv::norm(bodies[1].centre - bodies[0].centre);
  placeInBlob(blob, bodies, 18.0, 6.0, 5);
  const double placed = cv::norm(bodies[1].centre - bodies[0].centre);
  EXPECT_GT(shared - truth, 1.5) << "the shares alone place them too far apart";
  EXPECT_LT(std::abs(placed - truth), 0.5 * (shared - truth));
  EXPECT_LT(cv::norm(bodies[0].centre - first), 2.0);
  EXPECT_LT(cv::norm(bodies[1].centre - second), 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlappingBodies,
    ::testing::Values(OverlapCase{"SideBySide", {60.0, 66.0}, 0.0},
                      OverlapCase{"HeadOverTail", {84.0, 62.0}, 0.0},
                      OverlapCase{"Crossing", {64.0, 62.0}, kPi / 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BodyPlacement, NoRoundsLeavesTheBodiesWhereTheyAre) {
  const auto blob = unite(ellipsePixels({60, 60}, 18.0, 6.0, 0.0),
                          ellipsePixels({60, 66}, 18.0, 6.0, 0.0));
  std::vector<BodyPlacement> bodies = {{{60.0, 58.0}, 0.0}, {{60.0, 68.0}, 0.0}};
  placeInBlob(blob, bodies, 18.0, 6.0, 0);
  EXPECT_EQ(bodies[0].centre, cv::Point2d(60.0, 58.0));
  EXPECT_EQ(bodies[1].centre, cv::Point2d(60.0, 68.0));
}

TEST(BlobSplit, OneBodyHasOneCoreAndIsLeftWhole) {
  std::vector<std::vector<cv::Point>> parts;
  EXPECT_EQ(splitByErosion(ellipsePixels({40, 40}, 18.0, 6.0, 0.5), 2, 25, parts), 1);
  EXPECT_TRUE(parts.empty());
}

TEST(BlobSplit, TheErodedCoreLeavesOutThinAppendages) {
  // A body with a one-pixel antenna 15 pixels long in front: the antenna pulls the mean forward,
  // the core's mean stays at the body's centre.
  auto pixels = ellipsePixels({40, 40}, 12.0, 5.0, 0.0);
  std::vector<cv::Point> antenna;
  for (int x = 53; x < 68; ++x) antenna.emplace_back(x, 40);
  pixels = unite(pixels, antenna);
  std::vector<cv::Point> core;
  erodedCore(pixels, 1, core);
  EXPECT_GT(centreOf(pixels).x, 40.4);
  EXPECT_NEAR(centreOf(core).x, 40.0, 0.1);
  EXPECT_NEAR(centreOf(core).y, 40.0, 0.1);
  EXPECT_LT(core.size(), pixels.size());
}

TEST(BlobSplit, AlongTheAxisInEqualParts) {
  const cv::Point2d left(40, 40), right(76, 40);
  const auto blob = unite(ellipsePixels(left, 18.0, 6.0, 0.0), ellipsePixels(right, 18.0, 6.0, 0.0));
  std::vector<std::vector<cv::Point>> parts;
  splitAlongAxis(blob, 2, parts);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_LE(std::abs(static_cast<long>(parts[0].size()) - static_cast<long>(parts[1].size())), 1);
  EXPECT_LT(cv::norm(centreOf(partNear(parts, left)) - left), 2.0);
  EXPECT_LT(cv::norm(centreOf(partNear(parts, right)) - right), 2.0);
}

TEST(BodyMoments, AxisAndTheHeavyEnd) {
  // A big ellipse (the gaster) behind a small one (the head) along 30 degrees: the head end is on
  // the side of positive skewness.
  const double axis = kPi / 6;
  const cv::Point2d dir(std::cos(axis), std::sin(axis));
  const auto body = unite(ellipsePixels(cv::Point2d(50, 50) - 6.0 * dir, 10.0, 6.0, axis),
                          ellipsePixels(cv::Point2d(50, 50) + 10.0 * dir, 5.0, 4.0, axis));
  const BodyMoments m = bodyMoments(body);
  EXPECT_NEAR(std::abs(wrapAngle(m.axis - axis)), 0.0, 0.03);
  EXPECT_GT(m.skew, 0.1);
  EXPECT_GT(m.spreadAlong, m.spreadAcross);
}

struct HeadingStep {
  double axis;          // degrees, either sense
  double skew;
  bool clean;
  cv::Point2d velocity;
  double expected;      // degrees
};

struct HeadingCase {
  const char* name;
  double startAxis, startSkew;
  std::vector<HeadingStep> steps;
};

class HeadingFromShapeAndMotion : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(HeadingFromShapeAndMotion, FollowsTheSteps) {
  HeadingKeeper keeper(0.7, 0.3, 0.1);
  keeper.start(GetParam().startAxis * kPi / 180, GetParam().startSkew);
  int i = 0;
  for (const HeadingStep& s : GetParam().steps) {
    const double h = keeper.update(s.axis * kPi / 180, s.skew, s.clean, s.velocity);
    EXPECT_NEAR(std::abs(wrapAngle(h - s.expected * kPi / 180)), 0.0, 1e-9) << "step " << i;
    ++i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadingFromShapeAndMotion,
    ::testing::Values(
        // A clean body's shape decides, whatever the previous heading.
        HeadingCase{"ShapeDecides", 0, 0.5, {{10, -0.4, true, {0, 0}, -170}, {12, 0.4, true, {0, 0}, 12}}},
        // Overlapping (not clean): the shape is ignored, the heading stays nearest the last.
        HeadingCase{"ContinuityWhenNotClean", 170, 0.5,
                    {{-5, 0.6, false, {0, 0}, 175}, {-12, -0.6, false, {0, 0}, 168}}},
        // Weak skew: continuity even on a clean body.
        HeadingCase{"WeakSkewKeepsTheSense", 90, 0.5, {{-88, 0.05, true, {0, 0}, 92}}},
        // Walking tail first along +x for two frames turns the heading round (vote -0.3, -0.51).
        HeadingCase{"MotionTurnsIt", 0, 0.5,
                    {{0, 0.0, false, {-2, 0}, 0}, {0, 0.0, false, {-2, 0}, 180}, {0, 0.0, false, {-2, 0}, 180}}},
        // Too slow to vote: it stays.
        HeadingCase{"StandingStillKeepsIt", 0, 0.5,
                    {{0, 0.0, false, {-0.5, 0}, 0}, {0, 0.0, false, {-0.5, 0}, 0}, {0, 0.0, false, {-0.5, 0}, 0}}},
        // One step backwards in forward walking does not flip it (hysteresis).
        HeadingCase{"OneStepBackIsNotEnough", 0, 0.5,
                    {{0, 0.0, false, {2, 0}, 0}, {0, 0.0, false, {2, 0}, 0}, {0, 0.0, false, {-2, 0}, 0},
                     {0, 0.0, false, {2, 0}, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trailscope
