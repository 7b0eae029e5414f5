#include "io/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/error.h"

namespace trailscope {

namespace {

// The PID the holder wrote into the lock file; empty when there is none yet.
std::string holderOf(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pid += text[i];
  return pid;
}

bool sameFile(int fd, const std::filesystem::path& path) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FolderLock::FolderLock(std::filesystem::path folder) : folder_(std::move(folder)) {
  const std::filesystem::path file = folder_ / kFileName;
  const auto cannotLock = [&](int error) {
    return Error(folder_.string() + ": output folder cannot be locked (" + std::strerror(error) +
                 ")");
  };
  // A holder that releases between our open and our flock has removed the file we opened: then
  // the lock we got is on a file nobody else can find, so we start again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw cannotLock(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error != EWOULDBLOCK) {
        ::close(fd);
        throw cannotLock(error);
      }
      // The holder writes its PID right after locking; give it a moment to be there.
      std::string holder = holderOf(fd);
      for (int wait = 0; wait < 20 && holder.empty(); ++wait) {
        ::usleep(5000);
        holder = holderOf(fd);
      }
      ::close(fd);
      throw Error(folder_.string() + ": another Trailscope process" +
                  (holder.empty() ? std::string() : " (PID " + holder + ")") +
                  " is writing into this output folder; wait until it has finished or choose "
                  "another folder");
    }
    if (sameFile(fd, file)) {
      // Only a courtesy for the message of a second writer: a full disk may refuse it.
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) == 0) static_cast<void>(::pwrite(fd, pid.data(), pid.size(), 0));
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
  throw cannotLock(EAGAIN);
}

FolderLock::~FolderLock() {
  // Removed while still held, so that no one can lock the name we are about to drop.
  ::unlink((folder_ / kFileName).c_str());
  ::close(fd_);
}

}  // namespace trailscope
