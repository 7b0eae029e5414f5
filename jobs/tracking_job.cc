#include "jobs/tracking_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "common/error.h"
#include "common/file_names.h"
#include "common/trailscope_version.h"
#include "draw/overlay.h"
#include "io/folder_lock.h"
#include "io/output_folder.h"
#include "io/output_file.h"
#include "io/picture_file.h"
#include "io/report_set.h"
#include "jobs/overlay_video.h"
#include "reports/btf_writer.h"
#include "reports/contacts_csv.h"
#include "reports/exported_tracks.h"
#include "reports/interaction_report.h"
#include "reports/match_counter.h"
#include "reports/run_record.h"
#include "reports/track_map.h"
#include "reports/tracks_csv.h"
#include "reports/trajectories_csv.h"
#include "tracking/identity/identity_pass.h"
#include "tracking/tracker.h"
#include "video/frame_reader.h"
#include "video/search_pipeline.h"

namespace trailscope {

namespace {

// Frame ranges a warning names at most.
constexpr size_t kFramesNamed = 5;


// A file as the system knows it, whatever the path's spelling (symbolic links, "x/../", hard
// links): device and inode. Empty when there is no such file.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const std::filesystem::path& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

// Every file the run would write must not be one it reads: hours later the input would be
// replaced by a report or the overlay video. Checked before the first frame.
void refuseOutputsThatAreInputs(const JobSettings& settings, const Recording& recording,
                                const std::filesystem::path& out) {
  std::vector<std::pair<std::string, std::filesystem::path>> inputs = {
      {"video", recording.video},
      {"background", recording.inputs.background},
      {"template", recording.inputs.model}};
  if (!recording.inputs.mask.empty()) inputs.push_back({"mask", recording.inputs.mask});
  std::vector<std::filesystem::path> outputs;
  if (settings.overlayVideo) outputs.push_back(*settings.overlayVideo);
  for (const char* name : kBtfFileNames) outputs.push_back(out / name);
  for (const char* name : {kInteractionReportFileName, kTrajectoriesFileName, kTracksFileName,
                           kTrackMapFileName, kContactsFileName, kRunRecordFileName}) {
    outputs.push_back(out / name);
  }
  for (const auto& output : outputs) {
    const auto written = fileIdentity(output);
    if (!written) continue;
    for (const auto& [role, input] : inputs) {
      if (fileIdentity(input) == written) {
        throw Error(output.string() + ": is the run's " + role + " (" + input.string() +
                    "): an output cannot replace an input");
      }
    }
  }
}

// The input files as they are before the first frame.
std::vector<RunRecord::InputFile> describeInputs(const Recording& recording) {
  const TrackerInputs& inputs = recording.inputs;
  std::vector<RunRecord::InputFile> described = {describeInput("video", recording.video),
                                                 describeInput("background", inputs.background),
                                                 describeInput("template", inputs.model)};
  // Without a mask file the whole frame is the arena: there is no file to describe.
  if (!inputs.mask.empty()) described.push_back(describeInput("mask", inputs.mask));
  return described;
}

RunRecord makeRunRecord(const JobSettings& settings, const Recording& recording,
                        std::vector<RunRecord::InputFile> described, const Tracker& tracker,
                        int tracksExported, const VideoInfo& video, const JobSummary& summary) {
  const TrackerInputs& inputs = recording.inputs;
  RunRecord record;
  record.program = settings.program;
  record.version = kTrailscopeVersion;
  record.commandLine = settings.commandLine;
  record.inputs = std::move(described);
  record.codec = video.codec;
  record.width = video.width;
  record.height = video.height;
  record.fps = summary.fps;
  record.fpsSource = settings.fps ? "option" : summary.fpsAssumed ? "default" : "video";
  record.frameCount = video.frameCount;
  using Value = RunRecord::Value;
  const auto path = [](const std::filesystem::path& p) { return Value(p.string()); };
  record.method = tracker.options().method == Method::kRobust ? "robust" : "classic";
  // Every option of the run, with the value it used.
  record.options = {
      {"dir", path(settings.recording.path)},
      {"video", path(recording.video)},
      {"background", path(inputs.background)},
      {"mask", inputs.mask.empty() ? Value() : path(inputs.mask)},
      {"template", path(inputs.model)},
      {"out", path(summary.out)},
      {"threshold", Value(static_cast<long long>(tracker.options().threshold))},
      {"birth-area", Value(static_cast<long long>(*tracker.options().birthArea))},
      {"frames", settings.frames > 0 ? Value(settings.frames) : Value()},
      {"fps", Value(summary.fps)},
      {"method", Value(record.method)},
      {"use-mask", Value(tracker.options().applyMask)},
      {"overlay-video", settings.overlayVideo ? path(*settings.overlayVideo) : Value()}};
  record.options.insert(record.options.end(), settings.programOptions.begin(),
                        settings.programOptions.end());
  record.framesRead = summary.frames;
  record.endedEarly = summary.endedEarly;
  record.tracksCreated = summary.tracksCreated;
  record.tracksExported = tracksExported;
  record.activeTracks = summary.activeTracks;
  record.finishedTracks = summary.finishedTracks;
  record.poses = summary.poses;
  record.wallSeconds = summary.seconds;
  record.outputs.assign(kBtfFileNames.begin(), kBtfFileNames.end());
  for (const char* name : {kInteractionReportFileName, kTrajectoriesFileName, kTracksFileName,
                           kTrackMapFileName, kRunRecordFileName}) {
    record.outputs.push_back(name);
  }
  if (summary.identities) {
    record.identities = summary.identities;
    record.outputs.insert(
        std::find(record.outputs.begin(), record.outputs.end(), kRunRecordFileName),
        kContactsFileName);
  }
  if (settings.overlayVideo) record.outputs.push_back(settings.overlayVideo->string());
  return record;
}

// Frame numbers, added in increasing order, kept as runs of consecutive frames.
class FrameRanges {
 public:
  void add(int frame) {
    ++count_;
    if (!runs_.empty() && runs_.back().second + 1 == frame) {
      runs_.back().second = frame;
    } else {
      runs_.emplace_back(frame, frame);
    }
  }
  bool empty() const { return runs_.empty(); }
  // "frames 301 to 600, 702 (301 frames)": the first kFramesNamed runs.
  std::string text() const {
    std::string runs;
    for (size_t i = 0; i < runs_.size() && i < kFramesNamed; ++i) {
      runs += i > 0 ? ", " : "";
      runs += std::to_string(runs_[i].first);
      if (runs_[i].second != runs_[i].first) runs += " to " + std::to_string(runs_[i].second);
    }
    if (runs_.size() > kFramesNamed) runs += ", ...";
    return (count_ == 1 ? "frame " : "frames ") + runs + " (" + std::to_string(count_) +
           (count_ == 1 ? " frame)" : " frames)");
  }

