#include "track/track.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "track/icp.h"

namespace trailscope {

Track::Track(int firstFrame, int x, int y, int id)
    : firstFrame_(firstFrame), frameCursor_(firstFrame), id_(id), startX_(x), startY_(y) {}

void Track::appendPose(const PoseMatrix& pose) {
  poses_.push_back(pose);
  ++frameCursor_;
}

const PoseMatrix& Track::poseAt(int frame) const {
  if (frame < 0) frame = frameCursor_;
  const long long index = static_cast<long long>(frame) - firstFrame_ - 1;
  if (index < 0 || index >= static_cast<long long>(poses_.size())) {
    throw std::out_of_range("Track " + std::to_string(id_) + ": frame " + std::to_string(frame) +
                            " outside its poses " + std::to_string(firstFrame_ + 1) + " to " +
                            std::to_string(frameCursor_));
  }
  return poses_[static_cast<size_t>(index)];
}

// The last row of every pose is (0, 0, 1), so the divisor of the homogeneous coordinate is 1.
double Track::xAt(int frame) const { return poseAt(frame).tx / 1.0; }
double Track::yAt(int frame) const { return poseAt(frame).ty / 1.0; }

double Track::headingAt(int frame) const {
  PointList lever = {{0, 0}, {100, 0}};
  transformPoints(lever, poseAt(frame));
  const int dx = lever[1].x - lever[0].x;
  const int dy = lever[1].y - lever[0].y;
  // atan2 in double on the exact integers, rounded once to single precision; atan2f is not
  // correctly rounded in every C library and would change the last digits.
  const float angle = static_cast<float>(std::atan2(static_cast<double>(static_cast<float>(dy)),
                                                    static_cast<double>(static_cast<float>(dx))));
  return static_cast<double>(angle) * 57.29577951308232;
}

void Track::placeModel(PointList& points, int frame) const {
  transformPoints(points, poseAt(frame));
}

void Track::transformPoints(PointList& points, const PoseMatrix& pose) {
  const double m00 = pose.c, m01 = -pose.s, m02 = pose.tx;
  const double m10 = pose.s, m11 = pose.c, m12 = pose.ty;
  for (Point& p : points) {
    const double x = p.x;
    const double y = p.y;
    const double qx = m00 * x + m01 * y + m02;
    const double qy = m10 * x + m11 * y + m12;
    p.x = static_cast<int>(qx / 1.0 + 0.5);
    p.y = static_cast<int>(qy / 1.0 + 0.5);
  }
}

void Track::update(const PointList& blobPoints, const PointList& modelPoints) {
  const PoseMatrix start =
      poses_.empty() ? PoseMatrix::translation(startX_, startY_) : poses_.back();
  appendPose(fitPose(blobPoints, modelPoints, start) * start);
}

}  // namespace trailscope
