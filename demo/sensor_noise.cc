#include "demo/sensor_noise.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace trailscope::demo {

void SensorNoise::apply(cv::Mat3b& frame) {
  const std::size_t size = frame.total() * 3;
  counts_.resize((size + 7) / 8 * 8);
  // Each byte lane holds the bit count of one byte from each of two draws: 16 fair coins.
  for (std::size_t i = 0; i < counts_.size(); i += 8) {
    const std::uint64_t lanes = byteCounts(bits_.next()) + byteCounts(bits_.next());
    std::memcpy(&counts_[i], &lanes, 8);
  }
  // Kept branch-free so the compiler vectorises it; this runs a billion times for the default.
  uchar* data = frame.ptr<uchar>(0);
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = static_cast<uchar>(std::clamp(data[i] + counts_[i] - 8, 0, 255));
  }
}

std::uint64_t SensorNoise::byteCounts(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

}  // namespace trailscope::demo
