#include "common/folder_config.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "common/error.h"
#include "common/input_file.h"

namespace trailscope {

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

int wholeNumber(const std::string& where, const std::string& key, const std::string& value, int low,
                int high) {
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < low || number > high) {
    throw Error(where + ": " + key + " must be a whole number from " + std::to_string(low) +
                " to " + std::to_string(high) + ", not '" + value + "'");
  }
  return number;
}

}  // namespace

FolderConfig FolderConfig::read(const std::filesystem::path& folder) {
  FolderConfig config;
  const std::filesystem::path path = folder / kFolderConfigFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return config;
  checkInputFile(path, "config file", true);
  std::ifstream in(path);
  if (!in) throw Error(path.string() + ": cannot be opened for reading");
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path.string() + ":" + std::to_string(number);
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) throw Error(where + ": expected 'key = value'");
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (key == "video") {
      if (value.empty()) throw Error(where + ": video needs a file name");
      config.video = value;
    } else if (key == "threshold") {
      config.threshold = wholeNumber(where, key, value, 0, 254);
    } else if (key == "birth_area") {
      config.birthArea = wholeNumber(where, key, value, 0, 1 << 30);
    } else {
      throw Error(where + ": unknown key '" + key + "'");
    }
  }
  if (in.bad()) throw Error(path.string() + ": reading failed");
  return config;
}

std::string FolderConfig::text() const {
  std::string text =
      "# Written by trailscope-setup; read by trailscope-track and the viewer.\n"
      "# Their command-line options override these values.\n";
  if (video) text += "video = " + video->string() + "\n";
  if (threshold) text += "threshold = " + std::to_string(*threshold) + "\n";
  if (birthArea) text += "birth_area = " + std::to_string(*birthArea) + "\n";
  return text;
}

}  // namespace trailscope
