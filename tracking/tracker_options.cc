/*
 * Validates the tracking settings and fills in the defaults that depend on the frame size.
 */
#include "tracking/tracker_options.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace trailscope {

namespace {

void requireRange(const char* field, long long value, long long low, long long high) {
  if (value >= low && value <= high) return;
  std::string range = "from " + std::to_string(low);
  // INT_MAX stands for no upper limit, so a value of -1 is reported as "must be from 0 up, not
  // -1".
  range += high == INT_MAX ? " up" : " to " + std::to_string(high);
  throw std::invalid_argument(std::string("tracker options: ") + field + " must be " + range +
                              ", not " + std::to_string(value));
}

}  // namespace

void TrackerOptions::check() const {
  requireRange("threshold", threshold, 0, kMaxThreshold);
  // An unset value passes; resolvedFor computes it later.
  if (birthArea) requireRange("birthArea", *birthArea, 0, INT_MAX);
  if (gate) requireRange("gate", *gate, 0, INT_MAX);
  requireRange("retireAfter", retireAfter, 0, INT_MAX);
  requireRange("fit.maxIterations", fit.maxIterations, 1, INT_MAX);
  requireRange("fit.repeatsToStop", fit.repeatsToStop, 1, INT_MAX);
  robust.check();
}

TrackerOptions TrackerOptions::resolvedFor(cv::Size frameSize) const {
  TrackerOptions resolved = *this;
  const int smallWidth = frameSize.width / 4;
  const int smallHeight = frameSize.height / 4;
  if (!resolved.birthArea) {
    // The fraction comes second, so the product is a double from there on and no int can overflow:
    // 1920x1080 gives 480 * 0.001 * 270 = 129.6, kept as 129.
    resolved.birthArea = static_cast<int>(smallWidth * kDefaultBirthAreaFraction * smallHeight);
  }
  if (!resolved.gate) {
    // For the same frame, 1920 * 0.07 = 134.4 becomes 134.
    resolved.gate =
        static_cast<int>(std::max(frameSize.width, frameSize.height) * kDefaultGateFraction);
  }
  return resolved;
}

}  // namespace trailscope
