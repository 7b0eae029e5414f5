#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>

namespace trailscope {

// Where the tracker finds its three input pictures.
struct TrackerInputs {
  std::filesystem::path background;  // the empty scene, the video's frame size
  std::filesystem::path mask;        // the arena, white inside; empty: the whole frame
  std::filesystem::path model;       // the body template, pointing along +x
  // The video's frame size, when it was opened first: the pictures' headers are checked against
  // it before anything is decoded.
  std::optional<cv::Size> frameSize;
  std::filesystem::path video;  // the video it comes from, for the messages

  // The fixed names "bg.png", "mask.png" and "modelsmall.png" in a folder.
  static TrackerInputs inFolder(const std::filesystem::path& folder);
};

}  // namespace trailscope
