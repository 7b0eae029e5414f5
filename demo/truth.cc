/*
 * Formats the ants of one frame as CSV text, appended to the caller's string so that rows of
 * several frames can gather in one buffer.
 */
#include "demo/truth.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace trailscope::demo {

namespace {

void appendFixed(std::string& out, double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  // to_chars writes no terminating null, so the end comes from result.ptr.
  out.append(buffer, result.ptr);
}

}  // namespace

void appendTruthRows(std::string& out, int frame, const std::vector<Ant>& ants) {
  for (std::size_t i = 0; i < ants.size(); ++i) {
    const Ant& ant = ants[i];
    // fmod keeps the sign: -450 degrees gives -90, which the next line lifts to 270.
    double degrees = std::fmod(ant.heading * 180.0 / kPi, 360.0);
    if (degrees < 0.0) degrees += 360.0;
    if (degrees >= 359.9995) degrees = 0.0;  // would print as 360.000
    out += std::to_string(frame);
    out += ',';
    out += std::to_string(i + 1);
    out += ',';
    appendFixed(out, ant.x);
    out += ',';
    appendFixed(out, ant.y);
    out += ',';
    appendFixed(out, degrees + 0.0);  // + 0.0 turns -0 into 0
    out += '\n';
  }
}

}  // namespace trailscope::demo
