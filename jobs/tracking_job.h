#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/report_set.h"
#include "jobs/recording.h"
#include "reports/exported_tracks.h"
#include "reports/match_counter.h"
#include "reports/run_reports.h"
#include "reports/run_record.h"
#include "track/contact_event.h"
#include "video/frame_reader.h"

namespace trailscope {

// What one tracking run is asked to do: the recording, where the reports go, how much of the
// video, and what run.json should say about the command that asked.
struct JobSettings {
  RecordingRequest recording;
  // Where the reports go, created with its parents when missing; unset: the recording's folder.
  std::optional<std::filesystem::path> out;
  long long frames = -1;  // at most this many frames; -1: every frame
  // Frames per second for the times and speeds of the tables; unset: the video's own rate, or
  // kDefaultFramesPerSecond when it gives none.
  std::optional<double> fps;
  // Where to write the video with the tracks drawn on it (.mp4 or .avi); unset: none.
  std::optional<std::filesystem::path> overlayVideo;
  // The reports' own settings (the shortest track they keep).
  ReportOptions reports;

  // For run.json: the program, its whole command line, and options of the program's own that
  // the record lists after the job's (e.g. "quiet").
  std::string program = "trailscope-track";
  std::vector<std::string> commandLine;
  std::vector<std::pair<std::string, RunRecord::Value>> programOptions;
};

struct JobSummary {
  long long frames = 0;          // frames tracked
  long long expectedFrames = 0;  // the video's own frame count (0 when it gives none)
  bool endedEarly = false;       // the video ended or broke before its announced end
  // The frame size changed mid-stream: tracking ended before the first frame of the new size.
  std::optional<FrameReader::SizeChange> sizeChange;
  int tracksCreated = 0;
  int activeTracks = 0;
  int finishedTracks = 0;
  long long poses = 0;
  double fps = 0.0;         // the frame rate used for times and speeds
  bool fpsAssumed = false;  // the video gave no frame rate and none was set: the default was used
  double seconds = 0.0;
  std::string repaired;  // what was repaired in the output folder first ("" when nothing)
  // The identity pass's contacts (decided, uncertain, changed), when it ran.
  std::optional<RunRecord::Identities> identities;
  std::filesystem::path video;  // the video tracked
  std::filesystem::path out;    // the folder the reports went to
};

// How a job tells its caller what happens while it runs.
struct JobCallbacks {
  // After every frame: the frames done and the video's frame count (0 when unknown).
  std::function<void(long long done, long long total, double seconds)> progress;
  // As soon as there is something the user should know while the run goes on (frames too small
  // to follow anything, tracks running away: each said once); the text names the video and the
  // likely cause. The results are not changed by it.
  std::function<void(const std::string& text)> warning;
  // A fact about the inputs worth a line before the work starts (no mask: the whole frame is the
  // arena).
  std::function<void(const std::string& text)> note;
};

// Tracks a recording and writes its report set: the five BTF files, the interaction report,
// trajectories.csv, tracks.csv, tracks.png and run.json (and the overlay video when asked).
// Inputs are resolved and checked, and the output folder locked, before the first frame. Throws
// trailscope::Error naming the file and the cause; then no report has been written or changed.
JobSummary runTrackingJob(const JobSettings& settings, const JobCallbacks& callbacks);

}  // namespace trailscope
