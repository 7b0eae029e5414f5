#pragma once

#include <filesystem>

namespace trailscope {

// Where the tracker finds its three input pictures.
struct TrackerInputs {
  std::filesystem::path background;  // the empty scene, the video's frame size
  std::filesystem::path mask;        // the arena, white inside; empty: the whole frame
  std::filesystem::path model;       // the body template, pointing along +x

  // The fixed names "bg.png", "mask.png" and "modelsmall.png" in a folder.
  static TrackerInputs inFolder(const std::filesystem::path& folder);
};

}  // namespace trailscope
