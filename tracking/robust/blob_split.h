#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace trailscope {

// Ways of dividing the pixels of a blob that holds several animals.

// The blob eroded `erosions` times (3x3); each remaining 8-connected core of at least
// `minCoreArea` pixels takes the blob pixels nearest to it. Fills `parts` (one pixel list per
// core) and returns their number; 0 or 1 core leaves `parts` empty and returns the count.
int splitByErosion(const std::vector<cv::Point>& pixels, int erosions, int minCoreArea,
                   std::vector<std::vector<cv::Point>>& parts);

// The pixels left after eroding the blob `erosions` times (3x3): the body without its thin legs
// and antennae, whose centre and axis are those of the body itself. Fills `core`.
void erodedCore(const std::vector<cv::Point>& pixels, int erosions, std::vector<cv::Point>& core);

// Where one animal is believed to be: its centre and the direction of its long axis (radians).
struct BodyPlacement {
  cv::Point2d centre;
  double axis = 0.0;
};

// Divides the pixels among k placed bodies, each an ellipse with semi-axes `along` and `across`:
// each pixel goes to the body in whose ellipse metric it is nearest; then each body is moved to
// the centre and axis of its share; `rounds` times. `bodies` is updated in place; `shares`
// receives one pixel list per body (possibly empty).
void splitAmongBodies(const std::vector<cv::Point>& pixels, double along, double across, int rounds,
                      std::vector<BodyPlacement>& bodies,
                      std::vector<std::vector<cv::Point>>& shares);

// Cuts the pixels into k groups of equal size along their long axis (for a new blob that holds
// k animals side by side along it).
void splitAlongAxis(const std::vector<cv::Point>& pixels, int k,
                    std::vector<std::vector<cv::Point>>& parts);

}  // namespace trailscope
