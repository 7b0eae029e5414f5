#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "demo/noise_bits.h"

namespace trailscope::demo {

// Sensor noise: binomial(16, 1/2) - 8 per channel, standard deviation 2 gray levels, at most 8.
class SensorNoise {
 public:
  explicit SensorNoise(std::uint64_t seed) : bits_(seed) {}

  void apply(cv::Mat3b& frame);

 private:
  static std::uint64_t byteCounts(std::uint64_t x);

  NoiseBits bits_;
  std::vector<std::uint8_t> counts_;
};

}  // namespace trailscope::demo
