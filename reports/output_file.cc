/*
 * Writes a file under a temporary name beside its target, then renames it over the target. The
 * constructor opens the temporary file, finish() flushes, syncs and closes it and raises the first
 * error found, and commit() renames; the destructor removes a temporary file that was not
 * committed. Call finish() before commit(), which does not look at the stream. commitTogether()
 * replaces a group of targets and rolls back the earlier ones when a later rename fails.
 */
#include "reports/output_file.h"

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

// Tells names apart within the process, as the process id in siblingName() does between processes.
std::atomic<unsigned> temporaryCounter{0};

// A name beside the target for one of our own temporary files: hidden, and unique to this process
// and call.
std::filesystem::path siblingName(const std::filesystem::path& target, const char* kind) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
  std::string name = ".";
  name += target.filename().string();
  name += kind;
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(temporaryCounter.fetch_add(1));
  return (target.has_parent_path() ? target.parent_path() : std::filesystem::path(".")) / name;
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
  int fd = -1;
  // O_EXCL makes open fail on a name that exists, so a leftover file is not overwritten; only that
  // failure earns another try, with the counter moved on.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary_ = siblingName(target_, ".tmp-");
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
    // errno is saved before the cleanup can change it. The cleanup happens here because a
    // constructor that throws gets no destructor call.
    const int error = errno;
    ::close(fd);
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
  // An error already held in error_ takes precedence over later ones; the stream is still closed
  // below whatever failed.
  int error = error_;
  if (std::fflush(stream_) != 0 && error == 0) error = errno;
  // Data the disk could not take shows up here at the latest, not after the rename.
  if (error == 0 && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL && errno != EROFS) {
    error = errno;
  }
  if (std::fclose(stream_) != 0 && error == 0) error = errno;
  // fclose gives up the stream even when it fails, so the pointer is cleared before the throw;
  // otherwise the destructor would close it again.
  stream_ = nullptr;
  if (error != 0) throw Error(describe(target_, "writing failed", error));
}

void OutputFile::commit() {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw Error(describe(target_, "cannot be replaced", errno));
  }
  committed_ = true;
}

void OutputFile::commitTogether(const std::vector<OutputFile*>& files) {
  struct Earlier {
    std::filesystem::path saved;  // empty when the target did not exist
  };
  std::vector<Earlier> earlier(files.size());
  const auto dropSaved = [&] {
    std::error_code ignored;
    for (const Earlier& e : earlier) {
      if (!e.saved.empty()) std::filesystem::remove(e.saved, ignored);
    }
  };

  // This pass replaces nothing: it gives existing targets a second hard link, through which the
  // old contents outlive the rename.
  for (size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path& target = files[i]->target();
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(target, ec);
    if (status.type() == std::filesystem::file_type::not_found) continue;
    if (status.type() == std::filesystem::file_type::directory) {
      dropSaved();
      throw Error(target.string() + ": cannot be replaced (a folder of that name is in the way)");
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      earlier[i].saved = siblingName(target, ".old-");
      if (::link(target.c_str(), earlier[i].saved.c_str()) == 0) break;
      const int error = errno;
      earlier[i].saved.clear();
      if (error != EEXIST) {
        dropSaved();
        throw Error(describe(target, "cannot be replaced", error));
      }
    }
  }

  for (size_t i = 0; i < files.size(); ++i) {
    try {
      files[i]->commit();
    } catch (const Error&) {
      // Put back what this call already replaced, newest first.
      for (size_t k = i; k-- > 0;) {
        // If files[2] fails, files[1] and then files[0] are undone: a target without a saved link
        // is deleted, otherwise the link is renamed back over it.
        const std::filesystem::path& target = files[k]->target();
        if (earlier[k].saved.empty()) {
          ::unlink(target.c_str());
        } else if (std::rename(earlier[k].saved.c_str(), target.c_str()) == 0) {
          earlier[k].saved.clear();
        }
      }
      dropSaved();
      throw;
    }
  }
  dropSaved();
}

}  // namespace trailscope
