/*
 * Reads a finished run's folder back into memory and refuses it as soon as its files disagree.
 * loadRunResults drives the rest: the run record is parsed first, because its paths locate the
 * recording and its sizes and counts are what the recording and the tables are checked against.
 * Both tables go through forEachRow, which checks the header and hands each row to a parser
 * together with a LineReader, so that errors carry file and line. Every refusal made here is an
 * Error; nothing is repaired or skipped with a warning.
 */
#include "review/run_results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/error.h"
#include "common/file_names.h"
#include "io/report_set.h"
#include "reports/contacts_csv.h"
#include "reports/trajectories_csv.h"
#include "review/text_lines.h"

namespace trailscope {

namespace {

// Positions further outside the frame than this (pixels) belong to another recording; a fit
// may place an animal at the edge a little outside.
constexpr double kOutsideMargin = 64.0;

// Binary mode keeps the bytes as they are; line ends are dealt with later, in forEachLine. A file
// that opens but breaks off with a read error is refused too, so no partial text reaches the
// parsers.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw Error(file.string() + ": cannot be read");
  return text.str();
}

// Splits a line at commas.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    // For the last field comma is npos, and the oversized count makes substr take the rest of the
    // line. Empty fields are kept: "a,,b" gives three, and an empty line gives one, so the
    // callers' column counts are exact.
    out.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// One line's reader: every problem names the file, the line and the column.
class LineReader {
 public:
  LineReader(const std::filesystem::path& file, int line) : file_(file), line_(line) {}

  [[noreturn]] void fail(const std::string& cause) const {
    throw Error(file_.string() + ":" + std::to_string(line_) + ": " + cause);
  }
  int integer(std::string_view text, const char* column) const {
    int value = 0;
    // std::from_chars takes no leading blanks or plus sign and ignores the locale. It stops at the
    // first character that does not fit, so end must reach the end of the text: "12a" parses as 12
    // but is refused, as is a value too large for int.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      fail(std::string(column) + " '" + std::string(text) + "' is not a whole number");
    }
    return value;
  }
  double number(std::string_view text, const char* column) const {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", so finiteness is tested separately; later range checks
    // can then rely on ordinary comparisons.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
      fail(std::string(column) + " '" + std::string(text) + "' is not a finite number");
    }
    return value;
  }
  // "0", "1" or, when `emptyAllowed`, "" (-1).
  int flag(std::string_view text, const char* column, bool emptyAllowed) const {
    if (text == "0") return 0;
    if (text == "1") return 1;
    if (text.empty() && emptyAllowed) return -1;
    fail(std::string(column) + " '" + std::string(text) + "' is neither 0 nor 1");
  }

 private:
  // Held by reference, so the path must outlive the reader; forEachRow makes a reader for one row
  // only.
  const std::filesystem::path& file_;
  int line_;
};

// Calls `row` with each line after the header, numbered from 1 for the header. Refuses a file
// whose first line is not `header`.
template <typename Row>
void forEachRow(const std::string& text, const std::filesystem::path& file, std::string_view header,
                Row row) {
  const int lines = forEachLine(text, [&](std::string_view line, int number, bool last) {
    if (number == 1) {
      // The header constant's last character is left out of the comparison, since forEachLine
      // passes lines without their line end.
      if (line != header.substr(0, header.size() - 1)) {
        throw Error(file.string() + ":1: the header is not '" +
                    std::string(header.substr(0, header.size() - 1)) + "'");
      }
      return;
    }
    // Only an empty line at the very end is tolerated. One in the middle goes on to the row
    // parser, where it fails the column count.
    if (line.empty() && last) return;  // the last line's end
    row(line, LineReader(file, number));
  });
  if (lines == 0) throw Error(file.string() + ": empty file, no header");
}

// Turns the two flags, each -1 when its field was empty, into one kind: 1,0 is interpolated, 0,1
// is contact and 0,0 is measured. Two empty fields give no kind at all, which is different from
// measured: the run did not record it.
std::optional<PoseKind> poseKind(int predicted, int contact, const LineReader& line) {
  if ((predicted < 0) != (contact < 0))
    line.fail("predicted and contact must both be empty or not");
  if (predicted < 0) return std::nullopt;
  if (predicted == 1 && contact == 1) line.fail("a pose cannot be both predicted and in contact");
  return predicted == 1 ? PoseKind::kInterpolated
         : contact == 1 ? PoseKind::kContact
                        : PoseKind::kMeasured;
}

// A path from run.json as it is, or else its file name in the run's folder.
std::filesystem::path findInput(const std::filesystem::path& named,
                                const std::filesystem::path& folder, const char* role,
                                const std::filesystem::path& record) {
  std::error_code ec;
  // The overload with an error code makes a path that cannot be examined count as not found, so
  // that the folder is still tried and the Error below names both places.
  if (std::filesystem::is_regular_file(named, ec)) return named;
  const std::filesystem::path beside = folder / named.filename();
  if (!named.filename().empty() && std::filesystem::is_regular_file(beside, ec)) return beside;
  throw Error(record.string() + ": the " + role + " it names, " + named.string() +
              ", is neither there nor in " + folder.string() +
              ": the results need their recording");
}

