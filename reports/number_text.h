#pragma once

#include <charconv>
#include <string>

namespace trailscope {

// Numbers appended as text with std::to_chars: exact, and independent of the locale (a GUI
// application may have set one with a decimal comma).

// Whole numbers.
template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The shortest text that reads back as exactly this double ("12", "12.5", "0.1").
inline void appendShortest(std::string& out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A fixed number of decimals, rounded as printf("%.*f") rounds.
inline void appendFixed(std::string& out, double value, int decimals) {
  char buffer[352];  // the longest double in fixed notation, with room for the decimals
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  out.append(buffer, result.ptr);
}

}  // namespace trailscope