 private:
  std::vector<std::pair<int, int>> runs_;
  long long count_ = 0;
};

// Warnings said once each while the run goes on; the results stay those of the options given.
class RunWarnings {
 public:
  RunWarnings(const Tracker& tracker, const std::filesystem::path& video,
              const std::function<void(const std::string&)>& say)
      : tracker_(tracker), video_(video), say_(say) {}

  // Before the first frame: frames too small for the classic method's gate.
  void atStart() const {
    const TrackerOptions& used = tracker_.options();
    if (used.method != Method::kClassic || *used.gate != 0 || !say_) return;
    say_(video_.string() + ": frames of " + sizeText(tracker_.backgroundImage().size()) +
         " give a gate of 0 pixels: no track can follow an animal from one frame to the "
         "next, so the reports will hold no track (the longer side needs " +
         std::to_string(static_cast<int>(std::ceil(1.0 / kDefaultGateFraction))) +
         " pixels or more)");
  }

  // What the search did about the frame's light; said once, at the end, for the whole run.
  void noteLight(FrameLight light, int frameNumber) {
    if (light == FrameLight::kCompensated) compensated_.add(frameNumber);
    if (light == FrameLight::kUnusable) unusable_.add(frameNumber);
  }

  // After the last frame: the frames whose light changed, one warning for each kind.
  void atEnd() const {
    if (!say_) return;
    if (!compensated_.empty()) {
      say_(video_.string() + ": the scene's brightness changed in " + compensated_.text() +
           " (a lamp, or the camera's exposure); there the animals were found against the "
           "background relit to match");
    }
    if (!unusable_.empty()) {
      say_(video_.string() + ": most of the arena differed from the background in " +
           unusable_.text() +
           " (a change of light too large to compensate, or a background of another scene); "
           "nothing was taken from those frames, so the tracks there are interpolated or lost");
    }
  }

