#pragma once

#include <algorithm>
#include <array>
#include <opencv2/core.hpp>

namespace trailscope::demo {

// Ant body, in body lengths: t runs along the axis toward the head, n across it.

struct BodyEllipse {
  double t, a, b;  // centre on the axis, semi-axis along it, semi-axis across it
};

struct LegJoints {
  double attachT;       // on the thorax axis, relative to the thorax centre
  double kneeT, kneeN;  // relative to the attachment point, right-hand side
  double footT, footN;
};

// Gaster, thorax (mesosoma) and head. They overlap so the waist never breaks the silhouette that
// a tracker thresholds. Tail at -0.5, head front at +0.45; antennae and legs reach further.
inline constexpr std::array<BodyEllipse, 3> kRawBody = {{
    {-0.27, 0.23, 0.14},
    {0.04, 0.16, 0.08},
    {0.32, 0.13, 0.105},
}};
inline constexpr int kThorax = 1;
inline constexpr int kHead = 2;

inline constexpr std::array<LegJoints, 3> kLegs = {{
    {0.07, 0.10, 0.15, 0.24, 0.22},
    {0.0, 0.01, 0.19, -0.05, 0.33},
    {-0.07, -0.10, 0.17, -0.30, 0.30},
}};

// Antenna: base on the head front, elbow, tip; relative to the head centre, right-hand side.
inline constexpr std::array<double, 6> kAntenna = {0.08, 0.04, 0.15, 0.14, 0.28, 0.15};

// Truth reports the area centroid of the three body ellipses; the body is shifted to put it at
// the origin so the drawn ant, the template and the truth agree on where the ant is.
std::array<BodyEllipse, 3> centredBody();

// How far the outline reaches along and across the axis from the centroid, in body lengths.
double bodyReachAlong(const std::array<BodyEllipse, 3>& body);

double bodyReachAcross(const std::array<BodyEllipse, 3>& body);

// Signed distance in pixels from (dx, dy) (relative to the centre, in the ellipse's own axes) to
// the boundary of an ellipse, negative inside. First order: exact on the boundary and close within
// a few pixels of it, which is all that anti-aliasing and edge shading need.
double ellipseDistance(double u, double v, double a, double b);

inline double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// The body alone at quarter scale, pointing along +x, centroid in the middle pixel; 4x4
// supersampling decides which pixels are at least half covered.
cv::Mat3b drawTemplate(double antLength);

}  // namespace trailscope::demo
