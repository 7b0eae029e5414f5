#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "score/observations.h"

namespace trailscope {

// Two animals (or two tracks) that stayed close for a while: one row of the interaction report.
struct Meeting {
  int firstId = 0;
  int secondId = 0;
  int startFrame = 0;  // numbered as the report numbers frames: one past the observations' frame
  int endFrame = 0;    // startFrame plus the number of close frames
  bool operator==(const Meeting&) const = default;
};

using Meetings = std::vector<Meeting>;

// An id's rows may span this many frames at most: its centres are held for every frame between.
inline constexpr int kLongestMeetingSpan = 10'000'000;

// The meetings among `observations` by the interaction report's own rule (findInteractions), for
// every pair of ids, the smaller id first, pairs in the order of their ids. An id's centres run
// from its first to its last frame; a frame in between without a row of it gets the point on the
// straight line between its neighbours, as the tracker interpolates a pose. Rows whose position
// is not finite are left out; of two rows of one id in one frame, the first counts. Throws Error
// when an id's frames span more than kLongestMeetingSpan frames.
Meetings findMeetings(const Observations& observations);

// The rows of the interaction report in `folder`, or nullopt when the folder holds none. Throws
// Error naming the file and the line for a table row that is not four whole numbers.
std::optional<Meetings> readInteractionReport(const std::filesystem::path& folder);

struct MeetingScore {
  long long trueMeetings = 0;
  long long reportMeetings = 0;
  long long matched = 0;  // true meetings matched, which is also report rows matched
};

// A report row matches a true meeting when its two track ids map through `truthIdOfTrack` (track
// id -> truth id) to the meeting's two truth ids, in either order, and their frames, start
// included and end excluded, share one frame at least. Each meeting and each row matches once
// at most; as many match as can, and among those choices the one with the most shared frames.
MeetingScore scoreMeetings(const Meetings& truth, const Meetings& rows,
                           const std::map<int, int>& truthIdOfTrack);

}  // namespace trailscope