  // After each step: tracks running away.
  void afterStep() {
    const auto& runaway = tracker_.runaway();
    if (runawaySaid_ || !runaway || !say_) return;
    runawaySaid_ = true;
    say_(video_.string() + ": frame " + std::to_string(runaway->frame) + ": " +
         std::to_string(runaway->tracks) + " active tracks and " +
         std::to_string(runaway->started) + " started in the last " +
         std::to_string(RunawayWatch::kWindow) + " frames, both over " +
         std::to_string(runaway->bound) + " (" + std::to_string(RunawayWatch::kFactor) +
         " times the most blobs a frame had at the start): the threshold (" +
         std::to_string(tracker_.options().threshold) + ") or the birth area (" +
         std::to_string(*tracker_.options().birthArea) +
         ") is likely too low, and the run slows as the tracks pile up");
  }

 private:
  const Tracker& tracker_;
  const std::filesystem::path& video_;
  const std::function<void(const std::string&)>& say_;
  bool runawaySaid_ = false;
  FrameRanges compensated_, unusable_;
};

// Every frame in turn: one frame's search runs on the pipeline's thread while the tracker
// follows the one before; the overlay gets each frame back with its findings, to draw on after
// the step. Counts how often each track was found.
void trackFrames(FrameReader& reader, Tracker& tracker, OverlayVideo* overlay,
                 RunWarnings& warnings, MatchCounter& matches, JobSummary& summary,
                 const JobCallbacks& callbacks, const std::function<double()>& elapsed) {
  SearchPipeline pipeline(reader, tracker.makeSearch(), overlay != nullptr);
  for (;;) {
    Findings* found = nullptr;
    try {
      found = pipeline.next();
    } catch (const Error& e) {
      throw Error(summary.video.string() + ": " + e.what());
    }
    if (found == nullptr) break;
    ++summary.frames;
    const int number = static_cast<int>(summary.frames);
    warnings.noteLight(found->light, number);
    matches.before(tracker.activeTracks());
    tracker.trackFindings(*found, number);
    matches.after(tracker.activeTracks());
    warnings.afterStep();
    if (overlay) {
      // Moved out: the overlay's thread encodes it while the pipeline fills the findings again.
      cv::Mat picture = std::move(found->frame);
      drawOverlay(picture, tracker.activeTracks(), tracker.modelPoints(),
                  OverlayStyle::kTrackColour);
      stampFrameNumber(picture, number);
      overlay->write(std::move(picture));
    }
    if (callbacks.progress) callbacks.progress(summary.frames, summary.expectedFrames, elapsed());
  }
}

// What the tracker made, for the summary.
void countTracks(const Tracker& tracker, JobSummary& summary) {
  summary.tracksCreated = tracker.nextTrackId();
  summary.activeTracks = static_cast<int>(tracker.activeTracks().size());
  summary.finishedTracks = static_cast<int>(tracker.finishedTracks().size());
  for (const TrackList* list : {&tracker.finishedTracks(), &tracker.activeTracks()}) {
    for (const auto& track : *list) summary.poses += track->poseCount();
  }
}

// The tracks after the identity pass, whose ids are the pass's: each was looked for in every one
// of its frames and found in those it was not interpolated over.
std::unordered_map<int, TrackFrames> framesFound(const TrackList& tracks) {
  std::unordered_map<int, TrackFrames> frames;
  for (const auto& track : tracks) {
    TrackFrames& f = frames[track->id()];
    f.followed = track->poseCount();
    for (int k = 0; k < track->poseCount(); ++k) {
      if (track->poseKind(k) != PoseKind::kInterpolated) ++f.matched;
    }
  }
  return frames;
}

// Said once: the tracks the identity pass could not judge, with the first of their frames.
std::string unresolvedWarning(const std::filesystem::path& video,
                              const std::vector<std::pair<int, int>>& unresolved) {
  std::string frames;
  for (size_t i = 0; i < unresolved.size() && i < kFramesNamed; ++i) {
    frames += (i > 0 ? ", " : "") + std::to_string(unresolved[i].first) + " to " +
              std::to_string(unresolved[i].second);
  }
  if (unresolved.size() > kFramesNamed) frames += ", ...";
  return video.string() + ": " + std::to_string(unresolved.size()) +
         " tracks were never seen apart from other animals (frames " + frames +
         "); they keep the tracker's identities";
}

}  // namespace

JobSummary runTrackingJob(const JobSettings& settings, const JobCallbacks& callbacks) {
  settings.reports.check();
  const auto started = std::chrono::steady_clock::now();
  const std::function<double()> elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  const Recording recording = resolveRecording(settings.recording);
  if (recording.wholeFrame && callbacks.note) {
    callbacks.note((recording.folder / kMaskFileName).string() +
                   " not found: the whole frame is the arena");
  }
  JobSummary summary;
  summary.video = recording.video;
  summary.out = settings.out.value_or(recording.folder);
  refuseOutputsThatAreInputs(settings, recording, summary.out);
  // The video first: its frame size is what the pictures' headers are checked against before
  // any of them is decoded.
  FrameReader reader(recording.video, settings.frames);
  const VideoInfo& video = reader.info();
  Tracker tracker(recording.inputsFor(cv::Size(video.width, video.height)), recording.tracker);
  std::vector<RunRecord::InputFile> described = describeInputs(recording);
  // After the inputs: a run that cannot start creates no output folder.
  checkOutputFolder(summary.out);
  // Held from before the tracking to the last rename: a second run into this folder fails at
  // once instead of after its tracking, and the set is never mixed from two runs.
  const FolderLock lock(summary.out);
  ReportSet reports(lock);
  summary.repaired = reports.repaired();
  summary.expectedFrames = reader.frameCount();
  summary.fpsAssumed = !settings.fps && video.fps <= 0.0;
  summary.fps = settings.fps      ? *settings.fps
                : video.fps > 0.0 ? video.fps
                                  : kDefaultFramesPerSecond;

  RunWarnings warnings(tracker, recording.video, callbacks.warning);
  warnings.atStart();
  // Opened before the first frame, so that a path it cannot write stops the run at once.
  std::optional<OverlayVideo> overlay;
  if (settings.overlayVideo) {
    overlay.emplace(*settings.overlayVideo, tracker.backgroundImage().size(), summary.fps);
  }
  MatchCounter matches;
  trackFrames(reader, tracker, overlay ? &*overlay : nullptr, warnings, matches, summary, callbacks,
              elapsed);
  if (summary.frames == 0) {
    throw Error(recording.video.string() + ": the video has no readable frame");
  }
  warnings.atEnd();
  const long long wanted = settings.frames > 0 ? std::min(settings.frames, summary.expectedFrames)
                                               : summary.expectedFrames;
  summary.sizeChange = reader.sizeChange();
  summary.endedEarly = summary.frames < wanted || summary.sizeChange;

  const TrackList& finished = tracker.finishedTracks();
  const TrackList& active = tracker.activeTracks();
  countTracks(tracker, summary);

  // Every file of the run is a member of one set, written in full and then replaced as one unit:
  // a failure or a kill while writing any of them leaves the earlier set.
  summary.seconds = elapsed();
  // The identity pass, for a method that records what it needs (pose kinds and appearances):
  // whole fragments paired across contacts with the evidence of the whole recording.
  const IdentityResult identities = assignIdentities(finished, active);
  const bool passed = !identities.tracks.empty();
  std::unordered_map<int, TrackFrames> frames = matches.counts();
  if (passed) {
    summary.identities = {identities.decided, identities.uncertain, identities.changed,
                          identities.joined};
    frames = framesFound(identities.tracks);
    if (!identities.unresolved.empty() && callbacks.warning) {
      callbacks.warning(unresolvedWarning(recording.video, identities.unresolved));
    }
  }
  const TrackList none;
  // One list for every file, so that all of them hold the same tracks.
  const ExportedTracks exported =
      passed ? exportedTracks(identities.tracks, none, settings.reports.minimumPoses)
             : exportedTracks(finished, active, settings.reports.minimumPoses);
  const RunRecord record = makeRunRecord(settings, recording, std::move(described), tracker,
                                         static_cast<int>(exported.size()), video, summary);
  writeRunReports(exported,
                  {summary.fps, &frames, &tracker.backgroundImage(), &record,
                   passed ? &identities.events : nullptr},
                  reports);
  // The overlay video is not a member of the set (OpenCV writes it under its own name): it is
  // finished before the set is replaced and renamed after it, so a failed set leaves it unchanged.
  if (overlay) overlay->finish();
  reports.commit();
  if (overlay) overlay->commit();
  summary.seconds = elapsed();
  return summary;
}

}  // namespace trailscope
