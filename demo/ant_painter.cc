/*
 * Paints one ant at a time by first collecting its coverage in a buffer over a small window, then
 * blending its colour into the frame once. Body, legs and antennae all go through paintBox, which
 * keeps the larger coverage where they overlap. The size, pose and window that paint stores at the
 * start are shared by the other methods, so they work only after that setup.
 */
#include "demo/ant_painter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace trailscope::demo {

void AntPainter::paint(cv::Mat3b& frame, const Ant& ant) {
  length_ = meanLength_ * ant.size;
  legHalfWidth_ = std::max(0.35, 0.014 * length_);
  antennaHalfWidth_ = std::max(0.3, 0.011 * length_);
  // Room for the farthest part: the antenna tip lies about 0.68 body lengths from the centroid,
  // and the 2 pixels take the soft edges. x1 and y1 are exclusive, so an ant wholly outside the
  // frame gives an empty window and is skipped.
  const double reach = 0.8 * length_ + 2.0;
  const int x0 = std::max(0, static_cast<int>(std::floor(ant.x - reach)));
  const int y0 = std::max(0, static_cast<int>(std::floor(ant.y - reach)));
  const int x1 = std::min(frame.cols, static_cast<int>(std::ceil(ant.x + reach)) + 1);
  const int y1 = std::min(frame.rows, static_cast<int>(std::ceil(ant.y + reach)) + 1);
  if (x0 >= x1 || y0 >= y1) return;
  window_ = cv::Rect(x0, y0, x1 - x0, y1 - y0);
  alpha_.assign(static_cast<std::size_t>(window_.area()), 0.0);
  cos_ = std::cos(ant.heading);
  sin_ = std::sin(ant.heading);
  originX_ = ant.x;
  originY_ = ant.y;

  for (const BodyEllipse& part : body_) paintEllipse(part);
  paintLegs(ant.gait);
  paintAntennae();

  for (int y = 0; y < window_.height; ++y) {
    cv::Vec3b* row = frame.ptr<cv::Vec3b>(window_.y + y) + window_.x;
    const double* alpha = &alpha_[static_cast<std::size_t>(y) * window_.width];
    for (int x = 0; x < window_.width; ++x) {
      if (alpha[x] <= 0.0) continue;
      for (int c = 0; c < 3; ++c) {
        // A linear blend: background 200, ant colour 40 and coverage 0.5 give 120. Blending after
        // all parts are collected keeps joints and overlaps from being tinted twice.
        const double value = row[x][c] + alpha[x] * (ant.colour[c] - row[x][c]);
        row[x][c] = cv::saturate_cast<uchar>(value);
      }
    }
  }
}

// Scales, then rotates by the heading. At heading 0 a positive n goes to larger y, down in the
// image, which is the ant's right.
cv::Point2d AntPainter::toFrame(double t, double n) const {
  return {originX_ + length_ * (t * cos_ - n * sin_), originY_ + length_ * (t * sin_ + n * cos_)};
}

// Evaluates coverage at each whole pixel of the box, here with inclusive bounds, after clipping it
// to the window so that nothing is written outside alpha_. Taking the maximum means coverages of
// 0.5 and 0.6 leave 0.6, and the order of the parts doesn't matter.
template <typename Coverage>
void AntPainter::paintBox(double minX, double minY, double maxX, double maxY, Coverage coverage) {
  const int x0 = std::max(window_.x, static_cast<int>(std::floor(minX)));
  const int y0 = std::max(window_.y, static_cast<int>(std::floor(minY)));
  const int x1 = std::min(window_.x + window_.width - 1, static_cast<int>(std::ceil(maxX)));
  const int y1 = std::min(window_.y + window_.height - 1, static_cast<int>(std::ceil(maxY)));
  for (int y = y0; y <= y1; ++y) {
    double* row = &alpha_[static_cast<std::size_t>(y - window_.y) * window_.width - window_.x];
    for (int x = x0; x <= x1; ++x) row[x] = std::max(row[x], coverage(x, y));
  }
}

