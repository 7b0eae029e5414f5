#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <vector>

#include "demo/ant_body.h"
#include "demo/colony.h"

namespace trailscope::demo {

// Drawing ants into a frame.
class AntPainter {
 public:
  explicit AntPainter(double antLength)
      : length_(antLength),
        body_(centredBody()),
        legHalfWidth_(std::max(0.35, 0.014 * antLength)),
        antennaHalfWidth_(std::max(0.3, 0.011 * antLength)) {}

  void paint(cv::Mat3b& frame, const Ant& ant);

 private:
  // Body coordinates (body lengths) to frame pixels.
  cv::Point2d toFrame(double t, double n) const;

  template <typename Coverage>
  void paintBox(double minX, double minY, double maxX, double maxY, Coverage coverage);

  void paintEllipse(const BodyEllipse& part);

  void paintSegment(cv::Point2d p, cv::Point2d q, double halfWidth);

  // Alternating tripods: front and hind legs of one side swing with the middle leg of the other.
  void paintLegs(double gait);

  void paintAntennae();

  double length_;
  std::array<BodyEllipse, 3> body_;
  double legHalfWidth_;
  double antennaHalfWidth_;
  cv::Rect window_;
  std::vector<double> alpha_;
  double cos_ = 1.0, sin_ = 0.0;
  double originX_ = 0.0, originY_ = 0.0;
};

}  // namespace trailscope::demo
