// Stage 7 of the frame step: the tracks drawn over the picture being shown.
#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "tracking/tracker.h"

namespace trailscope {

namespace {

const cv::Scalar kTrailColour(0, 0, 255, 0);  // red, in BGR order
const cv::Scalar kTemplateColour(255, 255, 255, 0);
const cv::Scalar kLabelColour(255, 0, 0, 0);  // blue
constexpr int kTrailLength = 90;              // positions joined: the newest 90

// The position at a frame, each coordinate truncated toward zero.
cv::Point positionAt(const Track& track, int frame) {
  return cv::Point(static_cast<int>(track.xAt(frame)), static_cast<int>(track.yAt(frame)));
}

}  // namespace

void Tracker::renderOverlay(const cv::Mat& image) {
  // copyTo would quietly reallocate the display image to another size or type.
  if (image.size() != overlayImage.size() || image.type() != overlayImage.type()) {
    throw std::invalid_argument(
        "renderOverlay: the picture must have the display image's size and type");
  }
  image.copyTo(overlayImage);
  PointList placed;
  char label[16];
  for (const auto& track : activeTracks) {
    placed = modelPoints;
    track->placeModel(placed, -1);

    cv::Point newer = positionAt(*track, -1);
    for (int j = 1; j < kTrailLength; ++j) {
      // Steps before the first pose repeat the first pose.
      const int frame = std::max(track->frameCursor() - j, track->firstFrame() + 1);
      const cv::Point older = positionAt(*track, frame);
      cv::line(overlayImage, older, newer, kTrailColour, 2, cv::LINE_8, 0);
      newer = older;
    }
    for (const Point& p : placed) {
      cv::circle(overlayImage, cv::Point(p.x, p.y), 1, kTemplateColour, cv::FILLED, cv::LINE_8, 0);
    }
    std::snprintf(label, sizeof label, "%d", track->id());
    cv::putText(overlayImage, label, positionAt(*track, -1), cv::FONT_HERSHEY_PLAIN, 2.0,
                kLabelColour, 2, cv::LINE_8);
  }
}

}  // namespace trailscope