void AntPainter::paintEllipse(const BodyEllipse& part) {
  const cv::Point2d centre = toFrame(part.t, 0.0);
  const double a = part.a * length_;
  const double b = part.b * length_;
  // Half-extents of the rotated ellipse's bounding box, with a margin for the soft edge.
  const double extentX = std::sqrt(a * a * cos_ * cos_ + b * b * sin_ * sin_) + 1.5;
  const double extentY = std::sqrt(a * a * sin_ * sin_ + b * b * cos_ * cos_) + 1.5;
  // An ellipse smaller than a pixel darkens it by its area at most.
  const double peak = std::min(1.0, kPi * a * b);
  paintBox(centre.x - extentX, centre.y - extentY, centre.x + extentX, centre.y + extentY,
           [&](int x, int y) {
             const double dx = x - centre.x;
             const double dy = y - centre.y;
             // The inverse of the rotation in toFrame, bringing the pixel into the ellipse's own
             // axes. Coverage is then 0.5 on the outline and runs out half a pixel beyond it.
             const double u = dx * cos_ + dy * sin_;
             const double v = -dx * sin_ + dy * cos_;
             return std::min(peak, clamp01(0.5 - ellipseDistance(u, v, a, b)));
           });
}

void AntPainter::paintSegment(cv::Point2d p, cv::Point2d q, double halfWidth) {
  const double pad = halfWidth + 1.5;
  const cv::Point2d pq = q - p;
  const double length2 = pq.dot(pq);
  // A line thinner than a pixel can't cover one fully: a half-width of 0.35 caps coverage at 0.7,
  // although the ramp below would reach 0.85 on the centre line.
  const double peak = std::min(1.0, 2.0 * halfWidth);
  paintBox(std::min(p.x, q.x) - pad, std::min(p.y, q.y) - pad, std::max(p.x, q.x) + pad,
           std::max(p.y, q.y) + pad, [&](int x, int y) {
             const cv::Point2d w(x - p.x, y - p.y);
             // s is the nearest point along the segment, 0 at p and 1 at q; clamping it rounds the
             // ends. Coinciding end points would divide by zero, so they are treated as a dot.
             const double s = length2 > 0.0 ? std::clamp(w.dot(pq) / length2, 0.0, 1.0) : 0.0;
             const double ex = w.x - s * pq.x;
             const double ey = w.y - s * pq.y;
             const double distance = std::sqrt(ex * ex + ey * ey);
             return std::clamp(halfWidth + 0.5 - distance, 0.0, peak);
           });
}

void AntPainter::paintLegs(double gait) {
  const double thoraxT = body_[kThorax].t;
  for (int side : {1, -1}) {
    for (std::size_t leg = 0; leg < kLegs.size(); ++leg) {
      const LegJoints& joints = kLegs[leg];
      // True for the middle leg on side 1 and for the front and hind legs on side -1; the other
      // three swing half a cycle later.
      const bool firstTripod = (leg == 1) == (side == 1);
      const double swing = 0.22 * std::sin(gait + (firstTripod ? 0.0 : kPi));
      const double c = std::cos(swing);
      const double s = std::sin(swing);
      // Swings knee and foot about the attachment point as right-hand coordinates. The side is
      // applied to n only afterwards, so the same swing moves a leg forward or back alike on both
      // sides.
      auto rotate = [&](double t, double n) {
        return std::array<double, 2>{t * c - n * s, t * s + n * c};
      };
      const double attachT = thoraxT + joints.attachT;
      const auto knee = rotate(joints.kneeT, joints.kneeN);
      const auto foot = rotate(joints.footT, joints.footN);
      const cv::Point2d attach = toFrame(attachT, 0.0);
      const cv::Point2d kneeP = toFrame(attachT + knee[0], side * knee[1]);
      const cv::Point2d footP = toFrame(attachT + foot[0], side * foot[1]);
      paintSegment(attach, kneeP, legHalfWidth_);
      paintSegment(kneeP, footP, legHalfWidth_);
    }
  }
}

// The antennae are fixed to the head and turn only with the heading; the gait doesn't move them.
void AntPainter::paintAntennae() {
  const double headT = body_[kHead].t;
  for (int side : {1, -1}) {
    const cv::Point2d base = toFrame(headT + kAntenna[0], side * kAntenna[1]);
    const cv::Point2d elbow = toFrame(headT + kAntenna[2], side * kAntenna[3]);
    const cv::Point2d tip = toFrame(headT + kAntenna[4], side * kAntenna[5]);
    paintSegment(base, elbow, antennaHalfWidth_);
    paintSegment(elbow, tip, antennaHalfWidth_);
  }
}

}  // namespace trailscope::demo