// Parsing and field access have separate handlers so that the message tells broken JSON from valid
// JSON of another shape. at() throws on a missing key and get() on a wrong type, so each field
// read here is mandatory.
RunInfo parseRunRecord(const std::string& text, const std::filesystem::path& file) {
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw Error(file.string() + ": not valid JSON (" + e.what() + ")");
  }
  try {
    RunInfo info;
    info.program = json.at("program").get<std::string>();
    info.method = json.at("method").get<std::string>();
    const auto& video = json.at("video");
    info.width = video.at("width").get<int>();
    info.height = video.at("height").get<int>();
    info.fps = video.at("fps").get<double>();
    info.fpsSource = video.at("fps_source").get<std::string>();
    info.codec = video.at("codec").get<std::string>();
    info.frameCount = video.at("frame_count").get<long long>();
    info.framesRead = json.at("result").at("frames_read").get<long long>();
    info.video = json.at("inputs").at("video").at("path").get<std::string>();
    info.background = json.at("inputs").at("background").at("path").get<std::string>();
    info.outputs = json.at("outputs").get<std::vector<std::string>>();
    // Later steps rely on these being positive: the size bounds the positions and framesRead
    // bounds the frames. frameCount is not tested, because 0 stands for unknown there.
    if (info.width <= 0 || info.height <= 0 || !(info.fps > 0.0) || info.framesRead <= 0) {
      throw Error(file.string() + ": the video's size, frame rate or frames read is not above 0");
    }
    return info;
  } catch (const nlohmann::json::exception& e) {
    throw Error(file.string() + ": not a run record of trailscope-track (" + e.what() + ")");
  }
}

// The recording must be the one run.json describes: same frame size, same frame count.
void checkVideo(const std::filesystem::path& video, const RunInfo& info,
                const std::filesystem::path& record) {
  cv::VideoCapture capture(video.string());
  if (!capture.isOpened()) throw Error(video.string() + ": not a readable video");
  const int width = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
  const int height = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
  const auto frames = static_cast<long long>(capture.get(cv::CAP_PROP_FRAME_COUNT));
  if (width != info.width || height != info.height) {
    throw Error(video.string() + ": its frames are " + std::to_string(width) + "x" +
                std::to_string(height) + ", but " + record.string() + " describes " +
                std::to_string(info.width) + "x" + std::to_string(info.height) +
                ": these results are not from this recording");
  }
  // The counts are compared only when both are known; a container that reports none gives 0 or
  // less, and then the frame size alone decides.
  if (info.frameCount > 0 && frames > 0 && frames != info.frameCount) {
    throw Error(video.string() + ": it has " + std::to_string(frames) + " frames, but " +
                record.string() + " describes " + std::to_string(info.frameCount) +
                ": these results are not from this recording");
  }
}

}  // namespace

// Rows of different ids may be interleaved, but each id's own rows must come in rising,
// consecutive frames. TrackRows stores only the first frame and finds the others by position, so a
// gap would shift every later row: after frames 10 and 11 of an id, a row for 13 is refused
// because it would be stored as 12.
RunTracks parseTrajectoriesCsv(const std::string& text, const std::filesystem::path& file) {
  std::map<int, TrackRows> byId;
  forEachRow(text, file, kTrajectoriesHeader, [&](std::string_view line, const LineReader& r) {
    const std::vector<std::string_view> f = fields(line);
    if (f.size() != 8) r.fail("expected 8 columns, found " + std::to_string(f.size()));
    const int frame = r.integer(f[0], "frame");
    if (frame < 1) r.fail("frame " + std::to_string(frame) + " is below 1");
    // The time is checked to be a number and then dropped; frames alone place a row.
    r.number(f[1], "time_s");
    const int id = r.integer(f[2], "id");
    if (id < 0) r.fail("id " + std::to_string(id) + " is below 0");
    TrackRow row;
    row.x = r.number(f[3], "x");
    row.y = r.number(f[4], "y");
    row.heading = r.number(f[5], "heading_deg");
    row.kind = poseKind(r.flag(f[6], "predicted", true), r.flag(f[7], "contact", true), r);
    row.origin = id;
    auto [it, fresh] = byId.try_emplace(id);
    TrackRows& track = it->second;
    // The new-id case must come first: a fresh entry has no rows yet, so neither lastFrame() nor
    // rows.front() means anything for it.
    if (fresh) {
      track.firstFrame = frame;
    } else if (frame <= track.lastFrame()) {
      r.fail("a second row of id " + std::to_string(id) + " in frame " + std::to_string(frame));
    } else if (frame != track.lastFrame() + 1) {
      r.fail("id " + std::to_string(id) + " skips from frame " + std::to_string(track.lastFrame()) +
             " to " + std::to_string(frame));
    } else if (row.kind.has_value() != track.rows.front().kind.has_value()) {
      r.fail("id " + std::to_string(id) + " has predicted and contact on some rows only");
    }
    track.rows.push_back(row);
  });
  // Each entry got a row in the same call that created it, or the parse threw, which meets
  // RunTracks' demand for at least one row per id.
  return RunTracks(std::move(byId));
}

