/*
 * Turns a run's description into one indented JSON object, and reads the size and modification
 * time of input files for it. describeInput() supplies entries for the record's inputs, and
 * writeRunRecord() later copies them with the other fields, without examining the files again.
 * Keys keep the order in which they are assigned here, because the JSON type is the ordered one.
 */
#include "reports/run_record.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/error.h"

namespace trailscope {

namespace {

using Json = nlohmann::ordered_json;

// Visits the variant so that each alternative keeps its JSON type: a switch becomes true or false,
// a number stays unquoted, and an absent value becomes null.
Json toJson(const RunRecord::Value& value) {
  return std::visit(
      [](const auto& v) -> Json {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return nullptr;
        } else {
          return v;
        }
      },
      value);
}

}  // namespace

RunRecord::InputFile describeInput(std::string role, const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    throw Error(path.string() + ": cannot be examined (" + std::strerror(errno) + ")");
  }
  std::tm utc;
  char modified[32];
  ::gmtime_r(&info.st_mtim.tv_sec, &utc);
  // The time is in UTC and whole seconds, as in 2001-02-03T04:05:06Z: 20 characters and the
  // terminator, well within the buffer.
  std::strftime(modified, sizeof modified, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return {std::move(role), path, static_cast<long long>(info.st_size), modified};
}

void writeRunRecord(const RunRecord& record, OutputFile& file) {
  Json json;
  json["program"] = record.program;
  json["version"] = record.version;
  json["command_line"] = record.commandLine;
  Json inputs = Json::object();
  for (const RunRecord::InputFile& input : record.inputs) {
    // Inputs are keyed by role, so a second input with the same role would replace the first. The
    // nested braces become an object because every inner pair starts with a string.
    inputs[input.role] = {{"path", input.path.string()},
                          {"size_bytes", input.sizeBytes},
                          {"modified_utc", input.modifiedUtc}};
  }
  json["inputs"] = inputs;
  json["video"] = {{"codec", record.codec},          {"width", record.width},
                   {"height", record.height},        {"fps", record.fps},
                   {"fps_source", record.fpsSource}, {"frame_count", record.frameCount}};
  Json options = Json::object();
  // An option listed twice keeps its first position but takes the last value.
  for (const auto& [name, value] : record.options) options[name] = toJson(value);
  json["options"] = options;
  json["method"] = record.method;
  json["result"] = {{"frames_read", record.framesRead},
                    {"ended_early", record.endedEarly},
                    {"tracks_created", record.tracksCreated},
                    {"tracks_exported", record.tracksExported},
                    {"active_tracks", record.activeTracks},
                    {"finished_tracks", record.finishedTracks},
                    {"poses", record.poses},
                    {"wall_time_s", record.wallSeconds}};
  // The key is left out altogether when the identity pass did not run, so a reader must test for
  // it; the same holds for corrections below.
  if (record.identities) {
    json["identities"] = {{"contacts", record.identities->contacts},
                          {"uncertain", record.identities->uncertain},
                          {"changed", record.identities->changed},
                          {"joined", record.identities->joined}};
  }
  if (record.corrections) {
    // JSON keys must be strings, so id 7 becomes "7". Starting from an object makes an empty list
    // of names come out as {} and not null.
    Json names = Json::object();
    for (const auto& [id, name] : record.corrections->names) names[std::to_string(id)] = name;
    json["corrections"] = {{"run", record.corrections->run.string()},
                           {"file", record.corrections->file.string()},
                           {"applied", record.corrections->applied},
                           {"names", names}};
  }
  json["outputs"] = record.outputs;
  // File names need not be UTF-8; JSON text must be: stray bytes become U+FFFD.
  file.write(json.dump(2, ' ', false, Json::error_handler_t::replace));
  file.write("\n");
}

}  // namespace trailscope
