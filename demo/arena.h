#pragma once

#include <opencv2/core.hpp>

#include "demo/ant_body.h"
#include "demo/random.h"

namespace trailscope::demo {

// Arena: an elliptic dish floor, a wall ring around it and the bench surround.

struct Arena {
  double cx = 0.0, cy = 0.0;
  double a = 0.0, b = 0.0;          // floor semi-axes
  double wall = 0.0;                // wall ring width
  double walkA = 0.0, walkB = 0.0;  // ellipse that holds every body centre

  double floorDistance(double x, double y) const { return ellipseDistance(x - cx, y - cy, a, b); }
  // Squared normalised radius in the walking ellipse: <= 1 keeps the whole ant on the floor.
  double walkRadius2(double x, double y) const {
    const double u = (x - cx) / walkA;
    const double v = (y - cy) / walkB;
    return u * u + v * v;
  }
};

Arena makeArena(int width, int height, double antLength);

// The empty scene: the floor under a lamp with its texture, the wall and the bench around it.
cv::Mat3b drawBackground(Random& rng, const Arena& arena, int width, int height, double scale);

// 255 on the arena floor, 0 elsewhere.
cv::Mat1b drawMask(const Arena& arena, int width, int height);

}  // namespace trailscope::demo
