#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace trailscope::fuzz {

// A folder for the files every input writes: one per process, on a RAM disk when there is one,
// removed at exit. The path lives in a plain array because atexit handlers run after the
// destructors of statics built later than their registration.
inline const char* scratchFolder() {
  static char path[PATH_MAX] = {};
  if (path[0] == '\0') {
    const std::filesystem::path base = ::access("/dev/shm", W_OK) == 0
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const std::string pattern = (base / "trailscope-fuzz-XXXXXX").string();
    if (pattern.size() >= sizeof path) std::abort();
    std::memcpy(path, pattern.c_str(), pattern.size() + 1);
    if (::mkdtemp(path) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    });
  }
  return path;
}

}  // namespace trailscope::fuzz
