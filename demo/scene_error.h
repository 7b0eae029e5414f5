#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace trailscope {

// A scene file could not be written. what() reads "<file>: <cause>", ready to show as it is.
class SceneError : public std::runtime_error {
 public:
  SceneError(const std::filesystem::path& file, const std::string& cause)
      : std::runtime_error(file.string() + ": " + cause), file_(file), cause_(cause) {}

  const std::filesystem::path& file() const noexcept { return file_; }
  const std::string& cause() const noexcept { return cause_; }

 private:
  std::filesystem::path file_;
  std::string cause_;
};

}  // namespace trailscope
