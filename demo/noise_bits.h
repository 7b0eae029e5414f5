#pragma once

#include <cstdint>

namespace trailscope::demo {

// Sensor noise needs about a billion random bytes for the default scene; splitmix64 makes them at
// a fraction of the cost of the Mersenne twister.
class NoiseBits {
 public:
  explicit NoiseBits(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

}  // namespace trailscope::demo
