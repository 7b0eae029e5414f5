#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace trailscope {

// A report file written safely: the content goes to a temporary file in the target's folder and
// replaces the target only on commit(), so a failure never leaves a truncated or half-written
// report and never destroys the previous one. An uncommitted temporary is removed on destruction.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered write; the first failure is remembered and reported by finish().
  void write(const char* data, size_t size) {
    if (error_ == 0 && std::fwrite(data, 1, size, stream_) != size) error_ = errno ? errno : EIO;
  }
  void write(std::string_view text) { write(text.data(), text.size()); }
  const std::filesystem::path& target() const { return target_; }

  // Flushes and closes the temporary; throws Error naming the target when any write failed.
  void finish();
  // Renames the finished temporary onto the target.
  void commit();

  // Several files replaced as one unit: see ReportSet.

 private:
  friend class ReportSet;

  // A name beside the target for one of our own temporary files, ".NAME" + kind + "PID-N":
  // hidden, unique to this process and call, and with the PID that tells whether its owner
  // still runs.
  static std::filesystem::path siblingName(const std::filesystem::path& target, const char* kind);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
  int error_ = 0;
};

}  // namespace trailscope
