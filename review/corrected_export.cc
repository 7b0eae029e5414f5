/*
 * Turns a run and a list of corrections into a second report set in another folder. Control runs
 * through writeCorrectedRun: the corrections are applied in memory, folder and background are
 * checked, the output folder is locked, and the corrected rows become tracks that the same report
 * writer prints. The record for run.json is filled from the run's own information plus counts
 * taken after the corrections. The reports reach their place only at the final commit.
 */
#include "review/corrected_export.h"

#include <algorithm>
#include <chrono>
#include <opencv2/imgcodecs.hpp>
#include <system_error>
#include <unordered_map>

#include "common/error.h"
#include "common/file_names.h"
#include "common/trailscope_version.h"
#include "io/folder_lock.h"
#include "io/output_folder.h"
#include "io/picture_file.h"
#include "io/report_set.h"
#include "reports/run_reports.h"

namespace trailscope {

namespace {

// The run's own files are never replaced: the output folder must be another.
void refuseRunFolder(const std::filesystem::path& out, const std::filesystem::path& run) {
  // The comparison is by what the paths resolve to, so a link or another spelling of the run
  // folder is caught too. A path that does not exist yet sets `ec` and yields false, which passes.
  std::error_code ec;
  if (std::filesystem::equivalent(out, run, ec)) {
    throw Error(out.string() +
                ": is the run's own folder; corrected reports go to another, so "
                "that the tracker's files stay as they are");
  }
}

// tracks.csv's matched_fraction: the rows the tracker measured among the id's rows.
std::unordered_map<int, TrackFrames> framesFound(const RunTracks& tracks) {
  std::unordered_map<int, TrackFrames> frames;
  for (const auto& [id, rows] : tracks.byId()) {
    // The first row stands for the whole id: without a kind there, the id gets no entry at all,
    // rather than one with zero matches.
    if (!rows.rows.front().kind) continue;
    TrackFrames& f = frames[id];
    f.followed = static_cast<int>(rows.rows.size());
    for (const TrackRow& row : rows.rows) {
      // Rows filled in by a merge are interpolated, so they count as followed but not as matched:
      // 10 rows with 3 interpolated give followed 10, matched 7.
      if (row.kind != PoseKind::kInterpolated) ++f.matched;
    }
  }
  return frames;
}

RunRecord correctedRecord(const RunResults& run, const CorrectedTracks& corrected, int applied,
                          const CorrectedExportSettings& settings) {
  RunRecord record;
  record.program = settings.program;
  record.version = kTrailscopeVersion;
  record.commandLine = settings.commandLine;
  record.inputs.push_back(describeInput("run_record", run.folder / kRunRecordFileName));
  record.inputs.push_back(describeInput("trajectories", run.folder / kTrajectoriesFileName));
  std::error_code ec;
  // An absent corrections file stands for no corrections, so it is left out of the described
  // inputs; its path still appears among the options below.
  if (std::filesystem::exists(settings.corrections, ec)) {
    record.inputs.push_back(describeInput("corrections", settings.corrections));
  }
  record.inputs.push_back(describeInput("video", run.video));
  record.inputs.push_back(describeInput("background", run.background));
  record.codec = run.info.codec;
  record.width = run.info.width;
  record.height = run.info.height;
  record.fps = run.info.fps;
  record.fpsSource = run.info.fpsSource;
  record.frameCount = run.info.frameCount;
  record.options = {{"run", run.folder.string()},
                    {"corrections", settings.corrections.string()},
                    {"out", settings.out.string()}};
  record.method = run.info.method;
  record.framesRead = run.info.framesRead;
  // These counts are of ids and rows after the corrections, so a split raises them and a merge
  // lowers the number of ids; framesRead above stays the run's.
  record.tracksCreated = static_cast<int>(corrected.tracks.byId().size());
  record.tracksExported = record.tracksCreated;
  record.finishedTracks = record.tracksCreated;
  record.poses = corrected.tracks.rowCount();
  record.corrections =
      RunRecord::Corrections{run.folder, settings.corrections, applied, corrected.names};
  // The names are spelled out here, not asked of the ReportSet, so this list has to be kept in
  // step with the files that are written.
  record.outputs.assign(kBtfFileNames.begin(), kBtfFileNames.end());
  for (const char* name : {kInteractionReportFileName, kTrajectoriesFileName, kTracksFileName,
                           kTrackMapFileName, kRunRecordFileName}) {
    record.outputs.push_back(name);
  }
  return record;
}

}  // namespace

CorrectedExportSummary writeCorrectedRun(const RunResults& run,
                                         const std::vector<Correction>& corrections,
                                         const CorrectedExportSettings& settings) {
  const auto started = std::chrono::steady_clock::now();
  // Everything that can be refused is, before the output folder is touched.
  const CorrectedTracks corrected = applyCorrections(
      run.tracks, corrections, static_cast<int>(run.info.framesRead), settings.corrections);
  refuseRunFolder(settings.out, run.folder);
  // The size is checked against the video's, so a 1280x720 picture for a 1920x1080 video is
  // refused while the output folder is still untouched.
  const cv::Mat background = readPicture(run.background, cv::IMREAD_COLOR, [&](cv::Size size) {
    if (size.width != run.info.width || size.height != run.info.height) {
      throw Error(run.background.string() + ": " + sizeText(size) + ", not the video's " +
                  sizeText({run.info.width, run.info.height}));
    }
  });
  checkOutputFolder(settings.out);
  refuseRunFolder(settings.out, run.folder);  // now that it exists, by what it is

  const FolderLock lock(settings.out);
  // Declared after the lock and so destroyed before it: the folder stays locked for the whole life
  // of the report set.
  ReportSet reports(lock);
  CorrectedExportSummary summary;
  summary.repaired = reports.repaired();
  summary.applied =
      static_cast<int>(std::count_if(corrections.begin(), corrections.end(), changesTables));
  summary.tracks = static_cast<int>(corrected.tracks.byId().size());
  summary.rows = corrected.tracks.rowCount();

  const TrackList tracks = tracksFromRows(corrected.tracks);
  const TrackList none;
  // The exported list holds pointers to tracks, so `tracks` must stay alive until the reports are
  // written.
  const ExportedTracks exported = exportedTracks(tracks, none, 1);
  const std::unordered_map<int, TrackFrames> frames = framesFound(corrected.tracks);
  RunRecord record = correctedRecord(run, corrected, summary.applied, settings);
  // Taken before the reports are written because the record is itself one of them; the time spent
  // writing is not in it.
  record.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  writeRunReports(exported, {run.info.fps, &frames, &background, &record, nullptr}, reports);
  reports.commit();
  return summary;
}

}  // namespace trailscope
