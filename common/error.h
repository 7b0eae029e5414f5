#pragma once

#include <stdexcept>
#include <string>

namespace trailscope {

// The one error type of the engine: an unreadable input or an unwritable output. The message
// names the file (or the frame) and the cause; callers show it as it is.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A command line the command cannot take; the command prints the message and its usage text and
// exits with status 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace trailscope
