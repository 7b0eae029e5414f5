#pragma once

#include <opencv2/core.hpp>

#include "io/output_file.h"
#include "track/track.h"

namespace trailscope {

// The track map: every track with at least `minimumPoses` poses (those of trajectories.csv) as a
// line in its own colour over a lightened grey copy of the background (8-bit BGR), with its id at
// its start, and a scale bar in pixels in the bottom left corner. Same size as the background.
cv::Mat drawTrackMap(const cv::Mat& background, const TrackList& finished, const TrackList& active,
                     int minimumPoses = kDefaultMinimumExportPoses);

// The map as a PNG, written into `file` (tracks.png); the caller finishes and commits it.
void writeTrackMap(const cv::Mat& background, const TrackList& finished, const TrackList& active,
                   int minimumPoses, OutputFile& file);

}  // namespace trailscope
