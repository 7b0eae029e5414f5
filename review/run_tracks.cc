#include "review/run_tracks.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace trailscope {

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kLever = 100.0;

// The heading as the writers print it: through single precision, to six decimals.
double printedHeading(double degrees) {
  return std::round(static_cast<double>(static_cast<float>(degrees)) * 1e6) / 1e6;
}

// The heading headingDegrees() gives for a lever of (dx, dy) whole pixels.
double leverHeading(int dx, int dy) {
  const float angle = static_cast<float>(std::atan2(static_cast<double>(static_cast<float>(dy)),
                                                    static_cast<double>(static_cast<float>(dx))));
  return static_cast<double>(angle) * kRadiansToDegrees;
}

// The whole-pixel lever whose printed heading is closest to `degrees` (exactly it for a heading
// a writer printed). Levers near the ideal one only: rounding moves each end by half a pixel.
std::pair<int, int> nearestLever(double degrees) {
  const double radians = degrees / kRadiansToDegrees;
  const int cx = static_cast<int>(std::lround(kLever * std::cos(radians)));
  const int cy = static_cast<int>(std::lround(kLever * std::sin(radians)));
  const double wanted = printedHeading(degrees);
  std::pair<int, int> best{cx, cy};
  double bestError = std::numeric_limits<double>::infinity();
  for (int dy = cy - 2; dy <= cy + 2; ++dy) {
    for (int dx = cx - 2; dx <= cx + 2; ++dx) {
      double error = std::fabs(printedHeading(leverHeading(dx, dy)) - wanted);
      error = std::min(error, 360.0 - error);  // -180 and 180 are one direction
      if (error < bestError) {
        bestError = error;
        best = {dx, dy};
      }
    }
  }
  return best;
}

}  // namespace

RunTracks::RunTracks(std::map<int, TrackRows> byId) : byId_(std::move(byId)) {
  int last = 0;
  for (const auto& [id, track] : byId_) last = std::max(last, track.lastFrame());
  byFrame_.resize(static_cast<size_t>(last) + 1);
  for (const auto& [id, track] : byId_) {
    for (int f = track.firstFrame; f <= track.lastFrame(); ++f) byFrame_[f].push_back(id);
    rowCount_ += static_cast<long long>(track.rows.size());
  }
}

void RunTracks::replace(std::map<int, TrackRows> changed) {
  for (auto& [id, rows] : changed) {
    if (const auto old = byId_.find(id); old != byId_.end()) {
      for (int f = old->second.firstFrame; f <= old->second.lastFrame(); ++f) {
        std::vector<int>& here = byFrame_[f];
        here.erase(std::lower_bound(here.begin(), here.end(), id));
      }
      rowCount_ -= static_cast<long long>(old->second.rows.size());
      byId_.erase(old);
    }
    if (rows.rows.empty()) continue;
    if (rows.lastFrame() >= static_cast<int>(byFrame_.size())) {
      byFrame_.resize(static_cast<size_t>(rows.lastFrame()) + 1);
    }
    for (int f = rows.firstFrame; f <= rows.lastFrame(); ++f) {
      std::vector<int>& here = byFrame_[f];
      here.insert(std::lower_bound(here.begin(), here.end(), id), id);
    }
    rowCount_ += static_cast<long long>(rows.rows.size());
    byId_.emplace(id, std::move(rows));
  }
  // lastFrame() is the last frame with a row.
  while (byFrame_.size() > 1 && byFrame_.back().empty()) byFrame_.pop_back();
}

const std::vector<int>& RunTracks::idsAt(int frame) const {
  static const std::vector<int> kNone;
  if (frame < 0 || frame >= static_cast<int>(byFrame_.size())) return kNone;
  return byFrame_[frame];
}

int RunTracks::idOf(int origin, int frame) const {
  for (int id : idsAt(frame)) {
    if (byId_.at(id).at(frame).origin == origin) return id;
  }
  return -1;
}

const TrackRows* RunTracks::find(int id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : &it->second;
}

PoseMatrix poseFromRow(const TrackRow& row) {
  // Headings come in a few thousand distinct values: each lever is searched for once.
  static std::mutex mutex;
  static std::unordered_map<double, std::pair<int, int>> levers;
  std::pair<int, int> lever;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = levers.find(row.heading);
    if (it == levers.end()) it = levers.emplace(row.heading, nearestLever(row.heading)).first;
    lever = it->second;
  }
  // c and s chosen so that transformPoints moves the lever's far end exactly `lever` whole pixels
  // away from where it moves the centre: each product lands in the middle of the range that
  // rounds (adds 0.5, truncates toward zero) to the wanted pixel.
  const PointList centre = {{0, 0}};
  PointList moved = centre;
  transformPoints(moved, PoseMatrix::translation(row.x, row.y));
  const auto middle = [](int pixel) {
    return pixel > 0 ? pixel + 0.5 : pixel < 0 ? pixel - 0.5 : 0.0;
  };
  const double c = (middle(moved[0].x + lever.first) - 0.5 - row.x) / kLever;
  const double s = (middle(moved[0].y + lever.second) - 0.5 - row.y) / kLever;
  return {c, s, row.x, row.y};
}

TrackList tracksFromRows(const RunTracks& tracks) {
  TrackList list;
  for (const auto& [id, rows] : tracks.byId()) {
    const TrackRow& first = rows.rows.front();
    auto track = std::make_unique<Track>(rows.firstFrame, static_cast<int>(first.x),
                                         static_cast<int>(first.y), id);
    for (const TrackRow& row : rows.rows) {
      if (row.kind) {
        track->appendPose(poseFromRow(row), *row.kind);
      } else {
        track->appendPose(poseFromRow(row));
      }
    }
    list.push_back(std::move(track));
  }
  return list;
}

}  // namespace trailscope
