#include "cli/batch_job.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common/error.h"
#include "reports/btf_writer.h"
#include "reports/interaction_report.h"
#include "tracking/robust_tracker.h"
#include "tracking/tracker.h"
#include "video/blob_pipeline.h"
#include "video/detection_pipeline.h"
#include "video/frame_reader.h"

namespace trailscope {

namespace {

// Fails before hours of tracking, not after: the folder must exist and take files.
void checkOutputFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    throw Error(folder.string() + ": output folder does not exist");
  }
  if (!std::filesystem::is_directory(folder, ec)) {
    throw Error(folder.string() + ": output folder is not a folder");
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw Error(folder.string() + ": output folder cannot be written (" + std::strerror(errno) +
                ")");
  }
}

}  // namespace

BatchSummary runBatch(const BatchOptions& options, const BatchProgress& progress) {
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };

  TrackerInputs inputs = TrackerInputs::inFolder(options.dir);
  if (options.background) inputs.background = *options.background;
  if (options.mask) inputs.mask = *options.mask;
  if (options.model) inputs.model = *options.model;
  Tracker tracker(inputs, options.tracker);

  const std::filesystem::path out = options.outPath();
  checkOutputFolder(out);

  const std::filesystem::path videoPath = options.videoPath();
  FrameReader reader(videoPath, options.frames);
  BatchSummary summary;
  summary.expectedFrames = reader.frameCount();
  if (RobustTracker* robustTracker = tracker.robustTracker()) {
    RobustTracker& robust = *robustTracker;
    {
      DetectionPipeline pipeline(reader, robust.makeFinder());
      std::vector<Detection> detections;
      for (;;) {
        try {
          if (!pipeline.next(detections)) break;
        } catch (const Error& e) {
          throw Error(videoPath.string() + ": " + e.what());
        }
        ++summary.frames;
        robust.trackDetections(detections, static_cast<int>(summary.frames));
        if (progress) progress(summary.frames, summary.expectedFrames, elapsed());
      }
    }
    if (summary.frames == 0) throw Error(videoPath.string() + ": the video has no readable frame");
    const long long wanted = options.frames > 0 ? std::min(options.frames, summary.expectedFrames)
                                                : summary.expectedFrames;
    summary.endedEarly = summary.frames < wanted;
    writeBtf(robust.finishedTracks(), robust.activeTracks(), out);
    writeInteractionReport(robust.finishedTracks(), robust.activeTracks(), out);
    summary.tracksCreated = robust.tracksCreated();
    summary.activeTracks = static_cast<int>(robust.activeTracks().size());
    summary.finishedTracks = static_cast<int>(robust.finishedTracks().size());
    for (const TrackList* list : {&robust.finishedTracks(), &robust.activeTracks()}) {
      for (const auto& track : *list) summary.poses += track->poseCount();
    }
    summary.seconds = elapsed();
    return summary;
  }
  {
    BlobPipeline pipeline(reader, tracker.makeBlobFinder());
    std::vector<Blob> blobs;
    for (;;) {
      try {
        if (!pipeline.next(blobs)) break;
      } catch (const Error& e) {
        throw Error(videoPath.string() + ": " + e.what());
      }
      ++summary.frames;
      tracker.trackBlobs(blobs, static_cast<int>(summary.frames));
      if (progress) progress(summary.frames, summary.expectedFrames, elapsed());
    }
  }
  if (summary.frames == 0) throw Error(videoPath.string() + ": the video has no readable frame");
  const long long wanted = options.frames > 0 ? std::min(options.frames, summary.expectedFrames)
                                              : summary.expectedFrames;
  summary.endedEarly = summary.frames < wanted;

  const int minimumPoses = tracker.options().minimumExportPoses;
  writeBtf(tracker.finishedTracks(), tracker.activeTracks(), out, minimumPoses);
  writeInteractionReport(tracker.finishedTracks(), tracker.activeTracks(), out, minimumPoses);

  summary.tracksCreated = tracker.nextTrackId();
  summary.activeTracks = static_cast<int>(tracker.activeTracks().size());
  summary.finishedTracks = static_cast<int>(tracker.finishedTracks().size());
  for (const TrackList* list : {&tracker.finishedTracks(), &tracker.activeTracks()}) {
    for (const auto& track : *list) summary.poses += track->poseCount();
  }
  summary.seconds = elapsed();
  return summary;
}

}  // namespace trailscope
