#include "reports/interaction_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/file_names.h"
#include "reports/folder_lock.h"
#include "reports/report_set.h"

namespace trailscope {

namespace {

constexpr int kMinimumPoses = 10;
constexpr int kMinimumCommonFrames = 10;
constexpr double kGridScale = 4.0;               // quarter-pixel grid
constexpr std::int64_t kCloseSquared = 30 * 30;  // 7.5 pixels on the quarter-pixel grid
constexpr int kRunLength = 10;                   // a run needs more close frames than this

const char kHeader[] =
    "<html><title>Trailscope Interactions Report</title>\n"
    "<body><font face=\"arial, helvetica\"><table border=\"1\" >\n"
    "<tr><td><b>Ant 1 ID</b></td><td><b>Ant 2 ID</b></td><td><b>Interaction start "
    "frame</b></td><td><b>Interaction end frame</b></td></tr>\n";
const char kFooter[] =
    "</table></font></body>\n"
    "</html>\n";

std::int64_t onGrid(double position) { return static_cast<std::int64_t>(kGridScale * position); }

// A track's positions on the quarter-pixel grid, pose by pose: computed once per track instead of
// once per pair and frame.
struct GridTrack {
  const Track* track;
  std::vector<std::int64_t> x;
  std::vector<std::int64_t> y;

  explicit GridTrack(const Track& t) : track(&t) {
    x.reserve(static_cast<size_t>(t.poseCount()));
    y.reserve(static_cast<size_t>(t.poseCount()));
    for (int k = 0; k < t.poseCount(); ++k) {
      // Frame firstFrame + k reads the pose at frame firstFrame + k + 1.
      x.push_back(onGrid(t.xAt(t.firstFrame() + k + 1)));
      y.push_back(onGrid(t.yAt(t.firstFrame() + k + 1)));
    }
  }
};

void reportGridPair(const GridTrack& a, const GridTrack& b, std::string& rows) {
  const Track& ta = *a.track;
  const Track& tb = *b.track;
  if (ta.poseCount() < kMinimumPoses || tb.poseCount() < kMinimumPoses) return;
  const int start = std::max(ta.firstFrame(), tb.firstFrame());
  const int end = std::min(ta.firstFrame() + ta.poseCount(), tb.firstFrame() + tb.poseCount());
  if (end - start < kMinimumCommonFrames) return;

  int closeCount = 0;
  int runStart = 0;
  for (int f = start; f < end; ++f) {
    const size_t ia = static_cast<size_t>(f - ta.firstFrame());
    const size_t ib = static_cast<size_t>(f - tb.firstFrame());
    const std::int64_t dx = a.x[ia] - b.x[ib];
    const std::int64_t dy = a.y[ia] - b.y[ib];
    if (dx * dx + dy * dy < kCloseSquared) {
      if (runStart == 0) runStart = f + 1;
      ++closeCount;
    } else if (closeCount > kRunLength) {
      char row[160];
      const int n =
          std::snprintf(row, sizeof row, "<tr><td>%d</td><td>%d</td><td>%d</td><td>%d</td></tr>\n",
                        ta.id(), tb.id(), runStart, runStart + closeCount);
      rows.append(row, static_cast<size_t>(n));
      closeCount = 0;
      runStart = 0;
    }
    // A far frame after too short a run changes nothing: later close frames extend that run.
  }
  // A run still open at the last common frame is not reported.
}

}  // namespace

void reportPair(const Track& a, const Track& b, std::string& rows) {
  if (a.poseCount() < kMinimumPoses || b.poseCount() < kMinimumPoses) return;
  reportGridPair(GridTrack(a), GridTrack(b), rows);
}

void writeInteractionReport(const TrackList& finished, const TrackList& active,
                            OutputFile& file) {
  // Tracks too short for any pair keep their place in the order but need no grid.
  std::vector<GridTrack> tracks;
  for (const TrackList* list : {&finished, &active}) {
    for (const auto& track : *list) {
      if (track->poseCount() >= kMinimumPoses) tracks.emplace_back(*track);
    }
  }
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

void writeInteractionReport(const TrackList& finished, const TrackList& active,
                            const std::filesystem::path& folder) {
  const FolderLock lock(folder);
  ReportSet set(lock);
  writeInteractionReport(finished, active, set.add(kInteractionReportFileName));
  set.commit();
}

}  // namespace trailscope
