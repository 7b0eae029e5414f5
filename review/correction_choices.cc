/*
 * Answers two questions of the review window from the run's rows, without changing them: which id
 * lies near a point, and which ids could be joined to a given one.
 */
#include "review/correction_choices.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trailscope {

int idNear(const RunTracks& tracks, int frame, double x, double y, double reach) {
  int nearest = -1;
  double best = reach;
  // Frames outside the tables are answered here, before any rows are looked up.
  if (frame < 0 || frame > tracks.lastFrame()) return nearest;
  for (int id : tracks.idsAt(frame)) {
    const TrackRow& row = tracks.find(id)->at(frame);
    const double d = std::hypot(row.x - x, row.y - y);
    // Starting from `reach`, this accepts a row exactly that far away; on equal distances the
    // later id in the list wins.
    if (d <= best) {
      best = d;
      nearest = id;
    }
  }
  return nearest;
}

std::vector<int> mergePartners(const RunTracks& tracks, int id) {
  const TrackRows* own = tracks.find(id);
  if (!own) return {};
  std::vector<std::pair<int, int>> byGap;  // frames between the two, id
  for (const auto& [other, rows] : tracks.byId()) {
    if (other == id) continue;
    if (rows.lastFrame() < own->firstFrame) {
      // Last frame 7 and first frame 10 give 3; directly adjoining tracks give 1. Overlapping ids
      // match neither branch.
      byGap.emplace_back(own->firstFrame - rows.lastFrame(), other);
    } else if (rows.firstFrame > own->lastFrame()) {
      byGap.emplace_back(rows.firstFrame - own->lastFrame(), other);
    }
  }
  std::sort(byGap.begin(), byGap.end());
  std::vector<int> out;
  for (const auto& [gap, other] : byGap) out.push_back(other);
  return out;
}

}  // namespace trailscope
