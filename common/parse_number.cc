/*
 * Turns option text into a number within range or throws a UsageError. The show overloads write
 * the limits for the message, and the four instantiations at the end are the types other sources
 * can link against.
 */
#include "common/parse_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/error.h"

namespace trailscope {

namespace {

std::string show(long long value) { return std::to_string(value); }
std::string show(int value) { return std::to_string(value); }
std::string show(unsigned value) { return std::to_string(value); }
// Shortest digits that read back as the same value: 0.5 shows as 0.5, where to_string would give
// 0.500000.
std::string show(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

template <typename T>
T parseNumber(const std::string& option, const std::string& text, T low, T high) {
  T value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Both limits are accepted, and stop == end refuses trailing text such as 12px. NaN slips
  // through the negated comparisons, so the finite check below must catch it.
  bool ok = error == std::errc() && stop == end && !(value < low) && !(value > high);
  if constexpr (std::is_floating_point_v<T>) ok = ok && std::isfinite(value);
  if (!ok) {
    const char* kind = std::is_floating_point_v<T> ? "a number" : "a whole number";
    throw UsageError(option + " takes " + kind + " from " + show(low) + " to " + show(high) +
                     ", not '" + text + "'");
  }
  return value;
}

template int parseNumber(const std::string&, const std::string&, int, int);
template unsigned parseNumber(const std::string&, const std::string&, unsigned, unsigned);
template long long parseNumber(const std::string&, const std::string&, long long, long long);
template double parseNumber(const std::string&, const std::string&, double, double);

}  // namespace trailscope
