/*
 * Range checks for the robust method's settings, run by the tracker's constructor before it uses
 * them. Each field goes through one helper that throws on the first failure, so later fields stay
 * unchecked until the earlier ones pass.
 */
#include "tracking/robust/robust_options.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace trailscope {

namespace {

// Integer fields arrive as double, so the text shows decimals: erosions of 11 reads "robust option
// erosions = 11.000000 is outside [1, 10]".
void require(bool ok, const char* field, double value, const char* range) {
  if (!ok || std::isnan(value)) {
    throw std::invalid_argument(std::string("robust option ") + field + " = " +
                                std::to_string(value) + " is outside " + range);
  }
}

}  // namespace

void RobustOptions::check() const {
  require(gate > 0.0, "gate", gate, "(0, inf)");
  require(extraSlotCost >= 0.0, "extraSlotCost", extraSlotCost, "[0, inf)");
  require(preSplitArea >= 1.0, "preSplitArea", preSplitArea, "[1, inf)");
  require(minPartArea >= 0.0 && minPartArea <= 1.0, "minPartArea", minPartArea, "[0, 1]");
  require(erosions >= 1 && erosions <= 10, "erosions", erosions, "[1, 10]");
  require(minCoreArea >= 1, "minCoreArea", minCoreArea, "[1, inf)");
  require(splitRounds >= 1 && splitRounds <= 20, "splitRounds", splitRounds, "[1, 20]");
  require(placeRounds >= 0 && placeRounds <= 20, "placeRounds", placeRounds, "[0, 20]");
  require(placeOutsideCost > 0.0 && placeOutsideCost <= 10.0, "placeOutsideCost", placeOutsideCost,
          "(0, 10]");
  require(placeTurn >= 0.0 && placeTurn <= 1.0, "placeTurn", placeTurn, "[0, 1]");
  require(placeMinHidden >= 0.0, "placeMinHidden", placeMinHidden, "[0, inf)");
  require(placeMaxShift > 0.0, "placeMaxShift", placeMaxShift, "(0, inf)");
  require(coreErosions >= 0 && coreErosions <= 5, "coreErosions", coreErosions, "[0, 5]");
  // Above 1, a track's velocity would grow with every frame it shares a detection.
  require(overlapDamping >= 0.0 && overlapDamping <= 1.0, "overlapDamping", overlapDamping, "[0, 1]");
  require(lostAfterMisses >= 1, "lostAfterMisses", lostAfterMisses, "[1, inf)");
  require(keepLostFrames >= 0, "keepLostFrames", keepLostFrames, "[0, inf)");
  require(refindRadius >= 0.0, "refindRadius", refindRadius, "[0, inf)");
  require(refindGrowth >= 0.0, "refindGrowth", refindGrowth, "[0, inf)");
  require(duplicateFrames >= 1, "duplicateFrames", duplicateFrames, "[1, inf)");
  // Also a divisor when the tracker counts the animals a detection holds, so it must not be zero.
  require(duplicateArea >= 1.0, "duplicateArea", duplicateArea, "[1, inf)");
  require(duplicateCover > 0.0, "duplicateCover", duplicateCover, "(0, inf)");
  require(motionSpeed >= 0.0, "motionSpeed", motionSpeed, "[0, inf)");
  // Within these bounds the running vote stays between -1 and 1; at 0 it never moves, and motion
  // turns no heading.
  require(voteWeight >= 0.0 && voteWeight <= 1.0, "voteWeight", voteWeight, "[0, 1]");
  require(skewMin >= 0.0, "skewMin", skewMin, "[0, inf)");
  require(birthArea >= 0.0, "birthArea", birthArea, "[0, inf)");
  require(crowdArea > 0.0, "crowdArea", crowdArea, "(0, inf)");
  require(crowdFrames >= 0, "crowdFrames", crowdFrames, "[0, inf)");
  // The areas go round a ring of this size; at 0 the tracker would index an empty list and take a
  // remainder by zero.
  require(areaHistory >= 1, "areaHistory", areaHistory, "[1, inf)");
}

}  // namespace trailscope
