#include "cli/batch_job.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "cli/overlay_video.h"
#include "common/error.h"
#include "common/file_names.h"
#include "draw/overlay.h"
#include "reports/btf_writer.h"
#include "reports/exported_tracks.h"
#include "io/folder_lock.h"
#include "reports/interaction_report.h"
#include "reports/match_counter.h"
#include "io/output_file.h"
#include "io/report_set.h"
#include "reports/run_record.h"
#include "reports/track_map.h"
#include "reports/tracks_csv.h"
#include "reports/trajectories_csv.h"
#include "io/picture_file.h"
#include "tracking/robust_tracker.h"
#include "tracking/tracker.h"
#include "trailscope_version.h"
#include "video/blob_pipeline.h"
#include "video/detection_pipeline.h"
#include "video/frame_reader.h"

namespace trailscope {

namespace {

// Fails before hours of tracking, not after: the folder must exist (it is created with its
// parents when missing) and take files.
void checkOutputFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      throw Error(folder.string() + ": output folder cannot be created (" + ec.message() + ")");
    }
  }
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error(folder.string() + ": output folder is not a folder");
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw Error(folder.string() + ": output folder cannot be written (" + std::strerror(errno) +
                ")");
  }
}

RunRecord makeRunRecord(const BatchOptions& options, const TrackerInputs& inputs,
                        const Tracker& tracker, const ExportedTracks& exported,
                        const VideoInfo& video, const BatchSummary& summary) {
  RunRecord record;
  record.program = "trailscope-track";
  record.version = kTrailscopeVersion;
  record.commandLine = options.commandLine;
  record.inputs = {{"video", options.videoPath()},
                   {"background", inputs.background},
                   {"template", inputs.model}};
  // Without a mask file the whole frame is the arena: there is no file to describe.
  if (!inputs.mask.empty()) record.inputs.push_back({"mask", inputs.mask});
  record.codec = video.codec;
  record.width = video.width;
  record.height = video.height;
  record.fps = summary.fps;
  record.fpsSource = options.fps ? "option" : summary.fpsAssumed ? "default" : "video";
  record.frameCount = video.frameCount;
  using Value = RunRecord::Value;
  const auto path = [](const std::filesystem::path& p) { return Value(p.string()); };
  record.method = tracker.options().method == Method::kRobust ? "robust" : "classic";
  // Every option of the command line, with the value the run used.
  record.options = {{"dir", path(options.dir)},
                    {"video", path(options.videoPath())},
                    {"background", path(inputs.background)},
                    {"mask", inputs.mask.empty() ? Value() : path(inputs.mask)},
                    {"template", path(inputs.model)},
                    {"out", path(options.outPath())},
                    {"threshold", Value(static_cast<long long>(tracker.options().threshold))},
                    {"birth-area", Value(static_cast<long long>(*tracker.options().birthArea))},
                    {"frames", options.frames > 0 ? Value(options.frames) : Value()},
                    {"fps", Value(summary.fps)},
                    {"method", Value(record.method)},
                    {"use-mask", Value(tracker.options().applyMask)},
                    {"overlay-video", options.overlayVideo ? path(*options.overlayVideo) : Value()},
                    {"quiet", Value(options.quiet)}};
  record.framesRead = summary.frames;
  record.endedEarly = summary.endedEarly;
  record.tracksCreated = summary.tracksCreated;
  record.tracksExported = static_cast<int>(exported.size());
  record.activeTracks = summary.activeTracks;
  record.finishedTracks = summary.finishedTracks;
  record.poses = summary.poses;
  record.wallSeconds = summary.seconds;
  record.outputs.assign(kBtfFileNames.begin(), kBtfFileNames.end());
  for (const char* name : {kInteractionReportFileName, kTrajectoriesFileName, kTracksFileName,
                           kTrackMapFileName, kRunRecordFileName}) {
    record.outputs.push_back(name);
  }
  if (options.overlayVideo) record.outputs.push_back(options.overlayVideo->string());
  return record;
}

}  // namespace

