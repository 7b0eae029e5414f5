#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "tracking/robust/blob_split.h"
#include "tracking/robust/detection.h"

namespace trailscope {

// Where touching bodies lie in the blob they share. Each share of the pixels ends where the other
// body begins, so a share's centre is pushed away from the other animal by about half of what
// the two hide of each other. Here each body, an ellipse with semi-axes `along` and `across` on
// its axis, moves from its share's centre to the centre of all the blob's pixels it covers, those
// under the other body included, for at most `rounds` rounds (0 leaves it where it is). With the
// blob's rows known (Detection::rowStart), each round reads only the rows within the ellipse's
// reach and, in each, tests only the pixels near the ellipse's edge: the others are counted a
// run at a time. The centres are the same to the bit as testing every pixel.
void placeInBlob(const Detection& blob, std::vector<BodyPlacement>& bodies, double along,
                 double across, int rounds);

}  // namespace trailscope
