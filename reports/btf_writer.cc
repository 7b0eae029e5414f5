#include "reports/btf_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "io/folder_lock.h"
#include "io/output_file.h"

namespace trailscope {

namespace {

// Appends the number and a newline. to_chars is exact like printf and ignores the locale, which a
// GUI application may have set to one with a decimal comma.
template <typename T, typename... Format>
void appendLine(std::string& out, T value, Format... format) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
  out.append(buffer, result.ptr);
  out.push_back('\n');
}

}  // namespace

int btfTimestamp(int frame) { return static_cast<int>(frame * kMillisecondsPerFrame); }

void writeBtf(const ExportedTracks& tracks, ReportSet& set) {
  // Each track covers consecutive frames, so the rows sorted by frame come from a sweep over the
  // frames: tracks join the set of covering tracks at their first frame and leave after their
  // last, and the set is kept in track order. No list of all rows is built.
  std::vector<size_t> byStart(tracks.size());
  for (size_t i = 0; i < byStart.size(); ++i) byStart[i] = i;
  std::stable_sort(byStart.begin(), byStart.end(), [&](size_t a, size_t b) {
    return tracks[a]->poseFrame(0) < tracks[b]->poseFrame(0);
  });

  std::vector<OutputFile*> files;
  for (const char* name : kBtfFileNames) files.push_back(&set.add(name));
  std::array<std::string, 5> columns;
  const auto flush = [&](size_t atLeast) {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].size() < atLeast) continue;
      files[c]->write(columns[c]);
      columns[c].clear();
    }
  };

  std::set<size_t> covering;
  size_t nextStart = 0;
  int frame = 0;
  while (nextStart < byStart.size() || !covering.empty()) {
    // Frames without any track are skipped.
    if (covering.empty()) frame = tracks[byStart[nextStart]]->poseFrame(0);
    while (nextStart < byStart.size() && tracks[byStart[nextStart]]->poseFrame(0) == frame) {
      covering.insert(byStart[nextStart++]);
    }
    for (auto it = covering.begin(); it != covering.end();) {
      const Track& t = *tracks[*it];
      const PoseMatrix& pose = t.pose(frame - t.poseFrame(0));
      appendLine(columns[0], btfTimestamp(frame));
      appendLine(columns[1], static_cast<int>(pose.tx));
      appendLine(columns[2], static_cast<int>(pose.ty));
      const float heading = static_cast<float>(pose.headingDegrees());
      appendLine(columns[3], static_cast<double>(heading), std::chars_format::fixed, 6);
      appendLine(columns[4], t.id());
      it = frame == t.lastFrame() ? covering.erase(it) : std::next(it);
    }
    flush(1 << 16);
    ++frame;
  }
  flush(0);
}

void writeBtf(const ExportedTracks& tracks, const std::filesystem::path& folder) {
  const FolderLock lock(folder);
  ReportSet set(lock);
  writeBtf(tracks, set);
  set.commit();
}

}  // namespace trailscope
