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
// demo's truth.csv and the batch command's trajectories.csv. Names may be quoted ("frame", as R's
// write.csv writes them) and a UTF-8 byte-order mark before the header is skipped. Throws Error
// naming the file, the line and the cause (the column too) for: a frame below 1, a number that is
// not one or not finite (nan, inf), a second row of one id in one frame, and no rows at all unless
// emptyAllowed (a run that tracked nothing).
Observations readObservationsCsv(const std::filesystem::path& file, bool emptyAllowed = false);

// What the batch command wrote into a report folder: trajectories.csv when it is there, else the
// five BTF files (the frame recovered from the time stamp, the position as written). Throws Error
// naming the file and the line for a time that is no frame's and for a second row of one id in
// one frame.
Observations readTrackerOutput(const std::filesystem::path& folder);

}  // namespace trailscope
