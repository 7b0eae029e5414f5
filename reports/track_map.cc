#include "reports/track_map.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/error.h"
#include "draw/overlay.h"

namespace trailscope {

namespace {

constexpr int kShift = 4;  // positions drawn with 4 fractional bits: lines keep sub-pixel detail
const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlack(0, 0, 0);

cv::Point subPixel(double x, double y) {
  return cv::Point(static_cast<int>(std::lround(x * (1 << kShift))),
                   static_cast<int>(std::lround(y * (1 << kShift))));
}

// Text in a colour with a white rim, readable on any part of the picture.
void label(cv::Mat& picture, const std::string& text, cv::Point at, double scale, int thickness,
           const cv::Scalar& colour) {
  cv::putText(picture, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, kWhite, thickness + 2,
              cv::LINE_AA);
  cv::putText(picture, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness, cv::LINE_AA);
}

// The longest of 1, 2, 5, 10, 20, 50, ... pixels that fits in a fifth of the width.
int scaleBarLength(int width) {
  int length = 1;
  for (int decade = 1; decade <= width; decade *= 10) {
    for (int step : {1, 2, 5}) {
      if (step * decade * 5 <= width) length = step * decade;
    }
  }
  return length;
}

}  // namespace

cv::Mat drawTrackMap(const cv::Mat& background, const ExportedTracks& tracks) {
  if (background.empty() || background.type() != CV_8UC3) {
    throw std::invalid_argument("drawTrackMap: the background must be an 8-bit BGR picture");
  }
  // Grey and lightened, so that the coloured tracks stand out and no track colour is confused
  // with a colour of the scene.
  cv::Mat grey, map;
  cv::cvtColor(background, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(grey, -1, 0.5, 127.5);
  cv::cvtColor(grey, map, cv::COLOR_GRAY2BGR);

  // Line width and text size grow with the picture, so the map reads the same at any video size.
  const int side = std::min(map.cols, map.rows);
  const int thickness = std::max(1, static_cast<int>(std::lround(side / 320.0)));
  const double textScale = std::max(0.35, side / 800.0);
  const int textThickness = std::max(1, thickness / 2);

  std::vector<cv::Point> line;
  for (const Track* t : tracks) {
    line.clear();
    for (int k = 0; k < t->poseCount(); ++k) line.push_back(subPixel(t->pose(k).tx, t->pose(k).ty));
    cv::polylines(map, line, false, trackColour(t->id()), thickness, cv::LINE_AA, kShift);
  }
  // Start marks and ids over all lines, so no line hides an id.
  for (const Track* t : tracks) {
    const PoseMatrix& start = t->pose(0);
    const cv::Scalar colour = trackColour(t->id());
    cv::circle(map, subPixel(start.tx, start.ty), (2 * thickness + 1) << kShift, colour, cv::FILLED,
               cv::LINE_AA, kShift);
    const cv::Point at(static_cast<int>(start.tx) + 3 * thickness,
                       static_cast<int>(start.ty) - 3 * thickness);
    label(map, std::to_string(t->id()), at, textScale, textThickness, colour);
  }

  // Scale bar, bottom left.
  const int length = scaleBarLength(map.cols);
  const int margin = std::max(8, side / 40);
  const cv::Point left(margin, map.rows - margin);
  const cv::Point right(margin + length, map.rows - margin);
  cv::line(map, left, right, kWhite, 3 * thickness + 2, cv::LINE_8);
  cv::line(map, left, right, kBlack, 3 * thickness, cv::LINE_8);
  int baseline = 0;
  const std::string text = std::to_string(length) + " px";
  const cv::Size size =
      cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, textScale, textThickness, &baseline);
  label(map, text, cv::Point(margin, map.rows - margin - 3 * thickness - size.height / 2),
        textScale, textThickness, kBlack);
  return map;
}

void writeTrackMap(const cv::Mat& background, const ExportedTracks& tracks, OutputFile& file) {
  std::vector<uchar> png;
  if (!cv::imencode(".png", drawTrackMap(background, tracks), png)) {
    throw Error(file.target().string() + ": the picture could not be encoded as PNG");
  }
  file.write(reinterpret_cast<const char*>(png.data()), png.size());
}

}  // namespace trailscope
