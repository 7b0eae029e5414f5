#include "jobs/overlay_video.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>

#include "common/error.h"
#include "video/open_video.h"

namespace trailscope {

namespace {

// The codec for a file name's extension, or 0 when there is none we write.
int fourccFor(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Codecs that Debian's FFmpeg encodes without extra libraries.
  if (extension == ".mp4") return cv::VideoWriter::fourcc('m', 'p', '4', 'v');
  if (extension == ".avi") return cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
  return 0;
}

// Removes the overlay temporaries (".STEM.tmp-PID.mp4" or ".avi") of processes that no longer
// exist, left in the folder by a kill: nothing else ever removes them. A live process's are kept.
void removeStaleTemporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.rfind(".tmp-");
    const size_t dot = name.rfind('.');
    if (name.empty() || name[0] != '.' || at == std::string::npos || at == 0 || dot <= at ||
        fourccFor(entry.path()) == 0) {
      continue;
    }
    const std::string digits = name.substr(at + 5, dot - at - 5);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code type;
    if (entry.is_regular_file(type)) ::unlink(entry.path().c_str());
  }
}

}  // namespace

OverlayVideo::OverlayVideo(std::filesystem::path target, cv::Size size, double fps)
    : target_(std::move(target)) {
  const std::filesystem::path folder =
      target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error(target_.string() + ": overlay video's folder does not exist");
  }
  // The rename at the end would fail, after the reports were replaced: refused now.
  if (std::filesystem::is_directory(target_, ec)) {
    throw Error(target_.string() + ": is a folder");
  }
  const int fourcc = fourccFor(target_);
  if (fourcc == 0) {
    throw Error(target_.string() + ": no video encoder for the extension '" +
                target_.extension().string() + "' (use .mp4 or .avi)");
  }
  // The temporary keeps the extension: FFmpeg chooses the container by it. Appended piece by
  // piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
  std::string name = ".";
  name += target_.stem().string();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += target_.extension().string();
  temporary_ = folder / name;
  removeStaleTemporaries(folder);
  try {
    writer_.open(temporary_.string(), cv::CAP_FFMPEG, fourcc, fps, size, true);
  } catch (const cv::Exception& e) {
    throw Error(target_.string() + ": the video writer did not open (" + e.msg + ")");
  }
  if (!writer_.isOpened()) {
    std::filesystem::remove(temporary_, ec);
    throw Error(target_.string() + ": the video writer did not open (no encoder took it)");
  }
  thread_ = std::thread(&OverlayVideo::writeLoop, this);
}

OverlayVideo::~OverlayVideo() {
  queue_.stop();
  if (thread_.joinable()) thread_.join();
  writer_.release();
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void OverlayVideo::write(cv::Mat frame) { queue_.push(std::move(frame)); }

void OverlayVideo::writeLoop() {
  cv::Mat frame;
  while (queue_.pop(frame)) {
    writer_.write(frame);
    ++written_;
  }
}

void OverlayVideo::finish() {
  queue_.close();
  if (thread_.joinable()) thread_.join();
  writer_.release();
  // The writer reports no failure of its own; a missing or empty file is one.
  std::error_code ec;
  if (std::filesystem::file_size(temporary_, ec) == 0 || ec) {
    throw Error(target_.string() + ": writing the overlay video failed");
  }
  checkReadBack();
}

void OverlayVideo::checkReadBack() const {
  const auto fellShort = [&](const std::string& what) {
    return Error(target_.string() + ": writing the overlay video fell short (" + what +
                 "; is the disk full?); the partial file was removed");
  };
  cv::VideoCapture back;
  try {
    back.open(temporary_.string(), cv::CAP_FFMPEG);
  } catch (const cv::Exception&) {
  }
  if (!back.isOpened()) throw fellShort("the file written cannot be read back");
  const long long found = announcedFrameCount(back);
  if (found != written_) {
    throw fellShort("the file holds " + std::to_string(found) + " of the " +
                    std::to_string(written_) + " frames written");
  }
  // The container's count comes from its header or index; the last frame shows the data is there.
  // A seek restarts at a keyframe, so this costs a few frames' decoding, not the whole video.
  cv::Mat last;
  bool read = false;
  try {
    read = back.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(written_ - 1)) &&
           back.read(last) && !last.empty();
  } catch (const cv::Exception&) {
    read = false;
  }
  if (!read) {
    throw fellShort("the last of the " + std::to_string(written_) +
                    " frames written cannot be read");
  }
}

void OverlayVideo::commit() {
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw Error(target_.string() + ": cannot be replaced");
  }
  committed_ = true;
}

void stampFrameNumber(cv::Mat& frame, int frameNumber) {
  const std::string text = "frame " + std::to_string(frameNumber);
  const double scale = std::max(0.4, std::min(frame.cols, frame.rows) / 800.0);
  const int thickness = std::max(1, static_cast<int>(scale * 2));
  int baseline = 0;
  const cv::Size size =
      cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
  const cv::Point at(size.height / 2 + 4, size.height + size.height / 2 + 4);
  cv::putText(frame, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 0, 0), thickness + 2,
              cv::LINE_AA);
  cv::putText(frame, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255, 255, 255),
              thickness, cv::LINE_AA);
}

}  // namespace trailscope
