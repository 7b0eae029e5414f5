#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "review/corrections.h"
#include "review/run_results.h"

namespace trailscope {

// Where and how a corrected report set is written, and what its run.json says asked for it.
struct CorrectedExportSettings {
  std::filesystem::path corrections;  // the corrections file (recorded; may not exist: none)
  std::filesystem::path out;          // the output folder: never the run's own
  std::string program = "trailscope-correct";
  std::vector<std::string> commandLine;
};

struct CorrectedExportSummary {
  int applied = 0;       // corrections applied
  int tracks = 0;        // ids written
  long long rows = 0;    // rows of trajectories.csv
  std::string repaired;  // what was repaired in the output folder first ("" when nothing)
};

// Applies `corrections` to the run's tracks and writes the result into settings.out as one report
// set: the five BTF files, the interaction report, trajectories.csv, tracks.csv, tracks.png and
// run.json (which names the run, the corrections file, how many corrections were applied and the
// labels given). Every id is written, however short; the rows of one frame are in id order in
// every file. contacts.csv is not: its ids are the run's. matched_fraction counts the rows not
// interpolated (empty when the run did not record it). Throws Error naming the file and the
// cause (a correction that does not apply, an output folder that is the run's own or cannot be
// written, a background that cannot be read); then nothing is written.
CorrectedExportSummary writeCorrectedRun(const RunResults& run,
                                         const std::vector<Correction>& corrections,
                                         const CorrectedExportSettings& settings);

}  // namespace trailscope
