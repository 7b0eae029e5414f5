#pragma once

#include <string_view>

namespace trailscope {

// Calls `line(text, number, last)` for each line of `text`, numbered from 1, without its end
// ("\n" or "\r\n"); a text that ends with a line end has no empty line after it. Returns the
// number of lines.
template <typename Line>
int forEachLine(std::string_view text, Line&& line) {
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view here = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!here.empty() && here.back() == '\r') here.remove_suffix(1);
    line(here, ++number, text.empty());
  }
  return number;
}

}  // namespace trailscope
