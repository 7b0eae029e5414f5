#include "interaction_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "output_file.h"

namespace trailscope {

namespace {

constexpr int kMinimumPoses = 10;
constexpr int kMinimumCommonFrames = 10;
constexpr double kGridScale = 4.0;              // quarter-pixel grid
constexpr std::int64_t kCloseSquared = 30 * 30;  // 7.5 pixels on the quarter-pixel grid
constexpr int kRunLength = 10;                  // a run needs more close frames than this

const char kHeader[] =
    "<html><title>Trailscope Interactions Report</title>\n"
    "<body><font face=\"arial, helvetica\"><table border=\"1\" >\n"
    "<tr><td><b>Ant 1 ID</b></td><td><b>Ant 2 ID</b></td><td><b>Interaction start "
    "frame</b></td><td><b>Interaction end frame</b></td></tr>\n";
const char kFooter[] =
    "</table></font></body>\n"
    "</html>\n";

std::int64_t onGrid(double position) { return static_cast<std::int64_t>(kGridScale * position); }

}  // namespace

void reportPair(const Track& a, const Track& b, std::string& rows) {
  if (a.poseCount() < kMinimumPoses || b.poseCount() < kMinimumPoses) return;
  const int start = std::max(a.firstFrame(), b.firstFrame());
  const int end = std::min(a.firstFrame() + a.poseCount(), b.firstFrame() + b.poseCount());
  if (end - start < kMinimumCommonFrames) return;

  int closeCount = 0;
  int runStart = 0;
  for (int f = start; f < end; ++f) {
    const std::int64_t dx = onGrid(a.xAt(f + 1)) - onGrid(b.xAt(f + 1));
    const std::int64_t dy = onGrid(a.yAt(f + 1)) - onGrid(b.yAt(f + 1));
    if (dx * dx + dy * dy < kCloseSquared) {
      if (runStart == 0) runStart = f + 1;
      ++closeCount;
    } else if (closeCount > kRunLength) {
      char row[160];
      const int n = std::snprintf(row, sizeof row,
                                  "<tr><td>%d</td><td>%d</td><td>%d</td><td>%d</td></tr>\n", a.id(),
                                  b.id(), runStart, runStart + closeCount);
      rows.append(row, static_cast<size_t>(n));
      closeCount = 0;
      runStart = 0;
    }
    // A far frame after too short a run changes nothing: later close frames extend that run.
  }
  // A run still open at the last common frame is not reported.
}

void writeInteractionReport(const TrackList& finished, const TrackList& active,
                            const std::filesystem::path& folder) {
  std::vector<const Track*> tracks;
  for (const TrackList* list : {&finished, &active}) {
    for (const auto& track : *list) tracks.push_back(track.get());
  }
  std::string text = kHeader;
  for (size_t i = 0; i < tracks.size(); ++i) {
    for (size_t j = i + 1; j < tracks.size(); ++j) reportPair(*tracks[i], *tracks[j], text);
  }
  text += kFooter;

  OutputFile file(folder / "interaction_report.html");
  file.write(text);
  file.finish();
  file.commit();
}

}  // namespace trailscope
