#pragma once

#include <string>
#include <vector>

#include "demo/colony.h"

namespace trailscope::demo {

// Appends the truth.csv rows of one frame: "frame,id,x,y,heading_deg", ids from 1, three decimals.
void appendTruthRows(std::string& out, int frame, const std::vector<Ant>& ants);

}  // namespace trailscope::demo
