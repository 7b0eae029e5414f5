#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trailscope {

// The file trailscope-setup writes beside bg.png, and trailscope-track and the viewer read.
inline constexpr const char kFolderConfigFile[] = "trailscope.ini";

// A recording folder's own settings: lines of "key = value", '#' starts a comment line.
// Keys: video (a file name or a path relative to the folder), threshold, birth_area.
// Command-line flags override every one of them.
struct FolderConfig {
  std::optional<std::filesystem::path> video;  // relative to the folder unless absolute
  std::optional<int> threshold;                // 0 to 254
  std::optional<int> birthArea;                // quarter-size pixels, 0 or more

  // Reads DIR/trailscope.ini; an absent file gives an empty config. Throws Error naming the file
  // and line for an unreadable file, an unknown key or a bad value.
  static FolderConfig read(const std::filesystem::path& folder);
  // The file's text, with a comment saying what wrote it.
  std::string text() const;
};

}  // namespace trailscope
