// The small parts of the robust method: dividing touching animals, the head end, the moments.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <opencv2/imgproc.hpp>
#include <numbers>

#include "tracking/robust/blob_split.h"
#include "tracking/robust/body_moments.h"
#include "tracking/robust/body_placement.h"
#include "tracking/robust/detection.h"
#include "tracking/robust/heading_keeper.h"
#include "tracking/robust/robust_options.h"
#include "tracking/robust/round_half_away.h"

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

// A detection of the pixels, summarised as the finder summarises it.
Detection detectionOf(std::vector<cv::Point> pixels) {
  Detection d;
  d.pixels = std::move(pixels);
  d.summarise();
  return d;
}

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
  ASSERT_EQ(BlobEroder().splitByErosion(blob, 2, 25, parts), 2);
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
  BodySplitter().split(blob, 18.0, 6.0, 3, bodies, shares);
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

// Touching bodies painted into one blob at known places, of two sizes: where the tracker's
// shares end, and where the joint fit puts them.
struct PaintedBody {
  cv::Point2d centre;
  double axis;
  BodySize size;
};

struct PaintedGroup {
  const char* name;
  std::vector<PaintedBody> bodies;
};

constexpr BodySize kLarge{16.0, 5.5}, kSmall{12.0, 4.0};

class TouchingBodies : public ::testing::TestWithParam<PaintedGroup> {};

