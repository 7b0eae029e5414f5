/*
 * Builds a report in a temporary file beside its target and renames it into place. The constructor
 * opens the temporary, finish() flushes, syncs and closes it, and commit() renames it. finish()
 * must succeed before commit(), which does not look at write errors itself.
 */
#include "io/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/error.h"

namespace trailscope {

namespace {

std::string describe(const std::filesystem::path& path, const std::string& what, int error) {
  return path.string() + ": " + what + " (" + std::strerror(error) + ")";
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

std::filesystem::path OutputFile::siblingName(const std::filesystem::path& target, const char* kind) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
  std::string name = ".";
  name += target.filename().string();
  name += kind;
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(temporaryCounter.fetch_add(1));
  // The temporary shares the target's folder because rename cannot cross file systems. A bare
  // "out.csv" becomes "./.out.csv.tmp-123-0" for PID 123 and counter 0.
  return (target.has_parent_path() ? target.parent_path() : std::filesystem::path(".")) / name;
}

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary_ = siblingName(target_, ".tmp-");
    // O_EXCL refuses a name that already exists, so no other file is overwritten; only that case
    // is retried, with the next counter value.
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    temporary_.clear();
    throw Error(describe(target_, "cannot be written", error));
  }
  stream_ = ::fdopen(fd, "w");
  if (stream_ == nullptr) {
    const int error = errno;
    ::close(fd);
    // A constructor that throws gets no destructor call, so the temporary is removed here.
    std::filesystem::remove(temporary_);
    temporary_.clear();
    throw Error(describe(target_, "cannot be written", error));
  }
  static_cast<void>(std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16));
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_ && !temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void OutputFile::finish() {
  if (stream_ == nullptr) return;
  // The first error is the one reported, but the stream is closed whatever happened before.
  int error = error_;
  if (std::fflush(stream_) != 0 && error == 0) error = errno;
  // Data the disk could not take shows up here at the latest, not after the rename.
  if (error == 0 && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL && errno != EROFS) {
    error = errno;
  }
  if (std::fclose(stream_) != 0 && error == 0) error = errno;
  stream_ = nullptr;
  if (error != 0) throw Error(describe(target_, "writing failed", error));
}

void OutputFile::commit() {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw Error(describe(target_, "cannot be replaced", errno));
  }
  committed_ = true;
}

}  // namespace trailscope
