#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "track/track.h"

namespace trailscope {

// Writes "interaction_report.html" into `folder`: one table row for every run of more than 10
// frames in which two tracks (finished ones first, then active ones; each with at least
// `minimumPoses` poses) stayed closer than 7.5 pixels. Replaces the file only when the whole report
// was written; failure raises trailscope::Error.
void writeInteractionReport(const TrackList& finished, const TrackList& active,
                            const std::filesystem::path& folder,
                            int minimumPoses = kDefaultMinimumExportPoses);

// The rows that one pair contributes, appended to `rows` as HTML table lines.
void reportPair(const Track& first, const Track& second, std::string& rows,
                int minimumPoses = kDefaultMinimumExportPoses);

}  // namespace trailscope