TEST_P(TouchingBodies, AreFittedJointlyWhereTheyWerePainted) {
  const std::vector<PaintedBody>& painted = GetParam().bodies;
  std::vector<cv::Point> pixels;
  std::vector<BodyPlacement> bodies;
  std::vector<BodySize> sizes;
  for (size_t i = 0; i < painted.size(); ++i) {
    const PaintedBody& p = painted[i];
    pixels = unite(pixels, ellipsePixels(p.centre, p.size.along, p.size.across, p.axis));
    // Started as a track would be: a little off, its axis turned a little.
    const double side = i % 2 == 0 ? 1.0 : -1.0;
    bodies.push_back({p.centre + cv::Point2d(1.5 * side, -1.0 * side), p.axis + 0.1 * side});
    sizes.push_back(p.size);
  }
  const Detection blob = detectionOf(pixels);
  // The tracker's shares: each ends where another body begins.
  std::vector<std::vector<cv::Point>> shares;
  BodySplitter().split(blob.pixels, 14.0, 5.0, 3, bodies, shares);
  double worstShare = 0.0;
  for (size_t i = 0; i < painted.size(); ++i) {
    worstShare = std::max(worstShare, cv::norm(bodies[i].centre - painted[i].centre));
  }
  EXPECT_GT(worstShare, 1.5) << "the shares alone are not pushed apart: no fault to show";

  // A few steps per frame, each frame from where the last one left the bodies, as the tracker
  // calls it while the animals stay in contact.
  BodyPlacer placer;
  for (int frame = 0; frame < 4; ++frame) placer.place(blob, bodies, sizes, PlacementSettings{});
  for (size_t i = 0; i < painted.size(); ++i) {
    EXPECT_TRUE(placer.fitted(i)) << "body " << i;
    EXPECT_LT(cv::norm(bodies[i].centre - painted[i].centre), 1.0)
        << "body " << i << " at " << bodies[i].centre << ", painted at " << painted[i].centre;
  }
  // Settled: another frame moves them by less than a step.
  std::vector<BodyPlacement> again = bodies;
  placer.place(blob, again, sizes, PlacementSettings{});
  for (size_t i = 0; i < painted.size(); ++i) {
    EXPECT_LE(cv::norm(again[i].centre - bodies[i].centre), 0.5) << "body " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchingBodies,
    ::testing::Values(
        PaintedGroup{"SideBySide", {{{60, 60}, 0.0, kLarge}, {{61, 64}, 0.0, kSmall}}},
        PaintedGroup{"HeadOverTail", {{{60, 60}, 0.0, kLarge}, {{78, 62}, 0.1, kSmall}}},
        PaintedGroup{"Crossing", {{{60, 60}, 0.0, kLarge}, {{64, 63}, kPi / 3, kLarge}}},
        PaintedGroup{"EndToEndSmall", {{{60, 60}, kPi / 2, kSmall}, {{61, 74}, kPi / 2, kSmall}}},
        PaintedGroup{"ThreeInARow",
                     {{{60, 60}, 0.0, kLarge}, {{80, 61}, 0.0, kSmall}, {{100, 60}, 0.1, kLarge}}},
        PaintedGroup{"ThreeCrossing",
                     {{{60, 60}, 0.0, kLarge}, {{66, 64}, kPi / 2, kSmall}, {{76, 62}, 0.3, kLarge}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BodyPlacement, BodiesApartOrNoRoundsStayWhereTheyAre) {
  // Two bodies that do not overlap: neither is fitted (the blob is not even read).
  const auto blob = detectionOf(unite(ellipsePixels({60, 60}, 16.0, 5.0, 0.0),
                                      ellipsePixels({60, 73}, 16.0, 5.0, 0.0)));
  const std::vector<BodySize> sizes(2, BodySize{16.0, 5.0});
  std::vector<BodyPlacement> bodies = {{{60.0, 59.0}, 0.0}, {{60.0, 74.0}, 0.0}};
  BodyPlacer placer;
  placer.place(blob, bodies, sizes, PlacementSettings{});
  EXPECT_FALSE(placer.fitted(0));
  EXPECT_EQ(bodies[0].centre, cv::Point2d(60.0, 59.0));
  EXPECT_EQ(bodies[1].centre, cv::Point2d(60.0, 74.0));
  // Overlapping, but no rounds asked for.
  bodies = {{{60.0, 58.0}, 0.0}, {{60.0, 64.0}, 0.0}};
  PlacementSettings none;
  none.rounds = 0;
  placer.place(blob, bodies, sizes, none);
  EXPECT_FALSE(placer.fitted(0));
  EXPECT_EQ(bodies[0].centre, cv::Point2d(60.0, 58.0));
}

TEST(BodyPlacement, FitsTheErodedBlobWithBodiesAPixelThinner) {
  // Two overlapping bodies with a long thin "leg" each on their outer sides, fitted to the blob
  // eroded once (no leg left) with ellipses a pixel smaller all round.
  std::vector<cv::Point> pixels = unite(ellipsePixels({60, 60}, 16.0, 5.5, 0.0),
                                        ellipsePixels({60, 67}, 16.0, 5.5, 0.0));
  for (int y = 40; y < 56; ++y) pixels.insert(pixels.end(), {{58, y}, {59, y}});
  for (int y = 72; y < 88; ++y) pixels.insert(pixels.end(), {{62, y}, {63, y}});
  const Detection blob = detectionOf(unite(pixels, {}));
  // Eroded once, a body is a pixel thinner all round.
  const std::vector<BodySize> sizes(2, BodySize{15.0, 4.5});
  std::vector<BodyPlacement> bodies = {{{61.0, 60.5}, 0.0}, {{59.0, 66.5}, 0.0}};
  PlacementSettings eroded;
  eroded.erosions = 1;
  BodyPlacer().place(blob, bodies, sizes, eroded);
  EXPECT_LT(cv::norm(bodies[0].centre - cv::Point2d(60, 60)), 0.75) << bodies[0].centre;
  EXPECT_LT(cv::norm(bodies[1].centre - cv::Point2d(60, 67)), 0.75) << bodies[1].centre;
}

struct BadRobustOption {
  const char* field;
  void (*spoil)(RobustOptions&);
};

class BadRobustOptions : public ::testing::TestWithParam<BadRobustOption> {};

TEST_P(BadRobustOptions, AreRefusedNamingTheField) {
  RobustOptions options;
  EXPECT_NO_THROW(options.check());
  GetParam().spoil(options);
  try {
    options.check();
    ADD_FAILURE() << GetParam().field << " was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().field), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BadRobustOptions,
    ::testing::Values(
        BadRobustOption{"placeRounds", [](RobustOptions& o) { o.placeRounds = 21; }},
        BadRobustOption{"placeRounds", [](RobustOptions& o) { o.placeRounds = -1; }},
        BadRobustOption{"placeOutsideCost", [](RobustOptions& o) { o.placeOutsideCost = 0.0; }},
        BadRobustOption{"placeOutsideCost", [](RobustOptions& o) { o.placeOutsideCost = 11.0; }},
        BadRobustOption{"placeOutsideCost", [](RobustOptions& o) { o.placeOutsideCost = NAN; }},
        BadRobustOption{"placeTurn", [](RobustOptions& o) { o.placeTurn = -0.1; }},
        BadRobustOption{"placeTurn", [](RobustOptions& o) { o.placeTurn = 1.5; }},
        BadRobustOption{"placeMinHidden", [](RobustOptions& o) { o.placeMinHidden = -1.0; }},
        BadRobustOption{"placeMaxShift", [](RobustOptions& o) { o.placeMaxShift = 0.0; }},
        BadRobustOption{"duplicateCover", [](RobustOptions& o) { o.duplicateCover = 0.0; }},
        BadRobustOption{"duplicateCover", [](RobustOptions& o) { o.duplicateCover = NAN; }},
        BadRobustOption{"crowdArea", [](RobustOptions& o) { o.crowdArea = 0.0; }},
        BadRobustOption{"crowdFrames", [](RobustOptions& o) { o.crowdFrames = -1; }}),
    [](const auto& info) {
      return std::string(info.param.field) + std::to_string(info.index);
    });

// After the last round each body lies at the centre and on the axis of its share, to the bit as
// bodyMoments gives them (the splitter sums the shares without making them in earlier rounds);
// a share under 8 pixels leaves its body where it was. Random groups, one to three rounds.
TEST(BodySplit, EachBodyEndsOnTheMomentsOfItsShare) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  BodySplitter splitter;
  std::vector<std::vector<cv::Point>> shares;
  int checked = 0;
  for (int group = 0; group < 200; ++group) {
    std::vector<cv::Point> pixels;
    std::vector<BodyPlacement> bodies;
    const int count = 2 + group % 3;
    for (int i = 0; i < count; ++i) {
      const cv::Point2d centre(60.0 + 30.0 * unit(random), 60.0 + 30.0 * unit(random));
      const double axis = kPi * (unit(random) - 0.5);
      pixels = unite(pixels, ellipsePixels(centre, 18.0, 6.0, axis));
      bodies.push_back({centre + cv::Point2d(4.0 * unit(random), 4.0 * unit(random)), axis});
    }
    // A body far off takes no pixel and stays.
    if (group % 5 == 0) bodies.push_back({{400.0, 400.0}, 0.0});
    const std::vector<BodyPlacement> before = bodies;
    splitter.split(pixels, 18.0, 6.0, 1 + group % 3, bodies, shares);
    ASSERT_EQ(shares.size(), bodies.size());
    size_t total = 0;
    for (size_t b = 0; b < bodies.size(); ++b) {
      total += shares[b].size();
      if (shares[b].size() < 8) {
        // With one round, nothing moved it before.
        if (group % 3 == 0) {
          EXPECT_EQ(bodies[b].centre, before[b].centre);
        }
        continue;
      }
      const BodyMoments m = bodyMoments(shares[b]);
      ASSERT_EQ(bodies[b].centre, m.centre) << "group " << group << " body " << b;
      ASSERT_EQ(bodies[b].axis, m.axis) << "group " << group << " body " << b;
      ++checked;
    }
    EXPECT_EQ(total, pixels.size());
  }
  EXPECT_GT(checked, 500);
}

TEST(BlobSplit, OneBodyHasOneCoreAndIsLeftWhole) {
  std::vector<std::vector<cv::Point>> parts;
  EXPECT_EQ(BlobEroder().splitByErosion(ellipsePixels({40, 40}, 18.0, 6.0, 0.5), 2, 25, parts), 1);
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
  BlobEroder().erodedCore(pixels, 1, core);
  EXPECT_GT(centreOf(pixels).x, 40.4);
  EXPECT_NEAR(centreOf(core).x, 40.0, 0.1);
  EXPECT_NEAR(centreOf(core).y, 40.0, 0.1);
  EXPECT_LT(core.size(), pixels.size());
}

// The division as OpenCV computes it, on the blob drawn into its box with a margin of one:
// cv::erode, 8-connected components, and each pixel to the zero component that
// cv::distanceTransform (L2, 5x5 mask) labels it with.
struct OpenCvSplit {
  std::vector<cv::Point> core;                  // erosions of erodedCore's count
  std::vector<std::vector<cv::Point>> parts;    // empty below two cores
  int cores = 0;
};

OpenCvSplit splitWithOpenCv(const std::vector<cv::Point>& pixels, int erosions, int minCoreArea) {
  OpenCvSplit result;
  const cv::Rect box = cv::boundingRect(pixels);
  const cv::Point origin(box.x - 1, box.y - 1);
  cv::Mat blob = cv::Mat::zeros(box.height + 2, box.width + 2, CV_8UC1);
  for (const cv::Point& p : pixels) blob.at<uchar>(p - origin) = 255;
  cv::Mat eroded;
  cv::erode(blob, eroded, cv::Mat(), cv::Point(-1, -1), erosions);
  for (const cv::Point& p : pixels) {
    if (eroded.at<uchar>(p - origin) != 0) result.core.push_back(p);
  }
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(eroded, labels, stats, centroids, 8, CV_32S);
  std::vector<int> coreOf(static_cast<size_t>(count), -1);
  for (int label = 1; label < count; ++label) {
    if (stats.at<int>(label, cv::CC_STAT_AREA) >= minCoreArea) coreOf[label] = result.cores++;
  }
  if (result.cores < 2) return result;
  cv::Mat seeds(blob.size(), CV_8UC1, cv::Scalar(255));
  for (int y = 0; y < labels.rows; ++y) {
    for (int x = 0; x < labels.cols; ++x) {
      if (labels.at<int>(y, x) > 0 && coreOf[labels.at<int>(y, x)] >= 0) seeds.at<uchar>(y, x) = 0;
    }
  }
  cv::Mat distance, nearest;
  cv::distanceTransform(seeds, distance, nearest, cv::DIST_L2, cv::DIST_MASK_5, cv::DIST_LABEL_CCOMP);
  std::map<int, int> partOf;
  for (int y = 0; y < labels.rows; ++y) {
    for (int x = 0; x < labels.cols; ++x) {
      const int label = labels.at<int>(y, x);
      if (label > 0 && coreOf[label] >= 0) partOf[nearest.at<int>(y, x)] = coreOf[label];
    }
  }
  result.parts.assign(static_cast<size_t>(result.cores), {});
  for (const cv::Point& p : pixels) result.parts[partOf.at(nearest.at<int>(p - origin))].push_back(p);
  return result;
}

// Groups of two to five touching bodies of random sizes and directions, some with thin legs, some
// with a hole or a notch, some with their pixels shuffled: the eroder's cores and parts are
// OpenCV's, pixel for pixel and in the same order, through one eroder reused from blob to blob.
TEST(BlobSplit, TheEroderDividesAsOpenCvDoes) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  BlobEroder eroder;
  std::vector<std::vector<cv::Point>> parts;
  std::vector<cv::Point> core;
  int splits = 0;
  for (int blobIndex = 0; blobIndex < 400; ++blobIndex) {
    std::vector<cv::Point> blob;
    const int bodies = 2 + blobIndex % 4;
    for (int b = 0; b < bodies; ++b) {
      const cv::Point2d centre(40 + 30 * unit(random), 40 + 30 * unit(random));
      blob = unite(blob, ellipsePixels(centre, 6 + 14 * unit(random), 3 + 5 * unit(random),
                                       kPi * unit(random)));
      if (unit(random) < 0.5) {
        // A leg: a one-pixel line.
        std::vector<cv::Point> leg;
        const double a = 2 * kPi * unit(random);
        for (int r = 0; r < 12; ++r) {
          leg.emplace_back(cvRound(centre.x + r * std::cos(a)), cvRound(centre.y + r * std::sin(a)));
        }
        blob = unite(blob, leg);
      }
    }
    if (blobIndex % 5 == 0) {
      // A hole or a notch, which the nearest core has to be reached around.
      const cv::Point2d hole(45 + 20 * unit(random), 45 + 20 * unit(random));
      const double r = 2 + 4 * unit(random);
      std::erase_if(blob, [&](cv::Point p) { return cv::norm(cv::Point2d(p) - hole) < r; });
    }
    // Some blobs out of row order, as no detection holds them but a caller may.
    if (blobIndex % 7 == 0) std::shuffle(blob.begin(), blob.end(), random);
    for (int erosions = 1; erosions <= 3; ++erosions) {
      const int minCoreArea = blobIndex % 3 == 0 ? 1 : 25;
      const OpenCvSplit expected = splitWithOpenCv(blob, erosions, minCoreArea);
      EXPECT_EQ(eroder.splitByErosion(blob, erosions, minCoreArea, parts), expected.cores)
          << "blob " << blobIndex << ", " << erosions << " erosions";
      if (expected.cores >= 2) {
        ++splits;
        EXPECT_EQ(parts, expected.parts) << "blob " << blobIndex << ", " << erosions << " erosions";
      } else {
        EXPECT_TRUE(parts.empty());
      }
      eroder.erodedCore(blob, erosions, core);
      EXPECT_EQ(core, expected.core) << "blob " << blobIndex << ", " << erosions << " erosions";
    }
  }
  // The table is worth something only if many blobs were really divided.
  EXPECT_GT(splits, 300);
}

// The nearest pixel through the row index is the nearest of all pixels: for scattered and
// ragged detections, points inside, beside and beyond the limit, pixels in row order (indexed)
// and shuffled (read one by one).
TEST(DarkerHalfGrey, IsTheBodysOwnGreyOrUnknownWhereTheCameraReadBlack) {
  const struct {
    const char* name;
    std::vector<float> shades;
    double grey;  // negative: unknown
  } cases[] = {
      // The darker half (and the middle pixel) of a body on a pale floor: the edges are left out.
      {"body and edges", {30, 32, 31, 200, 210, 29, 190}, (29 + 30 + 31 + 32) / 4.0},
      {"one pixel", {40}, 40.0},
      {"none", {}, -1.0},
      // One black pixel in a darker half of ten is left out; two make the grey unknown.
      {"a black speck", {-1, 30, 30, 30, 30, 30, 30, 30, 30, 30, 90, 90, 90, 90, 90, 90, 90, 90, 90},
       30.0},
      {"a body gone black", {-1, -1, 30, 30, 30, 30, 30, 30, 30, 30, 90, 90, 90, 90, 90, 90, 90, 90, 90},
       -1.0},
  };
  for (auto c : cases) {
    const double grey = darkerHalfGrey(c.shades);
    if (c.grey < 0.0) {
      EXPECT_LT(grey, 0.0) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(grey, c.grey) << c.name;
    }
  }
}

TEST(DetectionNearestPixel, EqualsTheNearestOfAllPixels) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int near = 0, far = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<cv::Point> pixels = ellipsePixels({50 + 10 * unit(random), 50 + 10 * unit(random)},
                                                  4 + 12 * unit(random), 2 + 4 * unit(random),
                                                  kPi * unit(random));
    // Holes and stray pixels make rows with gaps and rows apart.
    std::erase_if(pixels, [&](cv::Point) { return unit(random) < 0.3; });
    for (int k = 0; k < 5; ++k) pixels.emplace_back(30 + 40 * unit(random), 30 + 40 * unit(random));
    pixels = unite(pixels, {});
    Detection indexed;
    indexed.pixels = pixels;
    indexed.summarise();
    ASSERT_EQ(indexed.rowStart.size(), static_cast<size_t>(indexed.box.height) + 1);
    Detection shuffled = indexed;
    std::shuffle(shuffled.pixels.begin(), shuffled.pixels.end(), random);
    shuffled.summarise();
    EXPECT_TRUE(shuffled.rowStart.empty());
    for (int k = 0; k < 20; ++k) {
      const cv::Point2d p(20 + 60 * unit(random), 20 + 60 * unit(random));
      const double limit = 2 + 20 * unit(random);
      double expected = INFINITY;
      for (const cv::Point& q : pixels) {
        const double d = std::hypot(q.x - p.x, q.y - p.y);
        if (d <= limit) expected = std::min(expected, d);
      }
      (std::isfinite(expected) ? near : far)++;
      // The same squared distances, so the same bits.
      EXPECT_DOUBLE_EQ(indexed.nearestPixelDistance(p, limit), expected) << p << " " << limit;
      EXPECT_EQ(indexed.nearestPixelDistance(p, limit), shuffled.nearestPixelDistance(p, limit));
    }
  }
  EXPECT_GT(near, 1000);
  EXPECT_GT(far, 1000);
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

TEST(RoundHalfAway, IsStdLroundToTheLastBit) {
  // Halves, the doubles either side of them (where an added 0.5 would itself round up), zero of
  // both signs, and numbers of every size a coordinate takes.
  std::vector<double> values = {0.0, -0.0, 0.49999999999999994, -0.49999999999999994,
                                0.5000000000000001, 1e-300, 4503599627370495.5};
  for (double k = -70000.0; k <= 70000.0; k += 1.0) {
    for (const double d : {k + 0.5, k - 0.5, k, k + 0.25}) {
      values.push_back(d);
      values.push_back(std::nextafter(d, INFINITY));
      values.push_back(std::nextafter(d, -INFINITY));
    }
  }
  std::mt19937 random(5);
  std::uniform_real_distribution<double> anywhere(-1e9, 1e9);
  for (int i = 0; i < 100000; ++i) values.push_back(anywhere(random));
  for (const double d : values) ASSERT_EQ(roundHalfAway(d), std::lround(d)) << std::hexfloat << d;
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
