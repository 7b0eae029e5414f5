/*
 * Reads truth tables and tracker output from disk into one flat list of observations in file
 * order, and stops at the first bad row with an error that names file and line. A CSV line is
 * split into trimmed, unquoted views, its fields are parsed by column position, and the row passes
 * the duplicate check before it is appended. A report folder goes the same way when it holds the
 * CSV; otherwise five single-column files are read whole and joined by line number, with the frame
 * worked back from the time. No state outlives a call, since each read makes its own duplicate
 * check.
 */
#include "score/observations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "common/error.h"
#include "common/input_file.h"
#include "reports/btf_writer.h"

namespace trailscope {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Files are opened in binary mode, so the carriage return of a Windows line end is still there
  // and goes with the trailing blanks.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// A field as R's write.csv and spreadsheets quote it: "frame" reads as frame.
std::string_view unquote(std::string_view text) {
  // The length test keeps a lone quote character from being taken as both the opening and the
  // closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text.remove_prefix(1);
    text.remove_suffix(1);
  }
  return text;
}

// The fields are views into `line`, so they hold only while the caller's string is unchanged.
// Empty fields are kept to preserve column positions: "5,,7" gives three fields, and a trailing
// comma gives an empty last one.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t comma = line.find(',');
    fields.push_back(unquote(trim(line.substr(0, comma))));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return fields;
}

[[noreturn]] void fail(const std::filesystem::path& file, long long line,
                       const std::string& cause) {
  throw Error(file.string() + ": line " + std::to_string(line) + ": " + cause);
}

template <typename Number>
Number parseField(std::string_view text, const std::filesystem::path& file, long long line,
                  const char* column) {
  Number value{};
  // The whole field has to be consumed, so "12px" is refused, and so is "3.0" for an int column,
  // where parsing stops at the point. A value too large for the type comes back as an error code
  // and is refused as well.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    fail(file, line,
         std::string("column ") + column + ": not a number: '" + std::string(text) + "'");
  }
  if constexpr (std::is_floating_point_v<Number>) {
    // from_chars takes "nan" and "inf", which no position or heading is.
    if (!std::isfinite(value)) {
      fail(file, line,
           std::string("column ") + column + ": not a finite number: '" + std::string(text) + "'");
    }
  }
  return value;
}

// Frames are numbered from 1, as the batch command numbers them.
int parseFrame(std::string_view text, const std::filesystem::path& file, long long line) {
  const int frame = parseField<int>(text, file, line, "frame");
  if (frame < 1) {
    fail(file, line, "column frame: must be 1 or more, not " + std::to_string(frame));
  }
  return frame;
}

// Refuses a second row of one id in one frame: the scorer would count that animal twice.
class DuplicateCheck {
 public:
  void check(const Observation& o, const std::filesystem::path& file, long long line) {
    // emplace leaves an existing entry alone, so on a duplicate `at` still holds the line of the
    // first row, which the message quotes.
    const auto [at, added] = firstLine_.emplace(key(o), line);
    if (!added) {
      fail(file, line,
           "frame " + std::to_string(o.frame) + ", id " + std::to_string(o.id) +
               " has a row already, at line " + std::to_string(at->second));
    }
  }

 private:
  // Frame in the upper 32 bits, id in the lower. The casts to unsigned stop a negative id from
  // spreading its sign over the frame: frame 2 with id -1 gives 0x00000002FFFFFFFF.
  static unsigned long long key(const Observation& o) {
    return (static_cast<unsigned long long>(static_cast<unsigned>(o.frame)) << 32) |
           static_cast<unsigned>(o.id);
  }
  std::unordered_map<unsigned long long, long long> firstLine_;
};

std::ifstream openForReading(const std::filesystem::path& file) {
  checkInputFile(file, "table", true);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(file.string() + ": cannot be opened for reading");
  return in;
}

