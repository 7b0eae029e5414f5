#include "reports/tracks_csv.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "reports/exported_tracks.h"
#include "reports/number_text.h"

namespace trailscope {

const char kTracksHeader[] =
    "id,first_frame,last_frame,poses,path_length_px,mean_speed_px_s,matched_fraction\n";

void TrackTableOptions::check() const {
  CsvOptions{fps, {}, minimumPoses}.check();
  if (lastFrameRead < 1) {
    throw Error("last frame read " + std::to_string(lastFrameRead) + ": must be 1 or more");
  }
}

void writeTracksCsv(const TrackList& finished, const TrackList& active,
                    const TrackTableOptions& options, OutputFile& file) {
  options.check();
  // Each exported track with the frame its life ended in; 0 when that is unknown.
  std::vector<std::pair<const Track*, int>> rows;
  for (const Track* t : exportedTracks(finished, {}, options.minimumPoses)) {
    const auto retired = options.retiredAt.find(t->id());
    rows.emplace_back(t, retired == options.retiredAt.end() ? 0 : retired->second);
  }
  for (const Track* t : exportedTracks({}, active, options.minimumPoses))
    rows.emplace_back(t, options.lastFrameRead);
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first->id() < b.first->id(); });

  std::string text = kTracksHeader;
  for (const auto& [t, lifeEnd] : rows) {
    double path = 0.0;
    const int first = t->poseFrame(0);
    for (int k = 1; k < t->poseCount(); ++k) {
      const PoseMatrix& a = t->pose(k - 1);
      const PoseMatrix& b = t->pose(k);
      path += std::hypot(b.tx - a.tx, b.ty - a.ty);
    }
    appendInteger(text, t->id());
    text += ',';
    appendInteger(text, first);
    text += ',';
    appendInteger(text, t->lastFrame());
    text += ',';
    appendInteger(text, t->poseCount());
    text += ',';
    appendShortest(text, path);
    text += ',';
    appendShortest(text, path / ((t->poseCount() - 1) / options.fps));
    text += ',';
    // A track born in frame B and retired in frame R could have been matched in R - B + 1 frames.
    if (lifeEnd != 0)
      appendShortest(text, t->poseCount() / static_cast<double>(lifeEnd - first + 1));
    text += '\n';
    if (text.size() >= (1 << 16)) {
      file.write(text);
      text.clear();
    }
  }
  file.write(text);
}

}  // namespace trailscope