std::vector<ContactEvent> parseContactsCsv(const std::string& text,
                                           const std::filesystem::path& file) {
  std::vector<ContactEvent> events;
  forEachRow(text, file, kContactsHeader, [&](std::string_view line, const LineReader& r) {
    const std::vector<std::string_view> f = fields(line);
    if (f.size() != 5) r.fail("expected 5 columns, found " + std::to_string(f.size()));
    ContactEvent e;
    e.firstFrame = r.integer(f[0], "first_frame");
    e.lastFrame = r.integer(f[1], "last_frame");
    if (e.firstFrame < 1 || e.lastFrame < e.firstFrame) r.fail("frames out of order or below 1");
    std::string_view ids = f[2];
    // Cuts one id off the front per round: "3 7" gives 3, then 7. Two spaces in a row leave an
    // empty piece, which integer() refuses.
    while (!ids.empty()) {
      const size_t space = ids.find(' ');
      e.ids.push_back(r.integer(ids.substr(0, space), "ids"));
      ids = space == std::string_view::npos ? std::string_view() : ids.substr(space + 1);
    }
    if (e.ids.size() < 2) r.fail("a contact needs two ids at least");
    // number() refuses infinity, so an infinite margin can only come from an empty field.
    // doubtfulOrder then sorts such contacts last.
    e.margin = f[3].empty() ? std::numeric_limits<double>::infinity() : r.number(f[3], "margin");
    // Empty is not allowed here, so the flag is 0 or 1 and the comparison loses nothing.
    e.changed = r.flag(f[4], "changed", false) == 1;
    events.push_back(std::move(e));
  });
  return events;
}

// The order matters: the journal is looked for before any file is read, the record before the
// inputs it names, and the recording is checked before the tables are parsed. The result is
// returned only when all of it has passed.
RunResults loadRunResults(const std::filesystem::path& folder) {
  RunResults run;
  run.folder = folder;
  // A journal means a writer is replacing the set, or stopped midway: its files may be of two
  // runs until the next run into the folder completes it.
  std::error_code ec;
  const std::filesystem::path journal = folder / ReportSet::kJournalName;
  if (std::filesystem::exists(journal, ec)) {
    throw Error(journal.string() +
                ": the run's files are being replaced, or a writer stopped midway; wait for it, "
                "or let the next run into the folder complete the set");
  }
  const std::filesystem::path record = folder / kRunRecordFileName;
  run.info = parseRunRecord(readText(record), record);
  run.video = findInput(run.info.video, folder, "video", record);
  run.background = findInput(run.info.background, folder, "background", record);
  checkVideo(run.video, run.info, record);

  const std::filesystem::path table = folder / kTrajectoriesFileName;
  run.tracks = parseTrajectoriesCsv(readText(table), table);
  // Only the upper end needs a test here, since the parser already refused frames below 1.
  if (run.tracks.lastFrame() > run.info.framesRead) {
    throw Error(table.string() + ": rows in frame " + std::to_string(run.tracks.lastFrame()) +
                ", past the " + std::to_string(run.info.framesRead) + " frames " + record.string() +
                " says were read: not the tables of this run");
  }
  for (const auto& [id, rows] : run.tracks.byId()) {
    for (size_t k = 0; k < rows.rows.size(); ++k) {
      const TrackRow& row = rows.rows[k];
      // With a width of 640, x may run from -64 to 704. The limits themselves are allowed.
      if (row.x < -kOutsideMargin || row.x > run.info.width + kOutsideMargin ||
          row.y < -kOutsideMargin || row.y > run.info.height + kOutsideMargin) {
        // Rows carry no frame number, so it is worked out from the position: the third row of a
        // track starting at frame 10 has k = 2 and lies in frame 12.
        throw Error(table.string() + ": id " + std::to_string(id) + " in frame " +
                    std::to_string(rows.firstFrame + static_cast<int>(k)) + " lies outside the " +
                    std::to_string(run.info.width) + "x" + std::to_string(run.info.height) +
                    " frame: not the tables of this run");
      }
    }
  }

  // Only when this run wrote it: a later classic run into the folder leaves an older one there.
  const std::filesystem::path contacts = folder / kContactsFileName;
  // Once the record lists the file, it has to be readable; without the entry, contacts stays
  // empty.
  if (std::find(run.info.outputs.begin(), run.info.outputs.end(), kContactsFileName) !=
      run.info.outputs.end()) {
    // Its ids may include tracks too short to be exported: the identity pass names every track
    // it paired, the tables only those with the reports' minimum of poses.
    run.contacts = parseContactsCsv(readText(contacts), contacts);
  }
  return run;
}

}  // namespace trailscope
