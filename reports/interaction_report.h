#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "io/output_file.h"
#include "reports/exported_tracks.h"

namespace trailscope {

// Writes the interaction report into `file`: one table row for every run of more than 10 frames
// in which two exported tracks stayed closer than 7.5 pixels, pairs in the list's order. The
// caller finishes and commits the file (usually as a member of a ReportSet); a failed write raises
// trailscope::Error then.
void writeInteractionReport(const ExportedTracks& tracks, OutputFile& file);

// The report alone, written as "interaction_report.html" into `folder` under the folder's lock;
// the file is replaced only when the whole report was written. Failure raises trailscope::Error.
void writeInteractionReport(const ExportedTracks& tracks, const std::filesystem::path& folder);

// The rows that one pair contributes, appended to `rows` as HTML table lines. The pair is taken
// as it is: which tracks are long enough to export is the caller's list (exportedTracks).
void reportPair(const Track& first, const Track& second, std::string& rows);

}  // namespace trailscope
