/*
 * Reads and writes the settings file of a recording's folder. FolderConfig::read goes through the
 * lines once, splits each at its '=' and checks a value before storing it, so a config it returns
 * holds only accepted values; the first bad line ends the reading with an Error that names the
 * path and line. A key that is absent leaves its optional empty, and text writes only those
 * present, in the same key = value form.
 */
#include "common/folder_config.h"

#include <charconv>
#include <fstream>
#include <map>
#include <system_error>

#include "common/error.h"
#include "common/input_file.h"
#include "common/tracker_limits.h"

namespace trailscope {

namespace {

// Dropping '\r' as well lets a file with Windows line ends read like any other, since std::getline
// removes only the '\n'.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A text as a message shows it: a long one cut, so that one bad line makes one readable line.
std::string shown(const std::string& text) {
  constexpr size_t kLongest = 80;
  if (text.size() <= kLongest) return text;
  // text[cut] is the first byte left out. If a two-byte character fills bytes 79 and 80, text[80]
  // is its second byte, so cut steps back to 79 and the character is dropped whole.
  size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8
  return text.substr(0, cut) + "\u2026";
}

int wholeNumber(const std::string& where, const std::string& key, const std::string& value, int low,
                int high) {
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The number must fill the whole value: "30px" stops at the 'p' and is refused. An empty value
  // or one too large for an int sets error, so neither gets as far as the range check.
  if (error != std::errc() || end != value.data() + value.size() || number < low || number > high) {
    throw Error(where + ": " + key + " must be a whole number from " + std::to_string(low) +
                " to " + std::to_string(high) + ", not '" + shown(value) + "'");
  }
  return number;
}

}  // namespace

FolderConfig FolderConfig::read(const std::filesystem::path& folder) {
  FolderConfig config;
  const std::filesystem::path path = folder / kFolderConfigFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return config;
  // An empty file is allowed and means no settings. The check comes before the opening because
  // opening a FIFO could wait forever.
  checkInputFile(path, "config file", true);
  std::ifstream in(path);
  if (!in) throw Error(path.string() + ": cannot be opened for reading");
  std::string line;
  std::map<std::string, int> lineOfKey;  // a key given twice would silently replace the first
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path.string() + ":" + std::to_string(number);
    // An editor's UTF-8 byte-order mark is not part of the first key.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    line = trimmed(line);
    // '#' starts a comment only at the start of a line: "threshold = 30 # low" is refused, as the
    // rest belongs to the value.
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates, so a file name may contain one: "video = a=b.avi" gives
    // "a=b.avi".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) throw Error(where + ": expected 'key = value'");
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (key == "video" || key == "threshold" || key == "birth_area" || key == "method") {
      // emplace leaves an existing entry alone, so first->second is still the line of the earlier
      // one.
      const auto [first, added] = lineOfKey.emplace(key, number);
      if (!added) {
        throw Error(where + ": " + key + " is given twice (first at line " +
                    std::to_string(first->second) + ")");
      }
    }
    if (key == "video") {
      if (value.empty()) throw Error(where + ": video needs a file name");
      config.video = value;
    } else if (key == "threshold") {
      config.threshold = wholeNumber(where, key, value, 0, kMaxThreshold);
    } else if (key == "birth_area") {
      config.birthArea = wholeNumber(where, key, value, 0, kMaxBirthArea);
    } else if (key == "method") {
      if (value != "classic" && value != "robust") {
        throw Error(where + ": method takes classic or robust, not '" + shown(value) + "'");
      }
      config.method = value;
    } else {
      throw Error(where + ": unknown key '" + shown(key) + "'");
    }
  }
  // std::getline ends the loop at the end of the file and on a read error alike; without this test
  // a half-read file would pass for a complete one.
  if (in.bad()) throw Error(path.string() + ": reading failed");
  return config;
}

std::string FolderConfig::text() const {
  std::string text =
      "# Written by trailscope-setup; read by trailscope-track and the viewer.\n"
      "# Their command-line options override these values.\n";
  // Presence is tested, not the value, so a threshold of 0 is written too.
  if (video) text += "video = " + video->string() + "\n";
  if (threshold) text += "threshold = " + std::to_string(*threshold) + "\n";
  if (birthArea) text += "birth_area = " + std::to_string(*birthArea) + "\n";
  if (method) text += "method = " + *method + "\n";
  return text;
}

}  // namespace trailscope
