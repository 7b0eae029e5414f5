// The learnt silhouette of the animals and the joint fit of touching bodies drawn as it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tracking/robust/blob_split.h"
#include "tracking/robust/body_moments.h"
#include "tracking/robust/body_template.h"
#include "tracking/robust/detection.h"

namespace trailscope {
namespace {

constexpr double kPi = std::numbers::pi;

// An ant-like body of length `length` heading `heading` (radians): a large abdomen behind, a
// thin thorax and a head in front, as three filled ellipses in the body's frame (along toward
// the head, across to the left), in body lengths.
struct Part {
  double along, halfLength, halfWidth;
};
constexpr Part kAbdomen{-0.30, 0.22, 0.16}, kThorax{0.05, 0.14, 0.07}, kHead{0.28, 0.10, 0.10};

std::vector<cv::Point> antPixels(cv::Point2d centre, double heading, double length) {
  std::vector<cv::Point> pixels;
  const double c = std::cos(heading), s = std::sin(heading);
  const int r = static_cast<int>(std::ceil(0.6 * length)) + 1;
  for (int y = static_cast<int>(centre.y) - r; y <= static_cast<int>(centre.y) + r; ++y) {
    for (int x = static_cast<int>(centre.x) - r; x <= static_cast<int>(centre.x) + r; ++x) {
      const double dx = x - centre.x, dy = y - centre.y;
      const double u = (dx * c + dy * s) / length, v = (-dx * s + dy * c) / length;
      for (const Part& part : {kAbdomen, kThorax, kHead}) {
        const double a = (u - part.along) / part.halfLength, b = v / part.halfWidth;
        if (a * a + b * b <= 1.0) {
          pixels.emplace_back(x, y);
          break;
        }
      }
    }
  }
  return pixels;
}

// Union of pixel lists without repeats, in row order, as a detection holds them.
Detection blobOf(const std::vector<std::vector<cv::Point>>& bodies) {
  Detection blob;
  for (const auto& body : bodies) blob.pixels.insert(blob.pixels.end(), body.begin(), body.end());
  std::sort(blob.pixels.begin(), blob.pixels.end(),
            [](cv::Point p, cv::Point q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
  blob.pixels.erase(std::unique(blob.pixels.begin(), blob.pixels.end()), blob.pixels.end());
  blob.summarise();
  return blob;
}

// A body's size as the tracker learns it alone: twice the spread of its pixels each way.
BodySize sizeOf(const std::vector<cv::Point>& pixels) {
  const BodyMoments m = bodyMoments(pixels);
  return {2.0 * m.spreadAlong, 2.0 * m.spreadAcross};
}

// A silhouette learnt from ants alone of two lengths, at places and headings drawn at random.
BodyTemplate learntSilhouette(int samples) {
  BodyTemplate shape;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < samples; ++k) {
    const cv::Point2d centre(100.0 + unit(random), 100.0 + unit(random));
    const double heading = 2.0 * kPi * unit(random);
    const std::vector<cv::Point> ant = antPixels(centre, heading, k % 2 == 0 ? 36.0 : 28.0);
    shape.learn(ant, bodyMoments(ant).centre, heading, sizeOf(ant));
  }
  shape.cells();
  return shape;
}

TEST(BodyTemplate, LearnsTheShapeWithItsHeadEndWhateverTheAnimalsSize) {
  BodyTemplate shape = learntSilhouette(200);
  EXPECT_EQ(shape.samples(), 200);
  const BodySize size = sizeOf(antPixels({100, 100}, 0.0, 36.0));
  const cv::Point2d centre = bodyMoments(antPixels({100, 100}, 0.0, 36.0)).centre - cv::Point2d(100, 100);
  // Places of the painted body (in body lengths from where it was painted) in the silhouette's
  // frame: in semi-axes from the body's centre.
  const auto at = [&](double along, double across) {
    return shape.at((36.0 * along - centre.x) / size.along, 36.0 * across / size.across);
  };
  EXPECT_GT(at(kAbdomen.along, 0.0), 0.95);
  EXPECT_GT(at(kHead.along, 0.0), 0.95);
  EXPECT_GT(at(kAbdomen.along, 0.12), 0.9) << "the abdomen is wide";
  EXPECT_LT(at(kHead.along, 0.12), 0.05) << "the head is not: the ends are told apart";
  EXPECT_LT(at(kThorax.along, 0.12), 0.05) << "nor the waist";
  EXPECT_LT(at(0.5, 0.0), 0.05) << "nothing beyond the head";
  EXPECT_EQ(shape.at(10.0, 0.0), 0.0) << "beyond the grid";

  // The cells the fit reads hold the body and reach no further than it does.
  const cv::Point2d extent = shape.extent(size);
  const double headTip = kHead.along + kHead.halfLength - centre.x / 36.0;
  // To within the pixels' rounding and one place of the grid, far inside the grid itself.
  EXPECT_NEAR(extent.x, headTip * 36.0, 2.0);
  EXPECT_NEAR(extent.y, kAbdomen.halfWidth * 36.0, 1.5);
  EXPECT_LT(extent.y, 0.6 * BodyTemplate::kAcrossReach * size.across);
  const auto& cells = shape.cells();
  ASSERT_FALSE(cells.empty());
  for (const BodyTemplate::Cell& cell : cells) {
    EXPECT_GT(cell.share, 0.0);
    EXPECT_LE(std::abs(cell.along * size.along), extent.x);
    EXPECT_LE(std::abs(cell.across * size.across), extent.y);
  }
}

// Touching ants painted into one blob: where the fit puts each, started as the tracker starts
// it (a few pixels off, or from where both bodies lay on top of each other).
struct PaintedAnt {
  cv::Point2d centre;
  double heading;
  double length;
  cv::Point2d start;  // where the fit starts the body, its heading off by a little
};

struct PaintedAnts {
  const char* name;
  std::vector<PaintedAnt> ants;
};

class TouchingAnts : public ::testing::TestWithParam<PaintedAnts> {
 protected:
  static void SetUpTestSuite() { shape_ = new BodyTemplate(learntSilhouette(300)); }
  static void TearDownTestSuite() { delete shape_; }
  static BodyTemplate* shape_;
};
BodyTemplate* TouchingAnts::shape_ = nullptr;

TEST_P(TouchingAnts, AreFittedAsSilhouettesWhereTheyWerePainted) {
  std::vector<std::vector<cv::Point>> painted;
  std::vector<BodyPlacement> bodies;
  std::vector<BodySize> sizes;
  std::vector<cv::Point2d> truth;
  for (const PaintedAnt& ant : GetParam().ants) {
    painted.push_back(antPixels(ant.centre, ant.heading, ant.length));
    truth.push_back(bodyMoments(painted.back()).centre);
    sizes.push_back(sizeOf(painted.back()));
    bodies.push_back({ant.start, ant.heading + 0.1});
  }
  const Detection blob = blobOf(painted);
  TemplatePlacer placer;
  // A few calls, each from where the last left the bodies, as the tracker calls it frame after
  // frame while the animals stay in contact.
  for (int frame = 0; frame < 6; ++frame) {
    placer.place(blob, bodies, sizes, *shape_, PlacementSettings{});
  }
  for (size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_LT(cv::norm(bodies[i].centre - truth[i]), 1.0)
        << "body " << i << " at " << bodies[i].centre << ", painted at " << truth[i];
    EXPECT_LT(std::abs(std::remainder(bodies[i].axis - GetParam().ants[i].heading, 2.0 * kPi)),
              0.1)
        << "body " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchingAnts,
    ::testing::Values(
        // Two bodies started between the ants, as an ellipse fit leaves ants side by side.
        PaintedAnts{"SideBySide",
                    {{{60, 60}, 0.0, 36.0, {58, 63.5}}, {{61, 71}, 0.0, 36.0, {59, 67.5}}}},
        PaintedAnts{"HeadToTail",
                    {{{60, 60}, 0.0, 36.0, {62, 61}}, {{93, 61}, 0.1, 32.0, {90, 60}}}},
        PaintedAnts{"Crossing",
                    {{{60, 60}, 0.0, 36.0, {58, 61}}, {{64, 63}, kPi / 2, 36.0, {65, 60}}}},
        PaintedAnts{"OneOverTheOther",
                    {{{60, 60}, 0.0, 36.0, {61, 61}}, {{66, 63}, 0.3, 36.0, {64, 62}}}},
        PaintedAnts{"ThreeInARow",
                    {{{60, 60}, 0.0, 36.0, {61, 61}},
                     {{93, 61}, 0.0, 32.0, {91, 60}},
                     {{124, 60}, -0.1, 36.0, {126, 61}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemplatePlacer, StartsFromAnAlternativeWhenItExplainsTheBlobBetter) {
  const BodyTemplate learnt = learntSilhouette(300);
  BodyTemplate shape = learnt;
  const std::vector<cv::Point> first = antPixels({60, 60}, 0.0, 36.0);
  const std::vector<cv::Point> second = antPixels({61, 71}, 0.0, 36.0);
  const Detection blob = blobOf({first, second});
  const std::vector<BodySize> sizes = {sizeOf(first), sizeOf(second)};
  // The second body starts on the first ant, its share's centre lying on its own.
  const cv::Point2d secondCentre = bodyMoments(second).centre;
  std::vector<BodyPlacement> bodies = {{bodyMoments(first).centre, 0.0},
                                       {bodyMoments(first).centre, 0.0}};
  // The first body's alternative is where it already is.
  const std::vector<BodyPlacement> alternatives = {bodies[0], {secondCentre + cv::Point2d(1, 1), 0.0}};
  TemplatePlacer().place(blob, bodies, sizes, shape, PlacementSettings{}, alternatives);
  EXPECT_LT(cv::norm(bodies[1].centre - secondCentre), 1.0) << bodies[1].centre;
  EXPECT_LT(cv::norm(bodies[0].centre - bodyMoments(first).centre), 1.0) << bodies[0].centre;

  // No rounds, or nothing learnt: the bodies stay where they are.
  std::vector<BodyPlacement> kept = {{{50, 50}, 0.0}, {{70, 70}, 0.0}};
  PlacementSettings none;
  none.rounds = 0;
  TemplatePlacer().place(blob, kept, sizes, shape, none);
  BodyTemplate empty;
  TemplatePlacer().place(blob, kept, sizes, empty, PlacementSettings{});
  EXPECT_EQ(kept[0].centre, cv::Point2d(50, 50));
  EXPECT_EQ(kept[1].centre, cv::Point2d(70, 70));
}

// The silhouette fit as first written: each pixel of the others' silhouettes and each cell of
// the body's one at a time. TemplatePlacer works in blocks and vector loops; its poses must be
// these to the last bit.
class PlainTemplatePlacer {
 public:
  void place(const Detection& blob, std::vector<BodyPlacement>& bodies,
             const std::vector<BodySize>& sizes, BodyTemplate& shape,
             const PlacementSettings& settings, const std::vector<BodyPlacement>& alternatives) {
    const std::vector<BodyTemplate::Cell>& cells = shape.cells();
    cv::Rect area = blob.box;
    for (size_t i = 0; i < bodies.size(); ++i) {
      area |= searchBox(bodies[i], sizes[i], shape);
      if (i < alternatives.size()) area |= searchBox(alternatives[i], sizes[i], shape);
    }
    area_ = area;
    worth_.assign(static_cast<size_t>(area.width) * area.height, -settings.outsideCost);
    std::vector<cv::Point> core;
    BlobEroder eroder;
    const auto& kept = eroder.strip(blob.pixels, settings.erosions, core) ? core : blob.pixels;
    for (const cv::Point& p : kept) worth_[(p.y - area.y) * area.width + (p.x - area.x)] = 1.0;
    for (int round = 0; round < settings.rounds; ++round) {
      bool moved = false;
      for (size_t i = 0; i < bodies.size(); ++i) {
        BodyPlacement& body = bodies[i];
        const bool withAlternative = round == 0 && i < alternatives.size();
        cv::Rect reach = searchBox(body, sizes[i], shape);
        if (withAlternative) reach |= searchBox(alternatives[i], sizes[i], shape);
        gatherOthers(i, reach, bodies, sizes, shape);
        u_.clear();
        v_.clear();
        w_.clear();
        for (const BodyTemplate::Cell& cell : cells) {
          u_.push_back(static_cast<float>(cell.along * sizes[i].along));
          v_.push_back(static_cast<float>(cell.across * sizes[i].across));
          w_.push_back(static_cast<float>(cell.share));
        }
        cv::Point3d slope;
        double best = gainSlope(body, slope);
        const auto tryPose = [&](const BodyPlacement& pose) {
          cv::Point3d poseSlope;
          const double g = gainSlope(pose, poseSlope);
          if (!(g > best + 1e-9)) return false;
          best = g;
          body = pose;
          slope = poseSlope;
          return true;
        };
        if (withAlternative) tryPose(alternatives[i]);
        const double lever = 0.5 * sizes[i].along;
        double step = round == 0 ? 1.0 : 0.5;
        for (int tries = 0; tries < 12 && step >= 0.25; ++tries) {
          const double turn = slope.z / lever;
          const double norm = std::sqrt(slope.x * slope.x + slope.y * slope.y + turn * turn);
          if (!(norm > 1e-9)) break;
          const BodyPlacement next{body.centre + (step / norm) * cv::Point2d(slope.x, slope.y),
                                   body.axis + step * turn / norm / lever};
          if (tryPose(next)) {
            moved = true;
          } else {
            step *= 0.5;
          }
        }
      }
      if (!moved) break;
    }
  }

 private:
  static cv::Rect searchBox(const BodyPlacement& body, const BodySize& size, BodyTemplate& shape) {
    const cv::Point2d half = shape.reach(size, body.axis) + cv::Point2d(6.0, 6.0);
    const int x0 = static_cast<int>(std::floor(body.centre.x - half.x));
    const int y0 = static_cast<int>(std::floor(body.centre.y - half.y));
    const int x1 = static_cast<int>(std::ceil(body.centre.x + half.x));
    const int y1 = static_cast<int>(std::ceil(body.centre.y + half.y));
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }

  void gatherOthers(size_t i, const cv::Rect& reach, const std::vector<BodyPlacement>& bodies,
                    const std::vector<BodySize>& sizes, BodyTemplate& shape) {
    region_ = reach & area_;
    std::vector<double> free(static_cast<size_t>(region_.width) * region_.height, 1.0);
    for (size_t j = 0; j < bodies.size(); ++j) {
      if (j == i) continue;
      const cv::Point2d half = shape.reach(sizes[j], bodies[j].axis);
      const cv::Point2d c = bodies[j].centre;
      const int x0 = std::max(region_.x, static_cast<int>(std::floor(c.x - half.x)));
      const int x1 =
          std::min(region_.x + region_.width - 1, static_cast<int>(std::ceil(c.x + half.x)));
      const int y0 = std::max(region_.y, static_cast<int>(std::floor(c.y - half.y)));
      const int y1 =
          std::min(region_.y + region_.height - 1, static_cast<int>(std::ceil(c.y + half.y)));
      const double cs = std::cos(bodies[j].axis), sn = std::sin(bodies[j].axis);
      const double ia = 1.0 / sizes[j].along, ib = 1.0 / sizes[j].across;
      const cv::Point2d extent = shape.extent(sizes[j]);
      for (int y = y0; y <= y1; ++y) {
        const double dy = y - c.y;
        double from = x0 - c.x, to = x1 - c.x;
        const auto within = [&](double slope, double offset, double limit) {
          if (std::abs(slope) < 1e-9) {
            if (std::abs(offset) > limit) to = from - 1.0;
            return;
          }
          const double a = (-limit - offset) / slope, b = (limit - offset) / slope;
          from = std::max(from, std::min(a, b));
          to = std::min(to, std::max(a, b));
        };
        within(cs, dy * sn, extent.x);
        within(-sn, dy * cs, extent.y);
        if (to < from) continue;
        const int first = std::max(x0, static_cast<int>(std::floor(c.x + from)));
        const int last = std::min(x1, static_cast<int>(std::ceil(c.x + to)));
        for (int x = first; x <= last; ++x) {
          const double dx = x - c.x;
          free[(y - region_.y) * region_.width + (x - region_.x)] *=
              1.0 - shape.at((dx * cs + dy * sn) * ia, (-dx * sn + dy * cs) * ib);
        }
      }
    }
    gainAt_.resize(free.size());
    for (int y = 0; y < region_.height; ++y) {
      for (int x = 0; x < region_.width; ++x) {
        const double worth =
            worth_[(y + region_.y - area_.y) * area_.width + (x + region_.x - area_.x)];
        gainAt_[y * region_.width + x] = static_cast<float>(worth * free[y * region_.width + x]);
      }
    }
  }

  double gainSlope(const BodyPlacement& pose, cv::Point3d& slope) const {
    const float cs = static_cast<float>(std::cos(pose.axis));
    const float sn = static_cast<float>(std::sin(pose.axis));
    const float ox = static_cast<float>(pose.centre.x - region_.x);
    const float oy = static_cast<float>(pose.centre.y - region_.y);
    const float maxX = static_cast<float>(region_.width - 1) - 1e-3f;
    const float maxY = static_cast<float>(region_.height - 1) - 1e-3f;
    float total = 0.0f, sx = 0.0f, sy = 0.0f, st = 0.0f;
    for (size_t k = 0; k < u_.size(); ++k) {
      const float rx = u_[k] * cs - v_[k] * sn, ry = u_[k] * sn + v_[k] * cs;
      const float x = std::clamp(ox + rx, 0.0f, maxX);
      const float y = std::clamp(oy + ry, 0.0f, maxY);
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
      const float* row = &gainAt_[iy * region_.width + ix];
      const float* next = row + region_.width;
      const float top = row[0] + fx * (row[1] - row[0]);
      const float bottom = next[0] + fx * (next[1] - next[0]);
      const float dx = w_[k] * ((1.0f - fy) * (row[1] - row[0]) + fy * (next[1] - next[0]));
      const float dy = w_[k] * (bottom - top);
      total += w_[k] * (top + fy * (bottom - top));
      sx += dx;
      sy += dy;
      st += -ry * dx + rx * dy;
    }
    slope = {sx, sy, st};
    return total;
  }

  cv::Rect area_, region_;
  std::vector<double> worth_;
  std::vector<float> gainAt_, u_, v_, w_;
};

TEST(TemplatePlacer, GivesThePosesOfThePlainFitToTheBit) {
  BodyTemplate shape = learntSilhouette(150);
  std::mt19937 random(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // One placer for every contact, as the tracker keeps one; contacts of two to five ants, with
  // and without alternative starts, over one to three rounds, with and without erosions.
  TemplatePlacer placer;
  for (int trial = 0; trial < 40; ++trial) {
    const int ants = 2 + trial % 4;
    std::vector<std::vector<cv::Point>> painted;
    std::vector<BodyPlacement> bodies, alternatives;
    std::vector<BodySize> sizes;
    for (int a = 0; a < ants; ++a) {
      const cv::Point2d centre(100.0 + 24.0 * unit(random), 100.0 + 24.0 * unit(random));
      const double heading = 2.0 * kPi * unit(random);
      painted.push_back(antPixels(centre, heading, 26.0 + 12.0 * unit(random)));
      sizes.push_back(sizeOf(painted.back()));
      const cv::Point2d at = bodyMoments(painted.back()).centre;
      bodies.push_back({at + cv::Point2d(6.0 * unit(random) - 3.0, 6.0 * unit(random) - 3.0),
                        heading + 0.6 * unit(random) - 0.3});
      alternatives.push_back({at + cv::Point2d(2.0 * unit(random) - 1.0, 0.0), heading});
    }
    if (trial % 2 == 1) alternatives.clear();
    const Detection blob = blobOf(painted);
    PlacementSettings settings;
    settings.rounds = 1 + trial % 3;
    settings.erosions = trial % 3;
    settings.outsideCost = trial % 5 == 0 ? 1.0 : 2.0;
    std::vector<BodyPlacement> expected = bodies;
    PlainTemplatePlacer plain;
    // Twice, the second call from where the first left the bodies.
    for (int call = 0; call < 2; ++call) {
      plain.place(blob, expected, sizes, shape, settings, alternatives);
      placer.place(blob, bodies, sizes, shape, settings, alternatives);
      for (int a = 0; a < ants; ++a) {
        ASSERT_EQ(bodies[a].centre.x, expected[a].centre.x) << "trial " << trial << " body " << a;
        ASSERT_EQ(bodies[a].centre.y, expected[a].centre.y) << "trial " << trial << " body " << a;
        ASSERT_EQ(bodies[a].axis, expected[a].axis) << "trial " << trial << " body " << a;
      }
    }
  }
}

}  // namespace
}  // namespace trailscope
