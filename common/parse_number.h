#pragma once

#include <string>

namespace trailscope {

// A number given on a command line: the whole text, in plain decimal notation, from `low` to
// `high`. Anything else throws UsageError naming `option`, the accepted range and the text.
// T is int, unsigned, long long or double.
template <typename T>
T parseNumber(const std::string& option, const std::string& text, T low, T high);

}  // namespace trailscope
