#pragma once

#include <opencv2/core.hpp>

#include "track/point_list.h"
#include "track/track.h"

namespace trailscope {

enum class OverlayStyle {
  // Red trails, white template dots and blue ids: the viewer's picture as it has always been.
  kClassic,
  // Trail, template dots and id of each track in its own colour, trackColour(id).
  kTrackColour,
};

// Draws each track over `picture` (8-bit BGR, drawn in place): the trail joining its newest 90
// positions, the template points `templatePoints` moved to its latest pose, and its id at its
// latest position. Positions are truncated to whole pixels, template points rounded as
// transformPoints does. Throws std::invalid_argument for a picture of another type.
void drawOverlay(cv::Mat& picture, const TrackList& tracks, const PointList& templatePoints,
                 OverlayStyle style = OverlayStyle::kClassic);

// The colour (BGR) of a track id: ten well-separated colours (Tableau 10) in turn, so that
// neighbouring ids differ.
cv::Scalar trackColour(int id);

}  // namespace trailscope
