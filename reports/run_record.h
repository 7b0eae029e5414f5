#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/output_file.h"

namespace trailscope {

// What produced a set of reports, written as run.json.
struct RunRecord {
  // An option's value as used: absent (null), a switch, a number, or text.
  using Value = std::variant<std::monostate, bool, long long, double, std::string>;

  std::string program;                   // the command's name
  std::string version;                   // the program's version (git describe when built from git)
  std::vector<std::string> commandLine;  // the arguments as given, the program first
  // An input file as it was when the run started.
  struct InputFile {
    std::string role;  // "video", "background", ...
    std::filesystem::path path;
    long long sizeBytes = 0;
    std::string modifiedUtc;  // ISO 8601
  };
  // Described by describeInput() before the tracking: a file moved or renamed during a long run
  // does not cost the run's results.
  std::vector<InputFile> inputs;
  // The video as its container describes it.
  std::string codec;  // four-character code, "" when unknown
  int width = 0;      // frame size in pixels
  int height = 0;
  double fps = 0.0;          // the frame rate used for times
  std::string fpsSource;     // where it came from: "video", "option" or "default"
  long long frameCount = 0;  // the container's frame count, 0 when unknown
  // Every option by its command-line name (without "--"), with the value used.
  std::vector<std::pair<std::string, Value>> options;
  std::string method;        // the tracking method
  long long framesRead = 0;  // frames tracked
  bool endedEarly = false;   // the video ended or broke before its announced end
  int tracksCreated = 0;
  int tracksExported = 0;  // tracks with enough poses to be written
  int activeTracks = 0;
  int finishedTracks = 0;
  long long poses = 0;
  double wallSeconds = 0.0;          // from the start of the run to the writing of the reports
  // The identity pass, when it ran: contacts with a choice, those decided with a margin below
  // 100 : 1, those paired otherwise than the tracker had, and tracks joined across frames their
  // animal was not seen in.
  struct Identities {
    int contacts = 0;
    int uncertain = 0;
    int changed = 0;
    int joined = 0;
  };
  std::optional<Identities> identities;
  // Corrections applied to an earlier run's tracks: that run's folder, the corrections file, how
  // many corrections it held, and the names given to ids (by id).
  struct Corrections {
    std::filesystem::path run;
    std::filesystem::path file;
    int applied = 0;
    std::vector<std::pair<int, std::string>> names;
  };
  std::optional<Corrections> corrections;
  std::vector<std::string> outputs;  // names of the files written beside run.json
};

// Reads an input file's size and modification time now. Throws Error naming it when it cannot be
// examined.
RunRecord::InputFile describeInput(std::string role, const std::filesystem::path& path);

// Writes the record as JSON into `file`; the caller finishes and commits it.
void writeRunRecord(const RunRecord& record, OutputFile& file);

}  // namespace trailscope
