#pragma once

#include <cstddef>
#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "video/stream_frame_size.h"

namespace trailscope {

// How the sampled frames are reached.
enum class SampleReading {
  kAuto,         // seeking when the samples are far apart, reading through otherwise
  kSeek,         // a seek to each sample (each decodes from the keyframe before it)
  kReadThrough,  // every frame decoded in order, only the samples converted and kept
};

// Frames spread evenly over a recording.
struct FrameSamples {
  std::vector<cv::Mat> frames;      // 8-bit BGR, all of one size
  std::vector<long long> indices;   // their 0-based frame numbers, increasing
  long long frameCount = 0;         // frames in the recording (as the file announces it)
  int requested = 0;                // samples asked for
  int wanted = 0;                   // samples sought: fewer than requested when the recording
                                    // (before any size change) has fewer frames, or by memory
  bool limitedByMemory = false;     // fewer samples sought to stay within the memory bound
  // Set when the recording ended before its announced length (a variable frame rate or a cut
  // file): the frames decoded before it ended. frames then holds fewer than `wanted`.
  std::optional<long long> endedAfter;
  // Set when every announced frame was wanted and the recording went on past them (a variable
  // frame rate, a container that gives an estimate): the frames it really holds. The samples are
  // then spread over those.
  std::optional<long long> holds;
  // A change of frame size in the stream (two clips joined): only the frames before it are
  // sampled, as trailscope-track tracks only those.
  std::optional<FrameSizeChange> sizeChange;
  SampleReading reading = SampleReading::kReadThrough;  // how they were reached
};

// Reads `samples` frames spread evenly over the recording (all frames when it has fewer), up to
// the first change of frame size, holding at most `memoryBytes` of frames: larger frames give
// fewer samples (at least kMinSetupSamples) and set limitedByMemory. Throws Error naming the
// video when it cannot be read or holds no frame.
FrameSamples sampleFrames(const std::filesystem::path& video, int samples, std::size_t memoryBytes,
                          SampleReading reading = SampleReading::kAuto);

// The 0-based frame numbers of `samples` frames spread evenly over `frameCount` frames: the
// middle frame of each of `samples` equal stretches.
std::vector<long long> evenlySpread(long long frameCount, int samples);

}  // namespace trailscope
