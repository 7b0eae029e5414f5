#pragma once

#include <opencv2/core.hpp>
#include <unordered_map>
#include <vector>

#include "io/report_set.h"
#include "reports/exported_tracks.h"
#include "reports/match_counter.h"
#include "reports/run_record.h"
#include "track/contact_event.h"

namespace trailscope {

// What a run's files need besides the tracks; every pointer must be set.
struct RunReportInputs {
  double fps = 0.0;  // for the times and speeds of the tables
  // By track id, the frames in which the tracker looked for it and found it.
  const std::unordered_map<int, TrackFrames>* frames = nullptr;
  const cv::Mat* background = nullptr;  // under the track map
  const RunRecord* record = nullptr;    // run.json
  // The contacts the identity pass decided (contacts.csv); null when it did not run.
  const std::vector<ContactEvent>* contacts = nullptr;
};

// Adds a run's files to `reports` and writes them: the five BTF files, the interaction report,
// trajectories.csv, tracks.csv, tracks.png and run.json, all from the one list of exported
// tracks, and contacts.csv when the identity pass ran. The caller commits the set.
void writeRunReports(const ExportedTracks& exported, const RunReportInputs& inputs,
                     ReportSet& reports);

}  // namespace trailscope
