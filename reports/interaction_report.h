#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "io/output_file.h"
#include "track/track.h"

namespace trailscope {

// Writes the interaction report into `file`: one table row for every run of more than 10 frames
// in which two tracks (finished ones first, then active ones; each with at least `minimumPoses`
// poses) stayed closer than 7.5 pixels. The caller finishes and commits the file (usually as a
// member of a ReportSet); a failed write raises trailscope::Error then.
void writeInteractionReport(const TrackList& finished, const TrackList& active, OutputFile& file,
                            int minimumPoses = kDefaultMinimumExportPoses);

// The report alone, written as "interaction_report.html" into `folder` under the folder's lock;
// the file is replaced only when the whole report was written. Failure raises trailscope::Error.
void writeInteractionReport(const TrackList& finished, const TrackList& active,
                            const std::filesystem::path& folder,
                            int minimumPoses = kDefaultMinimumExportPoses);

// The rows that one pair contributes, appended to `rows` as HTML table lines.
void reportPair(const Track& first, const Track& second, std::string& rows,
                int minimumPoses = kDefaultMinimumExportPoses);

}  // namespace trailscope
