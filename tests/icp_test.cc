#include "track/icp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "track/track.h"

namespace trailscope {
namespace {

using Search = double (*)(const PointList&, const PointList&, std::vector<int>&);

// Every expectation on matches must hold for the fast search and for the reference.
class Correspondences : public testing::TestWithParam<Search> {
 protected:
  double run(const PointList& blob, const PointList& templatePoints, std::vector<int>& match) {
    return GetParam()(blob, templatePoints, match);
  }
};

TEST_P(Correspondences, EqualDistancesGoToTheEarlierBlobPoint) {
  std::vector<int> match;
  // (3, 4), (4, 3), (-5, 0) and (0, 5) all lie at squared distance 25 from the origin.
  const double total = run({{3, 4}, {4, 3}, {-5, 0}, {0, 5}}, {{0, 0}}, match);
  EXPECT_EQ(match, std::vector<int>{0});
  EXPECT_EQ(total, 25.0);

  // A strictly nearer point later in the list still wins; of the tied ones the earliest.
  const double second = run({{10, 0}, {0, 2}, {2, 0}, {-2, 0}}, {{0, 0}, {9, 1}}, match);
  EXPECT_EQ(match, (std::vector<int>{1, 0}));
  EXPECT_EQ(second, 4.0 + 2.0);
}

TEST_P(Correspondences, NothingBelowSquaredDistanceMillionGivesMinusOne) {
  std::vector<int> match = {7, 7, 7, 7, 7};  // stale content is replaced
  const PointList templatePoints = {{0, 0}, {0, 0}, {0, 0}};
  EXPECT_EQ(run({{1000, 0}}, templatePoints, match), 3 * 1000000.0);
  EXPECT_EQ(match, (std::vector<int>{-1, -1, -1}));

  // 600² + 800² is exactly 1000².
  EXPECT_EQ(run({{600, 800}}, {{0, 0}}, match), 1000000.0);
  EXPECT_EQ(match, std::vector<int>{-1});

  EXPECT_EQ(run({{999, 0}}, {{0, 0}}, match), 998001.0);
  EXPECT_EQ(match, std::vector<int>{0});

  // One matched point and one far point: the far one still adds a million.
  EXPECT_EQ(run({{3, 4}}, {{0, 0}, {2000, 0}}, match), 25.0 + 1000000.0);
  EXPECT_EQ(match, (std::vector<int>{0, -1}));

  EXPECT_EQ(run({}, {{0, 0}, {5, 5}}, match), 2 * 1000000.0);
  EXPECT_EQ(match, (std::vector<int>{-1, -1}));

  EXPECT_EQ(run({{1, 1}}, {}, match), 0.0);
  EXPECT_TRUE(match.empty());
}

INSTANTIATE_TEST_SUITE_P(Searches, Correspondences,
                         testing::Values(static_cast<Search>(&findCorrespondences),
                                         static_cast<Search>(&findCorrespondencesExhaustive)),
                         [](const testing::TestParamInfo<Search>& info) {
                           return info.index == 0 ? "Fast" : "Exhaustive";
                         });

// The fit's own call into OpenCV's Jacobi routine must give exactly the bits of cv::SVD::compute,
// which the published results were made with: random matrices, rank-deficient and sign cases.
TEST(Svd2, SameBitsAsOpenCvSvd) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> entry(-5000, 5000);
  std::vector<std::array<double, 4>> cases = {{1, 0, 0, 1},  {0, 1, 1, 0},      {2, 4, 1, 2},
                                              {-3, 0, 0, 7}, {1e-300, 0, 0, 1}, {5, 5, 5, 5}};
  for (int i = 0; i < 2000; ++i) {
    cases.push_back(
        {entry(random) / 7.0, entry(random) / 3.0, entry(random) * 1.5, entry(random) / 11.0});
  }
  for (const auto& c : cases) {
    const double h[2][2] = {{c[0], c[1]}, {c[2], c[3]}};
    const Svd2 ours = svd2(h);
    cv::Mat w, u, vt;
    cv::SVD::compute(cv::Mat(cv::Matx22d(c[0], c[1], c[2], c[3])), w, u, vt);
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(ours.w[r], w.at<double>(r)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(ours.u[r][k], u.at<double>(r, k));
        EXPECT_EQ(ours.v[r][k], vt.at<double>(k, r));
      }
    }
  }
}

