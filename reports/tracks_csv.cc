/*
 * Builds the per-track table as text, one row per track in id order, and passes it to the output
 * file in blocks. Options are checked before anything is written.
 */
#include "reports/tracks_csv.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/error.h"
#include "reports/number_text.h"

namespace trailscope {

const char kTracksHeader[] =
    "id,first_frame,last_frame,poses,path_length_px,mean_speed_px_s,matched_fraction\n";

void TrackTableOptions::check() const { CsvOptions{fps}.check(); }

void writeTracksCsv(const ExportedTracks& exported, const TrackTableOptions& options,
                    OutputFile& file) {
  options.check();
  // Only the list of pointers is copied and sorted; the caller's order stays as it was.
  ExportedTracks tracks = exported;
  std::sort(tracks.begin(), tracks.end(),
            [](const Track* a, const Track* b) { return a->id() < b->id(); });

  std::string text = kTracksHeader;
  for (const Track* t : tracks) {
    // Positions (0,0), (3,4), (3,10) give 5 + 6 = 11 px; at 25 fps the two steps last 0.08 s, so
    // the speed is 137.5.
    double path = 0.0;
    for (int k = 1; k < t->poseCount(); ++k) {
      const PoseMatrix& a = t->pose(k - 1);
      const PoseMatrix& b = t->pose(k);
      path += std::hypot(b.tx - a.tx, b.ty - a.ty);
    }
    appendInteger(text, t->id());
    text += ',';
    appendInteger(text, t->poseFrame(0));
    text += ',';
    appendInteger(text, t->lastFrame());
    text += ',';
    appendInteger(text, t->poseCount());
    text += ',';
    appendShortest(text, path);
    text += ',';
    // A single pose has no duration, so no speed.
    if (t->poseCount() > 1) appendShortest(text, path / ((t->poseCount() - 1) / options.fps));
    text += ',';
    // Without a count above zero the field stays empty, which also avoids dividing by zero.
    const auto frames = options.frames.find(t->id());
    if (frames != options.frames.end() && frames->second.followed > 0) {
      appendShortest(text, frames->second.matched / static_cast<double>(frames->second.followed));
    }
    text += '\n';
    if (text.size() >= (1 << 16)) {
      file.write(text);
      text.clear();
    }
  }
  // Writes the remainder, or just the header when there are no tracks.
  file.write(text);
}

}  // namespace trailscope
