/*
 * Draws tracks onto a picture in place. For each track the template points are moved to its latest
 * pose, then the trail, the dots and the id are painted in that order, so the id ends up on top.
 * The style only selects colours: fixed ones for the classic look, or one per track id from a
 * repeating palette.
 */
#include "draw/overlay.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace trailscope {

namespace {

const cv::Scalar kTrailColour(0, 0, 255, 0);  // red, in BGR order
const cv::Scalar kTemplateColour(255, 255, 255, 0);
const cv::Scalar kLabelColour(255, 0, 0, 0);  // blue
constexpr int kTrailLength = 90;              // positions joined: the newest 90

// Tableau 10, as BGR.
const std::array<cv::Scalar, 10> kPalette = {cv::Scalar(167, 121, 78),  cv::Scalar(43, 142, 242),
                                             cv::Scalar(89, 87, 225),   cv::Scalar(178, 183, 118),
                                             cv::Scalar(79, 161, 89),   cv::Scalar(72, 201, 237),
                                             cv::Scalar(161, 122, 176), cv::Scalar(167, 157, 255),
                                             cv::Scalar(95, 117, 156),  cv::Scalar(172, 176, 186)};

// The position of a pose, each coordinate truncated toward zero.
cv::Point positionOf(const PoseMatrix& pose) {
  return cv::Point(static_cast<int>(pose.tx), static_cast<int>(pose.ty));
}

}  // namespace

cv::Scalar trackColour(int id) {
  // The remainder of a negative id is negative in C++, so n is added and the remainder taken
  // again: -3 gives -3, then 7.
  const int n = static_cast<int>(kPalette.size());
  return kPalette[static_cast<size_t>((id % n + n) % n)];
}

void drawOverlay(cv::Mat& picture, const TrackList& tracks, const PointList& templatePoints,
                 OverlayStyle style) {
  if (picture.type() != CV_8UC3) {
    throw std::invalid_argument("drawOverlay: the picture must be 8-bit with 3 channels");
  }
  PointList placed;
  char label[16];
  for (const auto& track : tracks) {
    const bool classic = style == OverlayStyle::kClassic;
    const cv::Scalar own = classic ? cv::Scalar() : trackColour(track->id());
    // Each track needs at least one pose, as latest would otherwise be -1.
    const int latest = track->poseCount() - 1;
    // transformPoints changes the points in place, so each track starts from a fresh copy of the
    // template; declaring placed outside the loop lets its storage be reused.
    placed = templatePoints;
    transformPoints(placed, track->pose(latest));

    cv::Point newer = positionOf(track->pose(latest));
    // 89 segments join 90 positions, walking from newest to oldest. With 5 poses latest is 4, so
    // from j = 5 on both ends are pose 0 and the segment is a single dot.
    for (int j = 1; j < kTrailLength; ++j) {
      // Steps before the first pose repeat the first pose.
      const cv::Point older = positionOf(track->pose(std::max(latest - j, 0)));
      cv::line(picture, older, newer, classic ? kTrailColour : own, 2, cv::LINE_8, 0);
      newer = older;
    }
    for (const Point& p : placed) {
      cv::circle(picture, cv::Point(p.x, p.y), 1, classic ? kTemplateColour : own, cv::FILLED,
                 cv::LINE_8, 0);
    }
    std::snprintf(label, sizeof label, "%d", track->id());
    cv::putText(picture, label, positionOf(track->pose(latest)), cv::FONT_HERSHEY_PLAIN, 2.0,
                classic ? kLabelColour : own, 2, cv::LINE_8);
  }
}

}  // namespace trailscope