TEST(SquaredDistance, SquaresInSinglePrecision) {
  EXPECT_EQ(squaredDistance({3, 4}, {0, 0}), 25.0);
  EXPECT_EQ(squaredDistance({-7, 2}, {5, -3}), 169.0);
  // 4097² = 16785409 is not a float; the nearest float is 16785408.
  EXPECT_EQ(squaredDistance({4097, 0}, {0, 0}), 16785408.0);
  EXPECT_EQ(squaredDistance({0, -4097}, {0, 0}), 16785408.0);
}

struct RandomCase {
  int templateCount;
  int blobCount;
  int spread;  // coordinates in -spread ... spread
  unsigned seed;
  int gridOffset = 0;    // added to both coordinates of every blob point on the grid of 4
  bool offGrid = false;  // blob points anywhere, not on a grid
};

class FastSearchAgrees : public testing::TestWithParam<RandomCase> {};

TEST_P(FastSearchAgrees, SameMatchesAndTotalAsExhaustive) {
  const RandomCase& param = GetParam();
  std::mt19937 random(param.seed);
  std::uniform_int_distribution<int> coordinate(-param.spread, param.spread);
  std::uniform_int_distribution<int> grid(-param.spread / 4, param.spread / 4);
  std::uniform_int_distribution<int> percent(0, 99);
  NearestPointIndex reused;
  for (int trial = 0; trial < 20; ++trial) {
    // Blob points on the grid of 4 like real blobs (or, for the row scan alone, anywhere), with
    // repeats; template points anywhere, so many of them sit halfway between grid points and
    // meet ties.
    PointList blob;
    for (int i = 0; i < param.blobCount; ++i) {
      if (!blob.empty() && percent(random) < 15) {
        blob.push_back(blob[std::uniform_int_distribution<size_t>(0, blob.size() - 1)(random)]);
      } else if (param.offGrid) {
        blob.push_back({coordinate(random), coordinate(random)});
      } else {
        blob.push_back({4 * grid(random) + param.gridOffset, 4 * grid(random) + param.gridOffset});
      }
    }
    PointList templatePoints;
    for (int i = 0; i < param.templateCount; ++i) {
      if (percent(random) < 10) {
        templatePoints.push_back({coordinate(random) + 1500, coordinate(random)});  // far away
      } else if (percent(random) < 30) {
        templatePoints.push_back({4 * grid(random) + 2 + param.gridOffset,
                                  4 * grid(random) + 2 + param.gridOffset});  // exact ties
      } else {
        templatePoints.push_back({coordinate(random), coordinate(random)});
      }
    }
    std::vector<int> fast, reference;
    const double fastTotal = findCorrespondences(blob, templatePoints, fast);
    const double referenceTotal = findCorrespondencesExhaustive(blob, templatePoints, reference);
    ASSERT_EQ(fast, reference) << "trial " << trial;
    ASSERT_EQ(fastTotal, referenceTotal) << "trial " << trial;
    // One index asked again, as a fit's iterations ask it: the template moved by a pixel and
    // back, so that most answers are remembered ones. The index is the trials' one, reset to
    // each blob as one thread's fits reset it: nothing the blobs before left may answer.
    NearestPointIndex& index = reused;
    index.reset(blob);
    for (const int shift : {0, 1, 0, 1}) {
      PointList moved = templatePoints;
      for (Point& p : moved) p.x += shift;
      const double again = findCorrespondences(index, moved, fast);
      const double exhaustive = findCorrespondencesExhaustive(blob, moved, reference);
      ASSERT_EQ(fast, reference) << "trial " << trial << ", shift " << shift;
      ASSERT_EQ(again, exhaustive) << "trial " << trial << ", shift " << shift;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FastSearchAgrees,
                         testing::Values(RandomCase{1, 1, 40, 1}, RandomCase{6, 3, 20, 2},
                                         RandomCase{30, 200, 60, 3}, RandomCase{60, 400, 12, 4},
                                         RandomCase{120, 1500, 200, 5}, RandomCase{0, 10, 40, 6},
                                         RandomCase{10, 0, 40, 7}, RandomCase{60, 400, 60, 8, 1},
                                         RandomCase{60, 300, 40, 9, -2},
                                         RandomCase{60, 300, 40, 10, 0, true}));

// nearest() finds only points strictly below the bound it is given, on the grid of 4 and off it.
TEST(NearestPointIndex, AnswersOnlyBelowTheGivenBound) {
  struct Case {
    PointList points;
    Point query;
    double bound;
    int index;        // -1: none below the bound
    double distance;  // the bound after the call
  };
  const Case cases[] = {
      {{{0, 0}, {4, 0}}, {1, 0}, 1.0, -1, 1.0},      {{{0, 0}, {4, 0}}, {1, 0}, 1.5, 0, 1.0},
      {{{0, 0}, {4, 0}}, {2, 0}, 4.0, -1, 4.0},      {{{4, 0}, {0, 0}}, {2, 0}, 4.5, 0, 4.0},
      {{{0, 0}, {4, 0}}, {3, 0}, 1000000.0, 1, 1.0}, {{{0, 0}, {3, 0}}, {1, 0}, 1.0, -1, 1.0},
      {{{0, 0}, {3, 0}}, {2, 0}, 1.5, 1, 1.0},
  };
  for (const Case& c : cases) {
    const NearestPointIndex index(c.points);
    double best = c.bound;
    EXPECT_EQ(index.nearest(c.query, best), c.index) << c.query.x << " below " << c.bound;
    EXPECT_EQ(best, c.distance) << c.query.x << " below " << c.bound;
  }
}

std::vector<int> inOrder(size_t count) {
  std::vector<int> match(count);
  for (size_t i = 0; i < count; ++i) match[i] = static_cast<int>(i);
  return match;
}

void expectPoseNear(const PoseMatrix& actual, const PoseMatrix& expected) {
  EXPECT_NEAR(actual.c, expected.c, 1e-9);
  EXPECT_NEAR(actual.s, expected.s, 1e-9);
  EXPECT_NEAR(actual.tx, expected.tx, 1e-9);
  EXPECT_NEAR(actual.ty, expected.ty, 1e-9);
}

struct FitCase {
  const char* name;
  PointList templatePoints;
  PointList blob;
  PoseMatrix expected;
};

class WeightedFit : public testing::TestWithParam<FitCase> {};

// Three pairs at squared distances 0, 4 and 8, hence weights 1, 0.5 and 0. The weighted sums are
// truncated toward zero after every pair, then the centroids once more.
TEST_P(WeightedFit, TruncatingSumsGiveTheCentroids) {
  const FitCase& param = GetParam();
  const PoseMatrix increment =
      fitRigidTransform(param.blob, param.templatePoints, inOrder(param.templatePoints.size()));
  expectPoseNear(increment, param.expected);
}

const double kRoot5 = std::sqrt(5.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, WeightedFit,
    testing::Values(
        // Template x sum 10, 15.5 -> 15, 15: cTx = 15 / 1.5 = 10 (the exact mean is 10.33). Blob
        // centroid (10, 0); H = [[0.5, 1], [0, 0]] turns (1, 0) toward (1, 2).
        FitCase{"templateXs10To12",
                {{10, 0}, {11, 0}, {12, 0}},
                {{10, 0}, {11, 2}, {14, 2}},
                {1 / kRoot5, 2 / kRoot5, 10 - 10 / kRoot5, -20 / kRoot5}},
        // Blob x sum 10, 16.5 -> 16, 16: cBx = 10 (untruncated: 11, a shift of 1).
        FitCase{"blobSumTruncates",
                {{10, 0}, {11, 0}, {12, 0}},
                {{10, 0}, {13, 0}, {14, 2}},
                PoseMatrix::identity()},
        // Template x sum 10, 16.5 -> 16, 16: cTx = 10 (untruncated: 11, a shift of -1).
        FitCase{"templateSumTruncates",
                {{10, 0}, {13, 0}, {12, 0}},
                {{10, 0}, {11, 0}, {14, 2}},
                PoseMatrix::identity()},
        // Toward zero, not down: -16.5 -> -16 and -15.5 -> -15, both centroids -10.
        FitCase{"negativeSumsTruncateTowardZero",
                {{-10, 0}, {-13, 0}, {-12, 0}},
                {{-10, 0}, {-11, 0}, {-14, 2}},
                PoseMatrix::identity()}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(FitRigidTransform, FarthestPairsAndUnmatchedPointsDoNotCount) {
  const PointList templatePoints = {{10, 0}, {11, 0}, {12, 0}};
  const PoseMatrix reference =
      fitRigidTransform({{10, 0}, {11, 2}, {14, 2}}, templatePoints, inOrder(3));

  // The farthest pair weighs 0: where it lies at that distance changes nothing.
  for (const Point farthest : {Point{10, 2}, Point{14, -2}, Point{10, -2}}) {
    EXPECT_EQ(fitRigidTransform({{10, 0}, {11, 2}, farthest}, templatePoints, inOrder(3)),
              reference)
        << farthest.x << "," << farthest.y;
  }

  // A second pair at the largest distance weighs 0 as well.
  const PointList withSecondFarthest = {{10, 0}, {11, 0}, {12, 0}, {-30, 5}};
  EXPECT_EQ(
      fitRigidTransform({{10, 0}, {11, 2}, {14, 2}, {-32, 3}}, withSecondFarthest, inOrder(4)),
      reference);

  // A template point without a match takes no part, even one that is far away.
  const PointList withUnmatched = {{10, 0}, {500, 500}, {11, 0}, {12, 0}};
  EXPECT_EQ(fitRigidTransform({{10, 0}, {11, 2}, {14, 2}}, withUnmatched, {0, -1, 1, 2}),
            reference);
}

struct DegenerateCase {
  const char* name;
  PointList templatePoints;
  PointList blob;
  std::vector<int> match;
};

class DegenerateFit : public testing::TestWithParam<DegenerateCase> {};

TEST_P(DegenerateFit, GivesTheIdentity) {
  const DegenerateCase& param = GetParam();
  EXPECT_EQ(fitRigidTransform(param.blob, param.templatePoints, param.match),
            PoseMatrix::identity());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateFit,
    testing::Values(
        DegenerateCase{
            "allOnTheirBlobPoints", {{0, 0}, {4, 0}, {0, 8}}, {{0, 0}, {4, 0}, {0, 8}}, {0, 1, 2}},
        DegenerateCase{
            "allAtOneDistance", {{0, 0}, {4, 0}, {0, 8}}, {{1, 1}, {5, 1}, {1, 9}}, {0, 1, 2}},
        DegenerateCase{"singlePair", {{0, 0}}, {{3, 4}}, {0}},
        DegenerateCase{"noPairs", {{0, 0}, {4, 4}}, {{2000, 0}}, {-1, -1}},
        DegenerateCase{"emptyTemplate", {}, {{1, 1}}, {}}),
    [](const testing::TestParamInfo<DegenerateCase>& info) {
      return std::string(info.param.name);
    });

TEST(FitRigidTransform, MirroredPairsGiveTheBestProperRotation) {
  // The blob is the template mirrored in the line x = 0. Weights 1, 0.9375, 0.75 and 0; both
  // centroids (0, 100); H = [[-3.9375, -4.5], [4.5, 108]] has a negative determinant. The best
  // proper rotation maximises 104.0625 c - 9 s.
  const PointList templatePoints = {{0, 100}, {1, 108}, {2, 92}, {4, 104}};
  const PointList blob = {{0, 100}, {-1, 108}, {-2, 92}, {-4, 104}};
  const PoseMatrix increment = fitRigidTransform(blob, templatePoints, inOrder(4));

  const double norm = std::hypot(104.0625, 9.0);
  const double c = 104.0625 / norm;
  const double s = -9.0 / norm;
  EXPECT_NEAR(increment.c * increment.c + increment.s * increment.s, 1.0, 1e-12);
  // The rotation turns about the centroid (0, 100), which stays in place.
  expectPoseNear(increment, {c, s, 100.0 * s, 100.0 - 100.0 * c});
}

// An asymmetric L of points 4 pixels apart, pointing along +x.
PointList lTemplate() {
  PointList points;
  for (int x = -40; x <= 40; x += 4) points.push_back({x, 0});
  for (int y = 4; y <= 24; y += 4) points.push_back({-40, y});
  return points;
}

PointList placed(const PointList& points, double degrees, double x, double y) {
  const double radians = degrees * std::numbers::pi / 180.0;
  PointList result;
  for (const Point& p : points) {
    result.push_back(
        {static_cast<int>(std::lround(std::cos(radians) * p.x - std::sin(radians) * p.y + x)),
         static_cast<int>(std::lround(std::sin(radians) * p.x + std::cos(radians) * p.y + y))});
  }
  return result;
}

struct RecoveryCase {
  const char* name;
  bool newborn;    // first update from the birth position, else from a pose at `from`
  double from;     // heading of the previous pose, degrees
  double heading;  // heading of the blob, degrees
};

class Recovery : public testing::TestWithParam<RecoveryCase> {};

// The previous pose (or the birth position) is (200, 120); the blob is the template turned to
// `heading` about its origin, which lies at (204, 116). The shift is a whole step of the 4-pixel
// grid: other shifts alias onto a neighbouring point. The fit is approximate by nature.
TEST_P(Recovery, UpdateFindsTurnAndShiftOfTheTemplate) {
  const RecoveryCase& param = GetParam();
  const PointList model = lTemplate();
  Track track(10, 200, 120, 0);
  if (!param.newborn) {
    const double radians = param.from * std::numbers::pi / 180.0;
    track.appendPose({std::cos(radians), std::sin(radians), 200.0, 120.0});
  }
  track.update(placed(model, param.heading, 204.0, 116.0), model);
  ASSERT_EQ(track.poseCount(), param.newborn ? 1 : 2);
  const PoseMatrix& pose = track.latestPose();
  EXPECT_NEAR(pose.headingDegrees(), param.heading, 2.5);
  EXPECT_LT(std::hypot(pose.tx - 204.0, pose.ty - 116.0), 5.0) << pose.tx << ", " << pose.ty;
}

INSTANTIATE_TEST_SUITE_P(Turns, Recovery,
                         testing::Values(RecoveryCase{"bornTurnedMinus12", true, 0.0, -12.0},
                                         RecoveryCase{"bornTurned10", true, 0.0, 10.0},
                                         RecoveryCase{"bornTurned15", true, 0.0, 15.0},
                                         RecoveryCase{"from30By10", false, 30.0, 40.0},
                                         RecoveryCase{"fromMinus45By10", false, -45.0, -35.0},
                                         RecoveryCase{"from90ByMinus12", false, 90.0, 78.0},
                                         RecoveryCase{"from150By10", false, 150.0, 160.0}),
                         [](const testing::TestParamInfo<RecoveryCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TrackUpdate, EmptyBlobOrTemplateAppendsTheStartingPose) {
  const PointList model = lTemplate();
  Track track(5, 40, 60, 1);
  track.update({}, model);
  ASSERT_EQ(track.poseCount(), 1);
  EXPECT_EQ(track.lastFrame(), 5);
  EXPECT_EQ(track.latestPose(), PoseMatrix::translation(40.0, 60.0));

  const PoseMatrix turned{0.6, 0.8, 41.5, 63.25};
  track.appendPose(turned);
  track.update({{40, 60}, {44, 60}}, {});
  ASSERT_EQ(track.poseCount(), 3);
  EXPECT_EQ(track.latestPose(), turned);
  track.update({}, {});
  EXPECT_EQ(track.latestPose(), turned);
}

TEST(FitPose, TemplateAlreadyOnTheBlobGivesTheIdentity) {
  const PointList model = lTemplate();
  const PoseMatrix start = PoseMatrix::translation(100.0, 60.0);
  PointList blob = model;
  transformPoints(blob, start);
  EXPECT_EQ(fitPose(blob, model, start).pose, PoseMatrix::identity());
}

struct StopCase {
  const char* name;
  FitCriteria criteria;
  int iterations;
};

class FitStops : public testing::TestWithParam<StopCase> {};

// A template already on its blob: the first iteration's error (0) follows the start value, every
// later one repeats it, so the fit stops after 1 + repeatsToStop iterations, or at the limit.
TEST_P(FitStops, AtTheRepeatCountOrTheIterationLimit) {
  const PointList model = lTemplate();
  const PoseMatrix start = PoseMatrix::translation(100.0, 60.0);
  PointList blob = model;
  transformPoints(blob, start);
  const FitResult fit = fitPose(blob, model, start, GetParam().criteria);
  EXPECT_EQ(fit.iterations, GetParam().iterations);
  EXPECT_EQ(fit.meanSquaredDistance, 0.0);
  EXPECT_EQ(fit.pose, PoseMatrix::identity());
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, FitStops,
    testing::Values(StopCase{"defaults", {}, 4}, StopCase{"oneRepeat", {40, 1}, 2},
                    StopCase{"oneIteration", {1, 3}, 1}, StopCase{"limitBeforeRepeats", {3, 3}, 3}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The result tells how far a fit got: from a start turned 15 degrees off, one iteration leaves
// the template further from the blob than the whole fit does, and the error is the mean over the
// template's points.
TEST(FitPose, ResultMeasuresTheRemainingDistance) {
  const PointList model = lTemplate();
  const PointList blob = placed(model, 15.0, 204.0, 116.0);
  const PoseMatrix start = PoseMatrix::translation(200.0, 120.0);
  const FitResult one = fitPose(blob, model, start, {1, 3});
  const FitResult full = fitPose(blob, model, start);
  EXPECT_EQ(one.iterations, 1);
  EXPECT_GT(full.iterations, 1);
  EXPECT_LE(full.iterations, kDefaultFitIterations);
  EXPECT_LT(full.meanSquaredDistance, one.meanSquaredDistance);

  // One iteration measures the start placement: the mean of the nearest squared distances.
  PointList atStart = model;
  transformPoints(atStart, start);
  std::vector<int> match;
  EXPECT_EQ(one.meanSquaredDistance, findCorrespondencesExhaustive(blob, atStart, match) /
                                         static_cast<double>(model.size()));
}

// The fit as a plain loop: exhaustive matches and a fresh rigid step in every iteration, nothing
// remembered or skipped. `revisits` counts the iterations whose points equal those of an
// iteration before the one just before, the repeats that the fit takes from its memory.
FitResult plainFit(const PointList& blob, const PointList& model, const PoseMatrix& start,
                   int& revisits) {
  FitResult result;
  if (blob.empty() || model.empty()) return result;
  PointList placedAtStart = model;
  transformPoints(placedAtStart, start);
  PointList working = placedAtStart;
  std::vector<PointList> visited;
  std::vector<int> match;
  double total = 1000000.0;
  int unchanged = 0;
  FitCriteria criteria;
  while (result.iterations < criteria.maxIterations) {
    ++result.iterations;
    const auto seen = std::find(visited.begin(), visited.end(), working);
    if (seen != visited.end() && seen + 1 != visited.end()) ++revisits;
    visited.push_back(working);
    const double previous = total;
    total = findCorrespondencesExhaustive(blob, working, match);
    result.pose = fitRigidTransform(blob, working, match) * result.pose;
    working = placedAtStart;
    transformPoints(working, result.pose);
    if (previous - total == 0.0 && ++unchanged >= criteria.repeatsToStop) break;
  }
  result.meanSquaredDistance = total / static_cast<double>(model.size());
  return result;
}

// Random bodies on the 4-pixel grid, as the blob search gives them, with a stray pixel or two,
// fitted from starts a few pixels and degrees off: the fit gives the plain loop's bits.
TEST(FitPose, SameBitsAsThePlainLoop) {
  std::mt19937 random(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  PointList model;
  for (int y = -8; y <= 8; y += 4) {
    for (int x = -24; x <= 24; x += 8) model.push_back({x + (y == 0 ? 4 : 0), y});
  }
  int fits = 0, revisits = 0, cycling = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const double heading = unit(random) * 2.0 * std::numbers::pi;
    const double cx = 200.0 + 40.0 * unit(random), cy = 160.0 + 40.0 * unit(random);
    const double length = 14.0 + 16.0 * unit(random), width = 5.0 + 8.0 * unit(random);
    PointList blob;
    for (int y = 100; y <= 260; y += 4) {
      for (int x = 140; x <= 300; x += 4) {
        const double along = std::cos(heading) * (x - cx) + std::sin(heading) * (y - cy);
        const double across = -std::sin(heading) * (x - cx) + std::cos(heading) * (y - cy);
        const double r = along * along / (length * length) + across * across / (width * width);
        if (r <= 1.0 || unit(random) < 0.002) blob.push_back({x, y});
      }
    }
    const double turn = heading + (unit(random) - 0.5) * 0.8;
    const PoseMatrix start{std::cos(turn), std::sin(turn), cx + 12.0 * (unit(random) - 0.5),
                           cy + 12.0 * (unit(random) - 0.5)};
    int trialRevisits = 0;
    const FitResult expected = plainFit(blob, model, start, trialRevisits);
    const FitResult fit = fitPose(blob, model, start);
    ASSERT_EQ(fit.pose, expected.pose) << "trial " << trial;
    ASSERT_EQ(fit.iterations, expected.iterations) << "trial " << trial;
    ASSERT_EQ(fit.meanSquaredDistance, expected.meanSquaredDistance) << "trial " << trial;
    ++fits;
    revisits += trialRevisits;
    if (trialRevisits > 0) ++cycling;
  }
  // The cases reach what the memory is for: fits that come back to points seen before.
  EXPECT_GT(cycling, fits / 2) << revisits << " revisits";
}

TEST(FitPose, EmptyBlobRunsNoIteration) {
  const FitResult fit = fitPose({}, lTemplate(), PoseMatrix::translation(1.0, 2.0));
  EXPECT_EQ(fit.iterations, 0);
  EXPECT_EQ(fit.pose, PoseMatrix::identity());
}

}  // namespace
}  // namespace trailscope
