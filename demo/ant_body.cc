/*
 * Supplies the geometry of the ant's body: the three ellipses shifted onto their common centroid,
 * how far they reach, and the distance to an ellipse's edge. The small template image is built
 * from the same shifted ellipses, sized by the two reach functions.
 */
#include "demo/ant_body.h"

#include <cmath>

namespace trailscope::demo {

// Weights each centre by a * b, since the factor pi in the areas cancels. The raw centroid is
// about -0.065, so the thorax moves from 0.04 to about 0.105.
std::array<BodyEllipse, 3> centredBody() {
  double weighted = 0.0;
  double area = 0.0;
  for (const BodyEllipse& part : kRawBody) {
    weighted += part.t * part.a * part.b;
    area += part.a * part.b;
  }
  std::array<BodyEllipse, 3> body = kRawBody;
  for (BodyEllipse& part : body) part.t -= weighted / area;
  return body;
}

double bodyReachAlong(const std::array<BodyEllipse, 3>& body) {
  double reach = 0.0;
  for (const BodyEllipse& part : body) reach = std::max(reach, std::abs(part.t) + part.a);
  return reach;
}

double bodyReachAcross(const std::array<BodyEllipse, 3>& body) {
  double reach = 0.0;
  for (const BodyEllipse& part : body) reach = std::max(reach, part.b);
  return reach;
}

double ellipseDistance(double u, double v, double a, double b) {
  // f is 1 on the boundary, so (f - 1) over the gradient's length estimates the distance. For a
  // circle of radius 2 and u = 3 that is 1.25 / 1.5, about 0.83 where the true distance is 1.
  const double f = u * u / (a * a) + v * v / (b * b);
  const double gu = u / (a * a);
  const double gv = v / (b * b);
  const double gradient = 2.0 * std::sqrt(gu * gu + gv * gv);
  // At the centre the gradient vanishes; this avoids the division and still answers well inside.
  if (gradient < 1e-12) return -std::max(a, b);
  return (f - 1.0) / gradient;
}

cv::Mat3b drawTemplate(double antLength) {
  const std::array<BodyEllipse, 3> body = centredBody();
  const double length = antLength / 4.0;
  // Odd sizes give the template a true middle pixel for the centroid. With antLength 40, a width
  // of 10.3 becomes 11 and a height of 4.8 becomes 5.
  auto oddAtLeast = [](double size) {
    const int n = std::max(1, static_cast<int>(std::ceil(size)));
    return n % 2 == 1 ? n : n + 1;
  };
  const int width = oddAtLeast(2.0 * bodyReachAlong(body) * length);
  const int height = oddAtLeast(2.0 * bodyReachAcross(body) * length + 2.0);
  cv::Mat3b model(height, width, cv::Vec3b(0, 0, 0));
  constexpr int kSub = 4;
  bool any = false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double t = (x - (width - 1) / 2.0 + (sx + 0.5) / kSub - 0.5) / length;
          const double n = (y - (height - 1) / 2.0 + (sy + 0.5) / kSub - 0.5) / length;
          for (const BodyEllipse& part : body) {
            const double u = (t - part.t) / part.a;
            const double v = n / part.b;
            if (u * u + v * v <= 1.0) {
              ++inside;
              // A sample in two overlapping ellipses counts once.
              break;
            }
          }
        }
      }
      if (2 * inside >= kSub * kSub) {
        model(y, x) = cv::Vec3b(255, 255, 255);
        any = true;
      }
    }
  }
  // A scene small enough to make the ant sub-pixel still gets a usable template.
  if (!any) model((height - 1) / 2, (width - 1) / 2) = cv::Vec3b(255, 255, 255);
  return model;
}

}  // namespace trailscope::demo
