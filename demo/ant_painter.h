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
  // antLength: the mean ant's body length in pixels; each ant is drawn at its own size.
  explicit AntPainter(double antLength) : meanLength_(antLength), body_(centredBody()) {}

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

  double meanLength_;
  std::array<BodyEllipse, 3> body_;
  // Of the ant being painted.
  double length_ = 0.0;
  double legHalfWidth_ = 0.0;
  double antennaHalfWidth_ = 0.0;
  cv::Rect window_;
  std::vector<double> alpha_;
  double cos_ = 1.0, sin_ = 0.0;
  double originX_ = 0.0, originY_ = 0.0;
};

}  // namespace trailscope::demo
