/*
 * Writes a run's files one after another into the same report set, each writer filling the file
 * that add() returns for its name. Nothing is committed here, and an exception from one writer
 * skips the rest.
 */
#include "reports/run_reports.h"

#include "common/file_names.h"
#include "reports/btf_writer.h"
#include "reports/contacts_csv.h"
#include "reports/interaction_report.h"
#include "reports/track_map.h"
#include "reports/tracks_csv.h"
#include "reports/trajectories_csv.h"

namespace trailscope {

void writeRunReports(const ExportedTracks& exported, const RunReportInputs& inputs,
                     ReportSet& reports) {
  writeBtf(exported, reports);
  writeInteractionReport(exported, reports.add(kInteractionReportFileName));
  writeTrajectoriesCsv(exported, CsvOptions{inputs.fps}, reports.add(kTrajectoriesFileName));
  TrackTableOptions table;
  table.fps = inputs.fps;
  table.frames = *inputs.frames;
  writeTracksCsv(exported, table, reports.add(kTracksFileName));
  writeTrackMap(*inputs.background, exported, reports.add(kTrackMapFileName));
  // Contacts are the only optional input; the other pointers are dereferenced without a test.
  if (inputs.contacts) writeContactsCsv(*inputs.contacts, reports.add(kContactsFileName));
  writeRunRecord(*inputs.record, reports.add(kRunRecordFileName));
}

}  // namespace trailscope
