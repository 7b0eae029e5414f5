/*
 * Makes sure an output folder exists and can take new files, throwing an Error that gives the
 * reason otherwise.
 */
#include "io/output_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/error.h"

namespace trailscope {

void checkOutputFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      throw Error(folder.string() + ": output folder cannot be created (" + ec.message() + ")");
    }
  }
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error(folder.string() + ": output folder is not a folder");
  }
  // Creating a file in a folder takes both write and search permission, so W_OK alone would not be
  // enough.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw Error(folder.string() + ": output folder cannot be written (" + std::strerror(errno) +
                ")");
  }
}

}  // namespace trailscope
