// A generated recording tracked by the batch command: the tracks must follow the animals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "demo/scene_generator.h"
#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "reports/interaction_report.h"
#include "tests/test_support.h"
#include "tracking/tracker.h"

namespace trailscope {
namespace {

using testing::binary;
using testing::CommandResult;
using testing::folderContents;
using testing::readFile;
using testing::runCommand;
using testing::TempDir;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

struct Position {
  double x;
  double y;
};

// Tracked positions by frame, read back from the BTF columns.
std::map<int, std::vector<Position>> trackedByFrame(const std::filesystem::path& out, int frames) {
  std::map<int, int> frameOfTimestamp;
  for (int f = 0; f <= frames + 1; ++f) frameOfTimestamp[btfTimestamp(f)] = f;
  const auto times = lines(readFile(out / "timestamp.btf"));
  const auto xs = lines(readFile(out / "ximage.btf"));
  const auto ys = lines(readFile(out / "yimage.btf"));
  std::map<int, std::vector<Position>> tracked;
  for (size_t i = 0; i < times.size(); ++i) {
    tracked[frameOfTimestamp.at(std::stoi(times[i]))].push_back(
        {std::stod(xs[i]), std::stod(ys[i])});
  }
  return tracked;
}

TEST(EndToEnd, TracksFollowTheAntsOfAGeneratedScene) {
  TempDir scene;
  SceneOptions options;
  options.ants = 8;
  options.frames = 90;
  options.seed = 7;
  generateScene(scene.path(), options);

  const CommandResult result =
      runCommand(binary("cli/trailscope-track").string(), {"--dir", scene.path().string()});
  ASSERT_EQ(result.exitCode, 0) << result.errors;

  // The five columns describe the same observations.
  const size_t rows = lines(readFile(scene / "timestamp.btf")).size();
  EXPECT_GT(rows, 0u);
  for (const char* name : {"ximage.btf", "yimage.btf", "angle.btf", "id.btf"}) {
    EXPECT_EQ(lines(readFile(scene / name)).size(), rows) << name;
  }

  // Half a body length: the fit lags a walking ant by up to about 15 px along its body.
  const double tolerance = 0.5 * sceneAntLength(options);
  const auto tracked = trackedByFrame(scene.path(), options.frames);
  int truthRows = 0;
  int followed = 0;
  const auto truth = lines(readFile(scene / "truth.csv"));
  for (size_t i = 1; i < truth.size(); ++i) {
    int frame = 0, id = 0;
    double x = 0, y = 0, heading = 0;
    ASSERT_EQ(std::sscanf(truth[i].c_str(), "%d,%d,%lf,%lf,%lf", &frame, &id, &x, &y, &heading), 5);
    // Tracks export only from their tenth pose on; the first frames cannot be covered.
    if (frame <= 10) continue;
    ++truthRows;
    const auto it = tracked.find(frame);
    if (it == tracked.end()) continue;
    for (const Position& p : it->second) {
      if (std::hypot(p.x - x, p.y - y) <= tolerance) {
        ++followed;
        break;
      }
    }
  }
  RecordProperty("followed_percent", 100 * followed / truthRows);
  EXPECT_GE(followed, truthRows * 85 / 100) << followed << " of " << truthRows;
}

// The batch command decodes, finds blobs and tracks on three threads; its files must be exactly
// those of one tracker processing every frame in turn.
TEST(EndToEnd, BatchPipelineWritesWhatOneThreadWrites) {
  TempDir scene, single, batch;
  SceneOptions options;
  options.ants = 12;
  options.frames = 120;
  options.seed = 3;
  generateScene(scene.path(), options);

  Tracker tracker(scene.path());
  cv::VideoCapture video((scene / "ants-colony2.avi").string(), cv::CAP_FFMPEG);
  cv::Mat frame;
  int frameNumber = 0;
  while (video.read(frame)) tracker.processFrame(frame, ++frameNumber);
  ASSERT_EQ(frameNumber, options.frames);
  const ExportedTracks exported =
      exportedTracks(tracker.finishedTracks(), tracker.activeTracks(), kDefaultMinimumExportPoses);
  writeBtf(exported, single.path());
  writeInteractionReport(exported, single.path());

  const CommandResult result =
      runCommand(binary("cli/trailscope-track").string(),
                 {"--dir", scene.path().string(), "--out", batch.path().string(), "--quiet"});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  const auto expected = folderContents(single.path());
  EXPECT_EQ(expected.size(), 6u);
  EXPECT_FALSE(expected.at("id.btf").empty());
  // The batch command writes more files than these six; the comparison is over these six.
  auto written = folderContents(batch.path());
  std::erase_if(written, [&](const auto& file) { return !expected.contains(file.first); });
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace trailscope
