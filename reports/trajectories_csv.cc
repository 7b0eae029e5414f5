#include "reports/trajectories_csv.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "reports/number_text.h"

namespace trailscope {

const char kTrajectoriesHeader[] = "frame,time_s,id,x,y,heading_deg,predicted,contact\n";

void CsvOptions::check() const {
  if (!std::isfinite(fps) || fps <= 0.0) {
    std::string text;
    appendShortest(text, fps);
    throw Error("frame rate " + text + ": must be above 0 frames per second");
  }
}

void writeTrajectoriesCsv(const ExportedTracks& tracks, const CsvOptions& options,
                          OutputFile& file) {
  options.check();
  // A sweep over the frames, as for the BTF files: each track covers consecutive frames, so it
  // joins the covering set at its first frame and leaves after its last. The set is ordered by
  // id, which gives the rows of one frame in id order without a list of all rows.
  std::vector<const Track*> byStart = tracks;
  std::stable_sort(byStart.begin(), byStart.end(), [](const Track* a, const Track* b) {
    return a->poseFrame(0) < b->poseFrame(0);
  });

  std::string text = kTrajectoriesHeader;
  std::string prefix;
  std::set<std::pair<int, const Track*>> covering;  // (id, track)
  size_t nextStart = 0;
  int frame = 0;
  while (nextStart < byStart.size() || !covering.empty()) {
    if (covering.empty()) frame = byStart[nextStart]->poseFrame(0);
    while (nextStart < byStart.size() && byStart[nextStart]->poseFrame(0) == frame) {
      covering.emplace(byStart[nextStart]->id(), byStart[nextStart]);
      ++nextStart;
    }
    // "frame,time_s," is the same for every row of the frame.
    prefix.clear();
    appendInteger(prefix, frame);
    prefix += ',';
    appendShortest(prefix, frame / options.fps);
    prefix += ',';
    for (auto it = covering.begin(); it != covering.end();) {
      const Track& t = *it->second;
      const int k = frame - t.poseFrame(0);
      const PoseMatrix& pose = t.pose(k);
      text += prefix;
      appendInteger(text, t.id());
      text += ',';
      appendShortest(text, pose.tx);
      text += ',';
      appendShortest(text, pose.ty);
      text += ',';
      // The heading passes through single precision, as in angle.btf.
      appendFixed(text, static_cast<double>(static_cast<float>(pose.headingDegrees())), 6);
      text += ',';
      const std::optional<PoseKind> kind = t.poseKind(k);
      if (kind) text += *kind == PoseKind::kInterpolated ? '1' : '0';
      text += ',';
      if (kind) text += *kind == PoseKind::kContact ? '1' : '0';
      text += '\n';
      it = frame == t.lastFrame() ? covering.erase(it) : std::next(it);
    }
    if (text.size() >= (1 << 16)) {
      file.write(text);
      text.clear();
    }
    ++frame;
  }
  file.write(text);
}

}  // namespace trailscope
