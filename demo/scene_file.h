#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

namespace trailscope::demo {

// Writes one output file with the C library so that a failure comes with its errno cause.
class SceneFile {
 public:
  // Opens the file for writing; SceneError naming it and the cause when that fails.
  explicit SceneFile(std::filesystem::path path);

  void write(const void* data, std::size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }

  // Reports the errors that only show when buffered data reaches the disk.
  void close();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  [[noreturn]] void fail() const;

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Closer> file_;
};

// Encodes the picture as PNG and writes it; SceneError naming the file when either fails.
void writePng(const std::filesystem::path& path, const cv::Mat& image);

// Creates the folder when missing; SceneError when it cannot be a folder.
void prepareFolder(const std::filesystem::path& folder);

}  // namespace trailscope::demo
