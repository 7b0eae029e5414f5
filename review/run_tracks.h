#pragma once

#include <map>
#include <optional>
#include <vector>

#include "track/track.h"

namespace trailscope {

// One row of trajectories.csv: an animal's pose at one frame.
struct TrackRow {
  double x = 0.0;        // full-resolution pixels, from the left
  double y = 0.0;        // full-resolution pixels, downward
  double heading = 0.0;  // degrees from +x toward +y, -180 to 180
  // How the pose came about; unset when the run did not record it (the classic method).
  std::optional<PoseKind> kind;
  // The id the run wrote this row under; -1 for a row a correction filled in. Corrections move
  // rows between ids, and this says where each came from.
  int origin = -1;
};

// One id's rows: one per frame, from firstFrame on, without a gap (as the tracker writes them).
struct TrackRows {
  int firstFrame = 0;
  std::vector<TrackRow> rows;

  int lastFrame() const { return firstFrame + static_cast<int>(rows.size()) - 1; }
  bool covers(int frame) const { return frame >= firstFrame && frame <= lastFrame(); }
  const TrackRow& at(int frame) const { return rows[frame - firstFrame]; }
};

// A run's tracks held in memory, by id, with an index by frame for drawing and checking.
class RunTracks {
 public:
  RunTracks() = default;
  // Takes the tracks by id; every TrackRows must hold one row at least.
  explicit RunTracks(std::map<int, TrackRows> byId);

  // Gives each id in `changed` its new rows (none: the id is gone), the index by frame following,
  // in time proportional to the rows of those ids, old and new: the rest is not copied.
  void replace(std::map<int, TrackRows> changed);

  const std::map<int, TrackRows>& byId() const { return byId_; }
  // The ids with a row in `frame`, ascending; empty for a frame without one.
  const std::vector<int>& idsAt(int frame) const;
  // The id's rows, or null when the run has no such id.
  const TrackRows* find(int id) const;
  // The id that now holds the row the run wrote under `origin` in `frame`; -1 when none does.
  int idOf(int origin, int frame) const;
  // The last frame with a row (0 when there is none).
  int lastFrame() const { return static_cast<int>(byFrame_.size()) - 1; }
  long long rowCount() const { return rowCount_; }

 private:
  std::map<int, TrackRows> byId_;
  std::vector<std::vector<int>> byFrame_;  // index: frame
  long long rowCount_ = 0;
};

// A pose whose position is the row's and whose headingDegrees() gives back the row's heading as
// trajectories.csv and angle.btf write it (the writers measure a heading on a lever moved to
// whole pixels, so the nearest such lever is found). Used to write loaded tracks again.
PoseMatrix poseFromRow(const TrackRow& row);

// The rows as Tracks for the report writers, in id order; the Tracks record pose kinds when the
// rows do.
TrackList tracksFromRows(const RunTracks& tracks);

}  // namespace trailscope
