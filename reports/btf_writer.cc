#include "btf_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "output_file.h"

namespace trailscope {

namespace {

constexpr int kMinimumPoses = 10;
constexpr double kMillisecondsPerFrame = 33.33333206176758;

struct Observation {
  int frame;
  const Track* track;
};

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

void writeBtf(const TrackList& finished, const TrackList& active,
              const std::filesystem::path& folder) {
  static const char* const kNames[] = {"timestamp.btf", "ximage.btf", "yimage.btf", "angle.btf",
                                       "id.btf"};
  std::vector<Observation> observations;
  for (const TrackList* list : {&finished, &active}) {
    for (const auto& track : *list) {
      if (track->poseCount() < kMinimumPoses) continue;
      for (int k = 0; k < track->poseCount(); ++k) {
        observations.push_back({track->firstFrame() + k, track.get()});
      }
    }
  }
  // Equal frames keep the order in which they were added.
  std::stable_sort(observations.begin(), observations.end(),
                   [](const Observation& a, const Observation& b) { return a.frame < b.frame; });

  std::array<std::string, 5> columns;
  for (std::string& column : columns) column.reserve(observations.size() * 8);
  for (const Observation& o : observations) {
    const Track& t = *o.track;
    appendLine(columns[0], btfTimestamp(o.frame));
    appendLine(columns[1], static_cast<int>(t.xAt(o.frame + 1)));
    appendLine(columns[2], static_cast<int>(t.yAt(o.frame + 1)));
    const float heading = static_cast<float>(t.headingAt(o.frame + 1));
    appendLine(columns[3], static_cast<double>(heading), std::chars_format::fixed, 6);
    appendLine(columns[4], t.id());
  }

  std::vector<std::unique_ptr<OutputFile>> files;
  for (size_t i = 0; i < columns.size(); ++i) {
    files.push_back(std::make_unique<OutputFile>(folder / kNames[i]));
    files.back()->write(columns[i]);
  }
  std::vector<OutputFile*> all;
  for (auto& file : files) {
    file->finish();
    all.push_back(file.get());
  }
  OutputFile::commitTogether(all);
}

}  // namespace trailscope
