#pragma once

#include <filesystem>

namespace trailscope {

// Exclusive use of an output folder by one process: an advisory lock (flock) on the hidden file
// ".trailscope.lock" in it. A second writer does not wait: it fails at once with trailscope::Error
// naming the folder and the process that holds it, so that a mistaken second run (a script
// started twice, two jobs given one folder) stops before its tracking, not after it.
// The lock file is removed again on release; a lock file left by a killed process holds no lock.
class FolderLock {
 public:
  explicit FolderLock(std::filesystem::path folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // The lock file's name in the folder.
  static constexpr const char* kFileName = ".trailscope.lock";

 private:
  std::filesystem::path folder_;
  int fd_ = -1;
};

}  // namespace trailscope
