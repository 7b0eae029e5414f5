#pragma once

#include <vector>

namespace trailscope {

// One contact: animals whose tracks came together and parted, and how sure the identity pass is
// of who left as whom.
struct ContactEvent {
  int firstFrame = 0;
  int lastFrame = 0;
  // The ids (after the pass) of the animals in it, ascending.
  std::vector<int> ids;
  // Nats between the chosen pairing of entering and leaving animals and the next best one (4.6
  // is 100 : 1); infinity when there was no other choice.
  double margin = 0.0;
  // The pass paired them otherwise than the tracker had.
  bool changed = false;
};

}  // namespace trailscope
