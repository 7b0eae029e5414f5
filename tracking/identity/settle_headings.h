#pragma once

#include <vector>

#include "track/pose_matrix.h"
#include "track/track.h"

namespace trailscope {

// Settings of settleHeadings.
struct HeadingSettleOptions {
  // Cost, in nats, of turning round the head end the tracker gave an animal measured alone (its
  // head then comes from the body's shape or its walk, and is rarely wrong); > 0.
  double aloneCost = 6.0;
  // How far an animal turns from one frame to the next, in degrees: a turn of this much costs
  // half a nat, a turn of 180 degrees (head and tail exchanged) (180 / turnSigma)² / 2; > 0.
  double turnSigma = 30.0;
  // Cost, in nats, of a head pointing away from where an animal in contact walks (faster than
  // walkSpeed pixels per frame over walkFrames frames either side): animals walk forwards;
  // >= 0, >= 0, >= 1.
  double walkCost = 2.0;
  double walkSpeed = 0.5;
  int walkFrames = 3;

  // Throws std::invalid_argument naming the field and the value that is out of range.
  void check() const;
};

// Chooses, for every pose of one animal's consecutive poses, its heading or the opposite one,
// for the least total cost over the whole run (a two-state Viterbi): poses measured alone keep
// theirs unless their neighbours all disagree; poses in contact with another animal, where the
// body's axis is known but not which end is the head, and interpolated poses follow the turns of
// least cost between the alone poses on either side. `kinds` is parallel to `poses`.
void settleHeadings(std::vector<PoseMatrix>& poses, const std::vector<PoseKind>& kinds,
                    const HeadingSettleOptions& options = {});

}  // namespace trailscope