BatchSummary runBatch(const BatchOptions& options, const BatchProgress& progress,
                      const BatchWarning& warning) {
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  // The video first: its frame size is what the pictures' headers are checked against before
  // any of them is decoded.
  const std::filesystem::path videoPath = options.videoPath();
  FrameReader reader(videoPath, options.frames);
  TrackerInputs inputs = TrackerInputs::inFolder(options.dir);
  if (options.background) inputs.background = *options.background;
  if (options.mask) inputs.mask = *options.mask;
  if (options.model) inputs.model = *options.model;
  if (reader.info().width > 0 && reader.info().height > 0) {
    inputs.frameSize = cv::Size(reader.info().width, reader.info().height);
  }
  inputs.video = videoPath;
  Tracker tracker(inputs, options.tracker);
  // After the inputs: a run that cannot start creates no output folder.
  const std::filesystem::path out = options.outPath();
  checkOutputFolder(out);
  // Held from before the tracking to the last rename: a second run into this folder fails at
  // once instead of after its tracking, and the set is never mixed from two runs.
  const FolderLock lock(out);
  ReportSet reports(lock);
  BatchSummary summary;
  summary.repaired = reports.repaired();
  summary.expectedFrames = reader.frameCount();
  const VideoInfo& video = reader.info();
  summary.fpsAssumed = !options.fps && video.fps <= 0.0;
  summary.fps = options.fps ? *options.fps : video.fps > 0.0 ? video.fps : kDefaultFramesPerSecond;

  const TrackerOptions& used = tracker.options();
  if (used.method == Method::kClassic && *used.gate == 0 && warning) {
    const cv::Size size = tracker.backgroundImage().size();
    warning(videoPath.string() + ": frames of " + sizeText(size) +
            " give a gate of 0 pixels: no track can follow an animal from one frame to the "
            "next, so the reports will hold no track (the longer side needs " +
            std::to_string(static_cast<int>(std::ceil(1.0 / kDefaultGateFraction))) +
            " pixels or more)");
  }

  // Said once, while the run goes on: the results stay those of the options given.
  bool runawaySaid = false;
  const auto watchRunaway = [&] {
    const auto& runaway = tracker.runaway();
    if (runawaySaid || !runaway || !warning) return;
    runawaySaid = true;
    warning(videoPath.string() + ": frame " + std::to_string(runaway->frame) + ": " +
            std::to_string(runaway->tracks) + " active tracks and " +
            std::to_string(runaway->started) + " started in the last " +
            std::to_string(RunawayWatch::kWindow) + " frames, both over " +
            std::to_string(runaway->bound) + " (" + std::to_string(RunawayWatch::kFactor) +
            " times the most blobs a frame had at the start): the threshold (" +
            std::to_string(tracker.options().threshold) + ") or the birth area (" +
            std::to_string(*tracker.options().birthArea) +
            ") is likely too low, and the run slows as the tracks pile up");
  };

  // How often each track was found, for tracks.csv.
  MatchCounter matches;
  // Opened before the first frame, so that a path it cannot write stops the run at once.
  std::optional<OverlayVideo> overlay;
  if (options.overlayVideo) {
    overlay.emplace(*options.overlayVideo, tracker.backgroundImage().size(), summary.fps);
  }
  if (overlay) {
    // The overlay needs every frame after its step: frames are tracked in turn here (either
    // method), drawn, and encoded on the overlay's own thread.
    while (const cv::Mat* frame = reader.next()) {
      ++summary.frames;
      const int number = static_cast<int>(summary.frames);
      matches.before(tracker.activeTracks());
      try {
        tracker.processFrame(*frame, number);
      } catch (const Error& e) {
        throw Error(videoPath.string() + ": " + e.what());
      }
      matches.after(tracker.activeTracks());
      watchRunaway();
      cv::Mat picture = frame->clone();
      drawOverlay(picture, tracker.activeTracks(), tracker.modelPoints(),
                  OverlayStyle::kTrackColour);
      stampFrameNumber(picture, number);
      overlay->write(std::move(picture));
      if (progress) progress(summary.frames, summary.expectedFrames, elapsed());
    }
  } else {
    // One frame's search runs on the pipeline's thread while `track` follows the one before.
    const auto trackAll = [&](auto& pipeline, auto& found, const auto& activeTracks,
                              const auto& track) {
      for (;;) {
        try {
          if (!pipeline.next(found)) break;
        } catch (const Error& e) {
          throw Error(videoPath.string() + ": " + e.what());
        }
        ++summary.frames;
        matches.before(activeTracks());
        track(found, static_cast<int>(summary.frames));
        matches.after(activeTracks());
        watchRunaway();
        if (progress) progress(summary.frames, summary.expectedFrames, elapsed());
      }
    };
    if (RobustTracker* robust = tracker.robustTracker()) {
      DetectionPipeline pipeline(reader, robust->makeFinder());
      std::vector<Detection> detections;
      trackAll(
          pipeline, detections, [&]() -> const TrackList& { return robust->activeTracks(); },
          [&](std::vector<Detection>& found, int frame) { robust->trackDetections(found, frame); });
    } else {
      BlobPipeline pipeline(reader, tracker.makeBlobFinder());
      std::vector<Blob> blobs;
      trackAll(
          pipeline, blobs, [&]() -> const TrackList& { return tracker.activeTracks(); },
          [&](std::vector<Blob>& found, int frame) { tracker.trackBlobs(found, frame); });
    }
  }
  if (summary.frames == 0) throw Error(videoPath.string() + ": the video has no readable frame");
  const long long wanted = options.frames > 0 ? std::min(options.frames, summary.expectedFrames)
                                              : summary.expectedFrames;
  summary.sizeChange = reader.sizeChange();
  summary.endedEarly = summary.frames < wanted || summary.sizeChange;

  const TrackList& finished = tracker.finishedTracks();
  const TrackList& active = tracker.activeTracks();
  summary.tracksCreated = tracker.nextTrackId();
  summary.activeTracks = static_cast<int>(active.size());
  summary.finishedTracks = static_cast<int>(finished.size());
  for (const TrackList* list : {&finished, &active}) {
    for (const auto& track : *list) summary.poses += track->poseCount();
  }

  // Every file of the run is a member of one set, written in full and then replaced as one unit:
  // a failure or a kill while writing any of them leaves the earlier set.
  // One list for every file, so that all of them hold the same tracks; the command has no option
  // for the report settings: their defaults.
  const ExportedTracks exported = exportedTracks(finished, active, ReportOptions{}.minimumPoses);
  writeBtf(exported, reports);
  writeInteractionReport(exported, reports.add(kInteractionReportFileName));
  writeTrajectoriesCsv(exported, CsvOptions{summary.fps}, reports.add(kTrajectoriesFileName));
  TrackTableOptions table;
  table.fps = summary.fps;
  table.frames = matches.counts();
  writeTracksCsv(exported, table, reports.add(kTracksFileName));
  writeTrackMap(tracker.backgroundImage(), exported, reports.add(kTrackMapFileName));
  summary.seconds = elapsed();
  writeRunRecord(makeRunRecord(options, inputs, tracker, exported, video, summary),
                 reports.add(kRunRecordFileName));
  // The overlay video is not a member of the set (OpenCV writes it under its own name): it is
  // finished before the set is replaced and renamed after it, so a failed set leaves it unchanged.
  if (overlay) overlay->finish();
  reports.commit();
  if (overlay) overlay->commit();
  summary.seconds = elapsed();
  return summary;
}

}  // namespace trailscope
