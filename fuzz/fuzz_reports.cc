// libFuzzer target: random track sets built pose by pose, written as BTF files and as the
// interaction report into a scratch folder, and every pair reported into a string. Beyond the
// sanitizers it checks the files against each other and against the tracks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "reports/interaction_report.h"
#include "track/track.h"

namespace {

namespace fs = std::filesystem;
using namespace trailscope;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_reports: check failed: %s\n", what);
    std::abort();
  }
}

std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A walk of poses: each a rotation with a translation a few pixels from the one before, in a
// small area so that tracks meet. Positions stay within what a video's tracks can reach.
std::unique_ptr<Track> randomTrack(FuzzedDataProvider& in) {
  const int firstFrame = in.ConsumeIntegralInRange(0, 300);
  const int id = in.ConsumeIntegralInRange(0, 1000000);
  double x = in.ConsumeIntegralInRange(-20, 60) + in.ConsumeProbability<double>();
  double y = in.ConsumeIntegralInRange(-20, 60) + in.ConsumeProbability<double>();
  auto track = std::make_unique<Track>(firstFrame, static_cast<int>(x), static_cast<int>(y), id);
  const int poses = in.ConsumeIntegralInRange(0, 60);
  for (int k = 0; k < poses; ++k) {
    if (in.ConsumeIntegralInRange(0, 31) == 0) {
      // Now and then a far jump, as when a track takes another animal's blob.
      x = in.ConsumeFloatingPointInRange(-100000.0, 100000.0);
      y = in.ConsumeFloatingPointInRange(-100000.0, 100000.0);
    } else {
      x += in.ConsumeIntegralInRange(-40, 40) / 8.0;
      y += in.ConsumeIntegralInRange(-40, 40) / 8.0;
    }
    const double angle = in.ConsumeFloatingPointInRange(-std::numbers::pi, std::numbers::pi);
    track->appendPose({std::cos(angle), std::sin(angle), x, y});
  }
  return track;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  TrackList finished, active;
  long long exported = 0;
  int lastFrame = -1;
  for (int n = in.ConsumeIntegralInRange(0, 8); n > 0 && in.remaining_bytes() > 0; --n) {
    std::unique_ptr<Track> track = randomTrack(in);
    if (track->poseCount() >= 10) {
      exported += track->poseCount();
      lastFrame = std::max(lastFrame, track->firstFrame() + track->poseCount() - 1);
    }
    if (in.ConsumeBool() && track->poseCount() > 0) {
      track->close();
      finished.push_back(std::move(track));
    } else {
      active.push_back(std::move(track));
    }
  }

  const fs::path folder = fuzz::scratchFolder();
  const ExportedTracks tracks = exportedTracks(finished, active, kDefaultMinimumExportPoses);
  writeBtf(tracks, folder);
  writeInteractionReport(tracks, folder);

  // Five parallel columns, one line per exported pose, in frame order.
  const std::vector<std::string> times = lines(folder / "timestamp.btf");
  require(static_cast<long long>(times.size()) == exported, "one line per exported pose");
  for (const char* name : {"ximage.btf", "yimage.btf", "angle.btf", "id.btf"}) {
    require(lines(folder / name).size() == times.size(), "the five columns are parallel");
  }
  for (size_t i = 1; i < times.size(); ++i) {
    require(std::stoll(times[i - 1]) <= std::stoll(times[i]), "rows are sorted by frame");
  }
  if (!times.empty()) {
    require(times.back() == std::to_string(btfTimestamp(lastFrame)),
            "the last row is the last frame");
  }
  for (const std::string& angle : lines(folder / "angle.btf")) {
    const double degrees = std::stod(angle);
    require(degrees >= -180.0 && degrees <= 180.0, "headings lie in -180 to 180");
  }

  // The report is the rows of every pair of exported tracks, in list order, between its header
  // and footer.
  std::string rows;
  for (size_t i = 0; i < tracks.size(); ++i) {
    for (size_t j = i + 1; j < tracks.size(); ++j) {
      const size_t before = rows.size();
      reportPair(*tracks[i], *tracks[j], rows);
      int a, b, start, end;
      for (size_t at = before; at < rows.size(); at = rows.find('\n', at) + 1) {
        require(std::sscanf(rows.c_str() + at, "<tr><td>%d</td><td>%d</td><td>%d</td><td>%d</td>",
                            &a, &b, &start, &end) == 4,
                "a row has four numbers");
        require(a == tracks[i]->id() && b == tracks[j]->id(), "a row names the pair in order");
        require(end - start > 10, "a run is longer than 10 frames");
      }
    }
  }
  const std::string report = contents(folder / "interaction_report.html");
  require(report.size() >= rows.size() && report.find(rows) != std::string::npos,
          "the report holds the pairs' rows");
  require(report.rfind("<html>", 0) == 0, "the report starts with its header");
  require(report.size() >= 8 && report.compare(report.size() - 8, 8, "</html>\n") == 0,
          "the report ends with its footer");
  return 0;
}
