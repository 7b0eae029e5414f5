/*
 * Keeps each generated scene on disk under its ant and frame counts, and decodes its video into
 * memory so that benchmarks can time their work without decoding.
 */
#include "bench/bench_scene.h"

#include <opencv2/videoio.hpp>
#include <string>

#include "demo/scene_generator.h"

namespace trailscope::bench {

std::filesystem::path demoScene(int ants, int frames) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("trailscope-bench-" + std::to_string(ants) + "-ants-" + std::to_string(frames));
  // Only truth.csv is tested: once it exists, the folder is reused as it stands.
  if (!std::filesystem::exists(folder / "truth.csv")) {
    SceneOptions options;
    options.ants = ants;
    options.frames = frames;
    generateScene(folder, options);
  }
  return folder;
}

std::vector<cv::Mat> decodeFrames(const std::filesystem::path& scene, int count) {
  cv::VideoCapture capture((scene / "ants-colony2.avi").string(), cv::CAP_FFMPEG);
  std::vector<cv::Mat> frames;
  cv::Mat frame;
  while (static_cast<int>(frames.size()) < count && capture.read(frame)) {
    // The capture may reuse the buffer of frame, so each stored picture needs its own copy.
    frames.push_back(frame.clone());
  }
  return frames;
}

}  // namespace trailscope::bench
