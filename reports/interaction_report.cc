#include "reports/interaction_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/file_names.h"
#include "io/folder_lock.h"
#include "io/report_set.h"

namespace trailscope {

namespace {

constexpr int kMinimumCommonFrames = 10;
constexpr double kGridScale = 4.0;               // quarter-pixel grid
constexpr std::int64_t kCloseSquared = 30 * 30;  // 7.5 pixels on the quarter-pixel grid
static_assert(kCloseSquared == static_cast<std::int64_t>(kGridScale * kInteractionDistance) *
                                   static_cast<std::int64_t>(kGridScale * kInteractionDistance));
// Keeps a squared distance on the grid within 64 bits: (2 * 4e8)^2 * 2 < 2^63.
constexpr double kLargestCoordinate = 1e8;

const char kHeader[] =
    "<html><title>Trailscope Interactions Report</title>\n"
    "<body><font face=\"arial, helvetica\"><table border=\"1\" >\n"
    "<tr><td><b>Ant 1 ID</b></td><td><b>Ant 2 ID</b></td><td><b>Interaction start "
    "frame</b></td><td><b>Interaction end frame</b></td></tr>\n";
const char kFooter[] =
    "</table></font></body>\n"
    "</html>\n";

std::int64_t onGrid(double position) { return static_cast<std::int64_t>(kGridScale * position); }

// The report numbers frames one past the BTF rows: a run that begins at the pose exported under
// frame f (Track::poseFrame) is reported as beginning at f + 1.
int reportedFrame(int poseFrame) { return poseFrame + 1; }

// Positions on the quarter-pixel grid, frame by frame from firstFrame: computed once per track
// instead of once per pair and frame.
struct GridSeries {
  int firstFrame = 0;
  std::vector<std::int64_t> x;
  std::vector<std::int64_t> y;

  int endFrame() const { return firstFrame + static_cast<int>(x.size()); }
};

// Calls found(run) for each run of the pair, in frame order.
template <typename Found>
void forEachRun(const GridSeries& a, const GridSeries& b, Found found) {
  const int start = std::max(a.firstFrame, b.firstFrame);
  const int end = std::min(a.endFrame(), b.endFrame());
  if (end - start < kMinimumCommonFrames) return;

  int closeCount = 0;
  int runStart = 0;
  for (int f = start; f < end; ++f) {
    const size_t ia = static_cast<size_t>(f - a.firstFrame);
    const size_t ib = static_cast<size_t>(f - b.firstFrame);
    const std::int64_t dx = a.x[ia] - b.x[ib];
    const std::int64_t dy = a.y[ia] - b.y[ib];
    if (dx * dx + dy * dy < kCloseSquared) {
      if (closeCount == 0) runStart = reportedFrame(f);
      ++closeCount;
    } else if (closeCount > kInteractionFrames) {
      found(InteractionRun{runStart, runStart + closeCount});
      closeCount = 0;
    }
    // A far frame after too short a run changes nothing: later close frames extend that run.
  }
  // A run still open at the last common frame is not reported.
}

struct GridTrack {
  const Track* track;
  GridSeries grid;

  explicit GridTrack(const Track& t) : track(&t) {
    grid.firstFrame = t.poseFrame(0);
    grid.x.reserve(static_cast<size_t>(t.poseCount()));
    grid.y.reserve(static_cast<size_t>(t.poseCount()));
    for (int k = 0; k < t.poseCount(); ++k) {
      grid.x.push_back(onGrid(t.pose(k).tx));
      grid.y.push_back(onGrid(t.pose(k).ty));
    }
  }
};

void reportGridPair(const GridTrack& a, const GridTrack& b, std::string& rows) {
  forEachRun(a.grid, b.grid, [&](const InteractionRun& run) {
    char row[160];
    const int n =
        std::snprintf(row, sizeof row, "<tr><td>%d</td><td>%d</td><td>%d</td><td>%d</td></tr>\n",
                      a.track->id(), b.track->id(), run.startFrame, run.endFrame);
    rows.append(row, static_cast<size_t>(n));
  });
}

GridSeries onGrid(const CentreSeries& series) {
  GridSeries grid;
  grid.firstFrame = series.firstFrame;
  const size_t count = std::min(series.x.size(), series.y.size());
  grid.x.reserve(count);
  grid.y.reserve(count);
  // Not a number goes to a bound too: a cast of it would be undefined.
  const auto bounded = [](double v) {
    return onGrid(v >= -kLargestCoordinate ? std::min(v, kLargestCoordinate) : -kLargestCoordinate);
  };
  for (size_t i = 0; i < count; ++i) {
    grid.x.push_back(bounded(series.x[i]));
    grid.y.push_back(bounded(series.y[i]));
  }
  return grid;
}

}  // namespace

void reportPair(const Track& a, const Track& b, std::string& rows) {
  reportGridPair(GridTrack(a), GridTrack(b), rows);
}

std::vector<InteractionRun> findInteractions(const CentreSeries& first,
                                             const CentreSeries& second) {
  std::vector<InteractionRun> runs;
  forEachRun(onGrid(first), onGrid(second),
             [&](const InteractionRun& run) { runs.push_back(run); });
  return runs;
}

void writeInteractionReport(const ExportedTracks& exported, OutputFile& file) {
  std::vector<GridTrack> tracks;
  tracks.reserve(exported.size());
  for (const Track* track : exported) tracks.emplace_back(*track);
  // Written in chunks: stuck tracks that share a blob for hours can make a report of many rows.
  std::string text = kHeader;
  for (size_t i = 0; i < tracks.size(); ++i) {
    for (size_t j = i + 1; j < tracks.size(); ++j) {
      reportGridPair(tracks[i], tracks[j], text);
      if (text.size() >= (1 << 16)) {
        file.write(text);
        text.clear();
      }
    }
  }
  text += kFooter;
  file.write(text);
}

void writeInteractionReport(const ExportedTracks& tracks, const std::filesystem::path& folder) {
  const FolderLock lock(folder);
  ReportSet set(lock);
  writeInteractionReport(tracks, set.add(kInteractionReportFileName));
  set.commit();
}

}  // namespace trailscope
