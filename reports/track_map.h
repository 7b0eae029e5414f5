#pragma once

#include <opencv2/core.hpp>

#include "io/output_file.h"
#include "reports/exported_tracks.h"

namespace trailscope {

// The track map: every exported track (the tracks of trajectories.csv) as a line in its own
// colour over a lightened grey copy of the background (8-bit BGR), drawn in the list's order, with
// its id at its start, and a scale bar in pixels in the bottom left corner. Same size as the
// background.
cv::Mat drawTrackMap(const cv::Mat& background, const ExportedTracks& tracks);

// The map as a PNG, written into `file` (tracks.png); the caller finishes and commits it.
void writeTrackMap(const cv::Mat& background, const ExportedTracks& tracks, OutputFile& file);

}  // namespace trailscope
