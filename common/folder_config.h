#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trailscope {

// The file trailscope-setup writes beside bg.png, and trailscope-track and the viewer read.
inline constexpr const char kFolderConfigFile[] = "trailscope.ini";

// A recording folder's own settings: lines of "key = value", '#' starts a comment line.
// Keys: video (a file name or a path relative to the folder), threshold, birth_area, method.
// Command-line flags override every one of them.
struct FolderConfig {
  std::optional<std::filesystem::path> video;  // relative to the folder unless absolute
  std::optional<int> threshold;                // 0 to kMaxThreshold, as --threshold
  std::optional<int> birthArea;                // quarter-size pixels, 0 to kMaxBirthArea
  std::optional<std::string> method;           // "classic" or "robust", as --method

  // Reads DIR/trailscope.ini; an absent file gives an empty config; a UTF-8 byte-order mark is
  // skipped. Throws Error naming the file and line for an unreadable file, an unknown key, a key
  // given twice or a bad value (keys and values longer than 80 characters cut in the message).
  static FolderConfig read(const std::filesystem::path& folder);
  // The file's text, with a comment saying what wrote it.
  std::string text() const;
};

}  // namespace trailscope
