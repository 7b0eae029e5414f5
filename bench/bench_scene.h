#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

namespace trailscope::bench {

// A demo scene of `ants` ants at 720x480, generated once into the temporary folder and reused by
// later runs.
std::filesystem::path demoScene(int ants, int frames);

// The first `count` frames of a scene's video, decoded.
std::vector<cv::Mat> decodeFrames(const std::filesystem::path& scene, int count);

}  // namespace trailscope::bench
