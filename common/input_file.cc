/*
 * Decides from a path's status whether it can serve as an input, before anything opens it.
 * inputFileProblem returns the first reason against it in words, or an empty string, and
 * checkInputFile turns a reason into an Error that starts with the path.
 */
#include "common/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error.h"

namespace trailscope {

namespace {

std::string notRegular(mode_t mode) {
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

}  // namespace

std::string inputFileProblem(const std::filesystem::path& path, const char* kind,
                             bool emptyAllowed) {
  struct stat status {};
  // stat follows symbolic links: a link to a regular file is a regular file.
  if (::stat(path.c_str(), &status) != 0) {
    // errno is copied at once, before another call can change it. ENOTDIR means that a part of the
    // path is a file, as in "a.png/b", so nothing can exist there.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return "file not found";
    if (error == ENAMETOOLONG) return "file name too long";
    return std::string("cannot be opened for reading (") + std::strerror(error) + ")";
  }
  if (S_ISDIR(status.st_mode)) return std::string("is a folder, not a ") + kind;
  if (!S_ISREG(status.st_mode)) return notRegular(status.st_mode);
  // stat succeeds without read permission on the file itself, so that permission is asked for
  // separately.
  if (::access(path.c_str(), R_OK) != 0) {
    return std::string("cannot be opened for reading (") + std::strerror(errno) + ")";
  }
  if (status.st_size == 0 && !emptyAllowed) return "file is empty";
  return "";
}

void checkInputFile(const std::filesystem::path& path, const char* kind, bool emptyAllowed) {
  const std::string problem = inputFileProblem(path, kind, emptyAllowed);
  if (!problem.empty()) throw Error(path.string() + ": " + problem);
}

}  // namespace trailscope
