#include "setup/frame_sampler.h"

#include <algorithm>
#include <opencv2/videoio.hpp>

#include "common/error.h"
#include "setup/setup_options.h"
#include "video/open_video.h"
#include "video/video_info.h"

namespace trailscope {

namespace {

// Decoding a frame in order costs about 1.5 ms at 720x480 (MJPG and MPEG-4 alike); a seek costs
// 20 to 30 ms, because the decoder restarts at a keyframe. Seeking pays off past this gap.
constexpr long long kSeekGapFrames = 30;

bool readFrame(cv::VideoCapture& capture, cv::Mat& frame) {
  try {
    return capture.read(frame) && !frame.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

// Counts the frames by decoding them all: for files that do not announce their length.
long long countFrames(const std::filesystem::path& video) {
  cv::VideoCapture capture = openVideo(video);
  long long count = 0;
  try {
    while (capture.grab()) ++count;
  } catch (const cv::Exception&) {
  }
  return count;
}

// False when a seek did not land (the announced count was too high, or the file cannot seek).
bool readBySeeking(cv::VideoCapture& capture, const std::vector<long long>& wanted,
                   std::vector<cv::Mat>& frames) {
  for (long long index : wanted) {
    cv::Mat frame;
    try {
      if (!capture.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(index))) return false;
    } catch (const cv::Exception&) {
      return false;
    }
    if (!readFrame(capture, frame)) return false;
    frames.push_back(std::move(frame));
  }
  return true;
}

// Grabs every frame up to the last sample and converts only the samples. Stops early when the
// video ends before its announced length; the frames read so far are kept. Returns the frames
// decoded.
long long readThrough(cv::VideoCapture& capture, const std::vector<long long>& wanted,
                      std::vector<cv::Mat>& frames, std::vector<long long>& indices) {
  long long index = 0;
  for (long long target : wanted) {
    try {
      while (index < target && capture.grab()) ++index;
      if (index < target) return index;
      cv::Mat frame;
      if (!readFrame(capture, frame)) return index;
      ++index;
      frames.push_back(std::move(frame));
      indices.push_back(target);
    } catch (const cv::Exception&) {
      return index;
    }
  }
  return index;
}

// After every announced frame was read: decodes on to the real end, keeping frames while fewer
// than `keep` are held. Returns the frames decoded in all, `decoded` of them before.
long long readOn(cv::VideoCapture& capture, size_t keep, long long decoded,
                 std::vector<cv::Mat>& frames, std::vector<long long>& indices) {
  try {
    while (capture.grab()) {
      ++decoded;
      cv::Mat frame;
      if (frames.size() >= keep || !capture.retrieve(frame) || frame.empty()) continue;
      frames.push_back(std::move(frame));
      indices.push_back(decoded - 1);
    }
  } catch (const cv::Exception&) {
  }
  return decoded;
}

}  // namespace

std::vector<long long> evenlySpread(long long frameCount, int samples) {
  std::vector<long long> indices;
  if (frameCount <= 0 || samples <= 0) return indices;
  if (frameCount <= samples) {
    for (long long i = 0; i < frameCount; ++i) indices.push_back(i);
    return indices;
  }
  for (int k = 0; k < samples; ++k) {
    indices.push_back((2 * k + 1) * frameCount / (2LL * samples));
  }
  return indices;
}

FrameSamples sampleFrames(const std::filesystem::path& video, int samples, std::size_t memoryBytes,
                          SampleReading reading) {
  FrameSamples result;
  result.requested = samples;
  cv::VideoCapture capture = openVideo(video);
  const VideoInfo info = describeVideo(capture);
  result.frameCount = announcedFrameCount(capture);
  if (result.frameCount == 0) {
    result.frameCount = countFrames(video);
    capture = openVideo(video);
  }
  // The decoder scales frames of another size to the first one's: they are not this recording's.
  result.sizeChange = firstSizeChange(video, info.codec);
  const long long usable = result.sizeChange
                               ? std::min(result.frameCount, result.sizeChange->frame - 1)
                               : result.frameCount;
  // Memory bounds the samples only when the recording has more frames than it allows.
  const long long frameBytes =
      std::max(1LL, static_cast<long long>(info.width) * info.height * 3);
  const long long affordable = static_cast<long long>(memoryBytes) / frameBytes;
  const size_t keep = static_cast<size_t>(
      std::min<long long>(samples, std::max<long long>(kMinSetupSamples, affordable)));
  if (affordable < std::min<long long>(samples, usable)) {
    samples = static_cast<int>(std::max<long long>(kMinSetupSamples, affordable));
    result.limitedByMemory = true;
  }
  const std::vector<long long> wanted = evenlySpread(usable, samples);
  result.wanted = static_cast<int>(wanted.size());
  if (reading == SampleReading::kAuto) {
    const bool farApart = usable / std::max(1, samples) > kSeekGapFrames;
    reading = farApart ? SampleReading::kSeek : SampleReading::kReadThrough;
  }
  if (reading == SampleReading::kSeek) {
    if (readBySeeking(capture, wanted, result.frames)) {
      result.indices = wanted;
      result.reading = SampleReading::kSeek;
    } else {
      result.frames.clear();
      capture = openVideo(video);
      reading = SampleReading::kReadThrough;
    }
  }
  if (reading == SampleReading::kReadThrough) {
    const long long decoded = readThrough(capture, wanted, result.frames, result.indices);
    result.reading = SampleReading::kReadThrough;
    if (result.frames.size() < wanted.size()) {
      result.endedAfter = decoded;
    } else if (!result.sizeChange && static_cast<long long>(wanted.size()) == usable) {
      // Every announced frame was wanted: frames past them are the recording's too.
      const long long found = readOn(capture, keep, decoded, result.frames, result.indices);
      if (found > decoded) result.holds = found;
      if (found > static_cast<long long>(keep)) {
        // More than can be held: the first ones alone would not stand for the recording.
        result.frames.clear();
        result.indices.clear();
        capture = openVideo(video);
        const std::vector<long long> spread = evenlySpread(found, static_cast<int>(keep));
        readThrough(capture, spread, result.frames, result.indices);
      }
      result.wanted = static_cast<int>(result.frames.size());
    }
  }
  if (result.frames.empty()) throw Error(video.string() + ": no frame could be read");
  for (const cv::Mat& frame : result.frames) {
    if (frame.size() != result.frames.front().size() || frame.type() != CV_8UC3) {
      throw Error(video.string() + ": frames change size or are not 8-bit colour");
    }
  }
  return result;
}

}  // namespace trailscope
