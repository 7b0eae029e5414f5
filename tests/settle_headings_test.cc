// The head end settled along a whole track: poses in contact turned round by the tracker are
// put right between the alone poses on either side, a walk says which end leads, and a real
// U-turn is left alone.
#include "tracking/identity/settle_headings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace trailscope {
namespace {

PoseMatrix poseAt(double x, double y, double degrees) {
  const double r = degrees * M_PI / 180.0;
  return {std::cos(r), std::sin(r), x, y};
}

double degreesOf(const PoseMatrix& p) { return std::atan2(p.s, p.c) * 180.0 / M_PI; }

// Difference of two headings in degrees, 0 to 180.
double apart(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

struct Poses {
  std::vector<PoseMatrix> poses;
  std::vector<PoseKind> kinds;
  std::vector<double> truth;  // the heading each pose should end with
};

// An animal on y = 100 that moves `step` pixels a frame along +x and faces +x (heading 0),
// alone except for frames [contactFrom, contactTo), where the tracker's heading is turned
// round on the frames in [turnedFrom, turnedTo).
Poses walk(int frames, double step, int contactFrom, int contactTo, int turnedFrom, int turnedTo) {
  Poses run;
  for (int i = 0; i < frames; ++i) {
    const bool turned = i >= turnedFrom && i < turnedTo;
    run.poses.push_back(poseAt(100.0 + step * i, 100.0, turned ? 180.0 : 0.0));
    run.kinds.push_back(i >= contactFrom && i < contactTo ? PoseKind::kContact
                                                          : PoseKind::kMeasured);
    run.truth.push_back(0.0);
  }
  return run;
}

struct Case {
  const char* name;
  Poses run;
};

class SettleHeadings : public ::testing::TestWithParam<Case> {};

TEST_P(SettleHeadings, EveryPoseEndsWithItsAnimalsHeading) {
  Poses run = GetParam().run;
  settleHeadings(run.poses, run.kinds);
  for (size_t i = 0; i < run.poses.size(); ++i) {
    EXPECT_LT(apart(degreesOf(run.poses[i]), run.truth[i]), 1e-6) << "pose " << i;
    // Only the heading may change.
    EXPECT_DOUBLE_EQ(run.poses[i].tx, GetParam().run.poses[i].tx);
    EXPECT_DOUBLE_EQ(run.poses[i].ty, GetParam().run.poses[i].ty);
  }
}

// An animal that stands still and turns round on the spot, 9 degrees a frame, alone.
Poses uTurn() {
  Poses run;
  for (int i = 0; i < 40; ++i) {
    const double heading = i < 10 ? 0.0 : i < 30 ? 9.0 * (i - 9) : 180.0;
    run.poses.push_back(poseAt(100.0, 100.0, heading));
    run.kinds.push_back(PoseKind::kMeasured);
    run.truth.push_back(heading);
  }
  return run;
}

// Standing still in contact, the tracker's heading turned round half-way, and nothing alone
// after it: the poses follow the alone ones before the contact.
Poses stillInContactToTheEnd() {
  Poses run = walk(40, 0.0, 10, 40, 25, 40);
  return run;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettleHeadings,
    ::testing::Values(
        Case{"TurnedRoundInsideAContact", walk(60, 1.0, 20, 40, 25, 35)},
        Case{"TurnedRoundForTheWholeContact", walk(60, 0.0, 20, 40, 20, 40)},
        Case{"OneAlonePoseTurnedAmongOthers", walk(30, 1.0, 30, 30, 14, 15)},
        Case{"WalkingInContactWithNothingAloneBefore", walk(30, 2.0, 0, 30, 0, 30)},
        Case{"StillInContactToTheEnd", stillInContactToTheEnd()},
        Case{"AUTurnAloneStaysAsItIs", uTurn()},
        Case{"OnePose", walk(1, 0.0, 0, 1, 0, 0)},
        Case{"NoPoses", Poses{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettleHeadingsOptions, BadOptionsAreRefusedByName) {
  const struct {
    const char* field;
    void (*spoil)(HeadingSettleOptions&);
  } cases[] = {
      {"aloneCost", [](HeadingSettleOptions& o) { o.aloneCost = 0.0; }},
      {"turnSigma", [](HeadingSettleOptions& o) { o.turnSigma = -1.0; }},
      {"walkCost", [](HeadingSettleOptions& o) { o.walkCost = -0.5; }},
      {"walkSpeed", [](HeadingSettleOptions& o) { o.walkSpeed = std::nan(""); }},
      {"walkFrames", [](HeadingSettleOptions& o) { o.walkFrames = 0; }},
  };
  for (const auto& c : cases) {
    HeadingSettleOptions options;
    c.spoil(options);
    try {
      options.check();
      ADD_FAILURE() << c.field << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace trailscope
