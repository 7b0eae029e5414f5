#pragma once

#include <filesystem>
#include <vector>

namespace trailscope {

// One animal (or one track) at one frame: what the truth says or what a tracker wrote.
struct Observation {
  int frame = 0;             // 1 = the video's first frame
  int id = 0;                // truth id or track id
  double x = 0.0;            // image pixels, from the left
  double y = 0.0;            // image pixels, downward
  double heading = 0.0;      // degrees from +x toward +y (clockwise on screen)
  bool hasHeading = false;   // false when the source gives no heading
};

using Observations = std::vector<Observation>;

// A CSV file with a header line naming at least the columns frame, id, x and y (any order,
// other columns ignored) and optionally heading_deg; one observation per line. This is the
// demo's truth.csv and the batch command's trajectories.csv. Throws Error naming the file, the
// line and the cause.
Observations readObservationsCsv(const std::filesystem::path& file);

// What the batch command wrote into a report folder: trajectories.csv when it is there, else the
// five BTF files (the frame recovered from the time stamp, the position as written).
Observations readTrackerOutput(const std::filesystem::path& folder);

}  // namespace trailscope
