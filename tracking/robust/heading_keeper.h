#pragma once

#include <opencv2/core.hpp>

namespace trailscope {

// Which end of a body's long axis is the head, kept from frame to frame. The axis alone says
// nothing about it; the shape of the mass does when the body stands apart (the head end carries
// the long, thin tail of the distribution), the walking direction does when the animal moves
// (ants walk forward), and otherwise the heading stays the one nearest the previous.
class HeadingKeeper {
 public:
  // motionSpeed: pixels per frame above which the motion votes; voteWeight: 0 to 1, the weight
  // of one frame in the vote; skewMin: the skewness needed for the shape to decide.
  HeadingKeeper(double motionSpeed, double voteWeight, double skewMin);

  // The first heading of a track, from its shape alone.
  void start(double axis, double skew);

  // One frame: the axis (radians, either sense) and skewness of the body's pixels, whether
  // those pixels are its own alone (`clean`), and its velocity (pixels per frame). Returns the
  // heading, radians in [-pi, pi).
  double update(double axis, double skew, bool clean, cv::Point2d velocity);

  double heading() const { return heading_; }

 private:
  double motionSpeed_, voteWeight_, skewMin_;
  double heading_ = 0.0;
  double vote_ = 0.0;  // running mean of +1 (moving headfirst) and -1 (moving tail first)
};

// An angle in [-pi, pi).
double wrapAngle(double radians);

}  // namespace trailscope
