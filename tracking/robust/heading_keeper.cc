/*
 * Turns a body's undirected axis into a heading: start takes the sense from the skew, then each
 * update tries the previous heading, the shape and a motion vote in that order.
 */
#include "tracking/robust/heading_keeper.h"

#include <cmath>
#include <numbers>

namespace trailscope {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kFlipVote = -0.5;  // the vote against the current sense that turns it
}  // namespace

double wrapAngle(double radians) {
  double a = std::fmod(radians + kPi, 2.0 * kPi);
  // fmod keeps the sign of its input: -1.5 pi gives -0.5 pi here, raised to 1.5 pi, returned as
  // 0.5 pi.
  if (a < 0.0) a += 2.0 * kPi;
  return a - kPi;
}

HeadingKeeper::HeadingKeeper(double motionSpeed, double voteWeight, double skewMin)
    : motionSpeed_(motionSpeed), voteWeight_(voteWeight), skewMin_(skewMin) {}

void HeadingKeeper::start(double axis, double skew) {
  heading_ = wrapAngle(skew >= 0.0 ? axis : axis + kPi);
  vote_ = 0.0;
}

double HeadingKeeper::update(double axis, double skew, bool clean, cv::Point2d velocity) {
  double h = wrapAngle(axis);
  if (std::abs(wrapAngle(h - heading_)) > kPi / 2) h = wrapAngle(h + kPi);
  if (clean && std::abs(skew) > skewMin_) h = wrapAngle(skew > 0.0 ? axis : axis + kPi);
  const double speed = std::hypot(velocity.x, velocity.y);
  if (speed > motionSpeed_) {
    const double forward = velocity.x * std::cos(h) + velocity.y * std::sin(h);
    vote_ = (1.0 - voteWeight_) * vote_ + voteWeight_ * (forward >= 0.0 ? 1.0 : -1.0);
    if (vote_ < kFlipVote) {
      h = wrapAngle(h + kPi);
      // Negated to suit the new sense: -0.51 becomes 0.51, so the next frame cannot turn it
      // straight back.
      vote_ = -vote_;
    }
  }
  heading_ = h;
  return heading_;
}

}  // namespace trailscope
