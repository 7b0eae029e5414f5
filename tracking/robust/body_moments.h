#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace trailscope {

// The shape of a set of pixels as its moments describe it: where it is, which way its long axis
// lies, and which end of that axis carries the long tail of the mass.
struct BodyMoments {
  cv::Point2d centre;         // mean position, pixels
  double axis = 0.0;          // long axis, radians from +x toward +y, in (-pi/2, pi/2]
  double skew = 0.0;          // skewness of the positions projected on (cos axis, sin axis)
  double spreadAlong = 0.0;   // standard deviation along the axis, pixels
  double spreadAcross = 0.0;  // standard deviation across it, pixels
  int count = 0;
};

BodyMoments bodyMoments(const std::vector<cv::Point>& pixels);

// The long axis (BodyMoments::axis) from the sums over n pixels of dx², dy² and dx·dy about
// their centre.
double longAxis(double xx, double yy, double xy, double n);

}  // namespace trailscope
