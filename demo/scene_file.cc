/*
 * Writes output files through the C library and turns each failure into a SceneError with the path
 * and cause. A SceneFile is opened, written and then closed explicitly, since its destructor would
 * drop late errors.
 */
#include "demo/scene_file.h"

#include <cerrno>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <system_error>
#include <vector>

#include "demo/scene_error.h"

namespace trailscope::demo {

SceneFile::SceneFile(std::filesystem::path path) : path_(std::move(path)) {
  // Cleared so that fail() cannot report a stale cause from an earlier call.
  errno = 0;
  file_.reset(std::fopen(path_.c_str(), "wb"));
  if (!file_) fail();
}

void SceneFile::write(const void* data, std::size_t size) {
  errno = 0;
  if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size) fail();
}

void SceneFile::close() {
  errno = 0;
  const bool flushed = std::fflush(file_.get()) == 0;
  // fclose may overwrite errno, so the flush's cause, the first one, is kept. release() below
  // stops the deleter from closing the file again.
  const int flushErrno = errno;
  const bool closed = std::fclose(file_.release()) == 0;
  if (!flushed) errno = flushErrno;
  if (!flushed || !closed) fail();
}

void SceneFile::fail() const {
  throw SceneError(path_, errno != 0 ? std::strerror(errno) : "write failed");
}

void writePng(const std::filesystem::path& path, const cv::Mat& image) {
  std::vector<unsigned char> bytes;
  try {
    if (!cv::imencode(".png", image, bytes)) throw SceneError(path, "PNG encoding failed");
  } catch (const cv::Exception& e) {
    throw SceneError(path, "PNG encoding failed: " + e.err);
  }
  SceneFile file(path);
  file.write(bytes.data(), bytes.size());
  file.close();
}

void prepareFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw SceneError(folder, error.message());
  if (!std::filesystem::is_directory(folder, error)) throw SceneError(folder, "not a directory");
}

}  // namespace trailscope::demo
