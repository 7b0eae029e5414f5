/*
 * Turns the two limits on a body template into checks that return a ready message, or nullopt when
 * the template passes.
 */
#include "tracking/template_limits.h"

#include "io/picture_file.h"

namespace trailscope {

std::optional<std::string> templateBoxProblem(cv::Size templateSize, cv::Size frame) {
  // 16LL keeps the products in 64 bits. A 240x135 template covers 518400 pixels at full size,
  // exactly a quarter of a 1920x1080 frame, and still passes.
  const long long area = 16LL * templateSize.width * templateSize.height;
  if (4 * area <= static_cast<long long>(frame.width) * frame.height) return std::nullopt;
  return "a body template of " + sizeText(templateSize) + " pixels (" + sizeText(templateSize * 4) +
         " at full size) is larger than a quarter of the " + sizeText(frame) + " frame";
}

std::optional<std::string> templatePointsProblem(size_t points) {
  if (points <= kMaxTemplatePoints) return std::nullopt;
  return "the body template has " + std::to_string(points) +
         " pixels with a non-zero blue channel; at most " + std::to_string(kMaxTemplatePoints) +
         " are taken";
}

}  // namespace trailscope
