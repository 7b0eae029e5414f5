#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "review/run_tracks.h"
#include "track/contact_event.h"

namespace trailscope {

// What run.json says about the recording a run tracked and how.
struct RunInfo {
  std::string program;
  std::string method;
  int width = 0;  // frame size in pixels
  int height = 0;
  double fps = 0.0;  // frames per second of the tables' times
  std::string fpsSource;
  std::string codec;
  long long frameCount = 0;          // the container's frame count, 0 when unknown
  long long framesRead = 0;          // frames tracked: rows lie in frames 1 to framesRead
  std::filesystem::path video;       // as run.json names it
  std::filesystem::path background;  // as run.json names it
  std::vector<std::string> outputs;  // the files the run wrote
};

// A finished run read back: its record, its tracks and the identity pass's contacts.
struct RunResults {
  std::filesystem::path folder;  // where the run's reports are
  RunInfo info;
  RunTracks tracks;                    // trajectories.csv
  std::vector<ContactEvent> contacts;  // contacts.csv; empty when the run has none
  std::filesystem::path video;         // the recording, found (see loadRunResults)
  std::filesystem::path background;    // its background picture, found
};

// Reads `text` (trajectories.csv as the batch command writes it: its header, then one row per
// id and frame, each id on consecutive frames) into tracks. Throws Error naming `file`, the line
// and the cause for anything that does not parse, a second row of one id in one frame, and an
// id that skips frames.
RunTracks parseTrajectoriesCsv(const std::string& text, const std::filesystem::path& file);

// Reads contacts.csv's rows (first_frame, last_frame, ids, margin, changed); a margin left empty
// is infinite. Throws Error naming `file` and the line.
std::vector<ContactEvent> parseContactsCsv(const std::string& text,
                                           const std::filesystem::path& file);

// Loads the run in `folder`: run.json, trajectories.csv and contacts.csv when the run wrote it, and
// finds its recording: each of run.json's input paths as it is (relative to the current folder,
// where the run was started) or else by its file name in `folder` (a run written beside its
// recording). Refuses, with Error naming the file: a set being replaced (a journal in the
// folder); a missing or damaged file; a recording that cannot be found or whose frame size or
// frame count differs from run.json's; rows in frames past the frames the run read or at
// positions outside the frame (the tables of another recording). Contacts may name ids the
// tables lack: tracks too short to be exported.
RunResults loadRunResults(const std::filesystem::path& folder);

}  // namespace trailscope
