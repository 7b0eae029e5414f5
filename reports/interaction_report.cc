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

// The report numbers frames one past the BTF rows: a run that begins at the pose exported under
// frame f (Track::poseFrame) is reported as beginning at f + 1.
int reportedFrame(int poseFrame) { return poseFrame + 1; }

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
      x.push_back(onGrid(t.pose(k).tx));
      y.push_back(onGrid(t.pose(k).ty));
    }
  }
};

void reportGridPair(const GridTrack& a, const GridTrack& b, std::string& rows) {
  const Track& ta = *a.track;
  const Track& tb = *b.track;
  const int start = std::max(ta.poseFrame(0), tb.poseFrame(0));
  const int end = std::min(ta.poseFrame(ta.poseCount()), tb.poseFrame(tb.poseCount()));
  if (end - start < kMinimumCommonFrames) return;

  int closeCount = 0;
  int runStart = 0;
  for (int f = start; f < end; ++f) {
    const size_t ia = static_cast<size_t>(f - ta.poseFrame(0));
    const size_t ib = static_cast<size_t>(f - tb.poseFrame(0));
    const std::int64_t dx = a.x[ia] - b.x[ib];
    const std::int64_t dy = a.y[ia] - b.y[ib];
    if (dx * dx + dy * dy < kCloseSquared) {
      if (runStart == 0) runStart = reportedFrame(f);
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
  reportGridPair(GridTrack(a), GridTrack(b), rows);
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