// Blank lines stay in the result as empty strings, so an entry's index plus one is its line number
// in the file.
std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::ifstream in = openForReading(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

Observations readObservationsCsv(const std::filesystem::path& file, bool emptyAllowed) {
  std::ifstream in = openForReading(file);
  std::string line;
  if (!std::getline(in, line)) throw Error(file.string() + ": file is empty (no header line)");
  // A spreadsheet's UTF-8 byte-order mark is not part of the first column's name.
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  std::unordered_map<std::string, int> columnOf;
  const auto header = splitFields(line);
  // Where a header names a column twice, the first one counts, because emplace does not overwrite.
  for (size_t i = 0; i < header.size(); ++i) columnOf.emplace(std::string(header[i]), i);
  const auto column = [&](const char* name, bool required) {
    const auto found = columnOf.find(name);
    if (found != columnOf.end()) return found->second;
    if (required) fail(file, 1, std::string("the header has no column '") + name + "'");
    return -1;
  };
  const int frameColumn = column("frame", true);
  const int idColumn = column("id", true);
  const int xColumn = column("x", true);
  const int yColumn = column("y", true);
  const int headingColumn = column("heading_deg", false);
  // A row must reach the rightmost column in use, not the full header width. With the header
  // frame,id,x,y,note that is 4 fields, so a row without its note is accepted. An absent heading
  // column is -1 and does not raise the maximum.
  const size_t needed =
      static_cast<size_t>(std::max({frameColumn, idColumn, xColumn, yColumn, headingColumn})) + 1;

  Observations observations;
  DuplicateCheck duplicates;
  long long number = 1;
  while (std::getline(in, line)) {
    // Counted before the blank-line test, so skipped lines still advance the number and messages
    // match what an editor shows.
    ++number;
    if (trim(line).empty()) continue;
    const auto fields = splitFields(line);
    if (fields.size() < needed) {
      fail(file, number,
           "has " + std::to_string(fields.size()) + " fields, the header names " +
               std::to_string(header.size()));
    }
    Observation o;
    o.frame = parseFrame(fields[frameColumn], file, number);
    o.id = parseField<int>(fields[idColumn], file, number, "id");
    o.x = parseField<double>(fields[xColumn], file, number, "x");
    o.y = parseField<double>(fields[yColumn], file, number, "y");
    if (headingColumn >= 0) {
      o.heading = parseField<double>(fields[headingColumn], file, number, "heading_deg");
      o.hasHeading = true;
    }
    duplicates.check(o, file, number);
    observations.push_back(o);
  }
  // The loop ends the same way at the end of the file and on a read error; without this test a
  // half-read table would pass as complete.
  if (in.bad()) throw Error(file.string() + ": reading failed");
  if (observations.empty() && !emptyAllowed) {
    throw Error(file.string() + ": no observations: the file has a header line only");
  }
  return observations;
}

Observations readTrackerOutput(const std::filesystem::path& folder) {
  const std::filesystem::path csv = folder / "trajectories.csv";
  std::error_code ec;
  // With the error code overload a failed lookup does not throw but counts as absent, and the five
  // files are tried instead. A CSV with only its header is accepted here and gives an empty list.
  if (std::filesystem::exists(csv, ec)) return readObservationsCsv(csv, true);

  const char* const names[5] = {"timestamp.btf", "ximage.btf", "yimage.btf", "angle.btf", "id.btf"};
  std::vector<std::string> columns[5];
  for (int i = 0; i < 5; ++i) columns[i] = readLines(folder / names[i]);
  // The loop below indexes all five columns with one row number, so equal lengths keep it within
  // bounds and a row's values together.
  for (int i = 1; i < 5; ++i) {
    if (columns[i].size() != columns[0].size()) {
      throw Error((folder / names[i]).string() + ": " + std::to_string(columns[i].size()) +
                  " lines, but " + names[0] + " has " + std::to_string(columns[0].size()));
    }
  }
  // Time stamps are truncated milliseconds at 30 frames per second (btfTimestamp). The frame is
  // found from the time itself, so a time of any size costs the same and rows may come in any
  // order; a time past the last frame whose time an int holds is no frame's.
  Observations observations;
  observations.reserve(columns[0].size());
  DuplicateCheck duplicates;
  const int lastFrame = static_cast<int>(std::numeric_limits<int>::max() / kMillisecondsPerFrame);
  const int lastTime = btfTimestamp(lastFrame);
  for (size_t row = 0; row < columns[0].size(); ++row) {
    const long long line = static_cast<long long>(row) + 1;
    const int ms = parseField<int>(trim(columns[0][row]), folder / names[0], line, "time");
    if (ms < 0 || ms > lastTime) {
      fail(folder / names[0], line,
           "time " + std::to_string(ms) + " ms is outside the frames' times, 0 to " +
               std::to_string(lastTime));
    }
    // The estimate is within one frame of the answer either way.
    const int estimate = static_cast<int>(ms / kMillisecondsPerFrame);
    int frame = -1;
    // The clamps keep the candidates between 0 and the last frame whose time fits an int. Only an
    // exact time is taken, and -1 stays as the mark for none.
    for (int f = std::max(0, estimate - 1); f <= std::min(lastFrame, estimate + 1); ++f) {
      if (btfTimestamp(f) == ms) frame = f;
    }
    if (frame < 0) {
      fail(folder / names[0], line, "time " + std::to_string(ms) + " ms is not a frame's time");
    }
    Observation o;
    o.frame = frame;
    o.x = parseField<double>(trim(columns[1][row]), folder / names[1], line, "x");
    o.y = parseField<double>(trim(columns[2][row]), folder / names[2], line, "y");
    o.heading = parseField<double>(trim(columns[3][row]), folder / names[3], line, "angle");
    o.hasHeading = true;
    o.id = parseField<int>(trim(columns[4][row]), folder / names[4], line, "id");
    duplicates.check(o, folder / names[4], line);
    observations.push_back(o);
  }
  return observations;
}

}  // namespace trailscope
