/*
 * Draws one picture of four panels from a finished survey and a learned template, for judging a
 * set-up by eye. drawCheckPicture makes each panel with its own helper and joins them: frame and
 * background above, template and histogram below. The frame panel finds its blobs afresh from the
 * frame, background, mask and threshold, while the lower panels read the survey and the template
 * through pointers that must be set. The birth area ties the panels together, as it decides
 * between green and orange in both the frame and the histogram.
 */
#include "setup/check_picture.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace trailscope {

namespace {

constexpr int kPanelWidth = 640;
constexpr int kLowerHeight = 300;
const cv::Scalar kPanelColour(40, 40, 40);
const cv::Scalar kText(235, 235, 235);
const cv::Scalar kTracked(60, 220, 60);      // green: a blob that starts a track
const cv::Scalar kTooSmall(0, 150, 255);     // orange: a blob under the birth area
const cv::Scalar kBirthLine(60, 60, 255);    // red
const cv::Scalar kTypicalLine(255, 200, 60); // light blue
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

void title(cv::Mat& panel, const std::string& text) {
  // The thick black pass has to come first: it leaves a dark rim around the light text, which
  // keeps it readable on bright pictures.
  cv::putText(panel, text, cv::Point(8, 20), kFont, 0.5, cv::Scalar(0, 0, 0), 3, cv::LINE_AA);
  cv::putText(panel, text, cv::Point(8, 20), kFont, 0.5, kText, 1, cv::LINE_AA);
}

cv::Mat fitted(const cv::Mat& image, double scale) {
  cv::Mat out;
  // Area averaging suits shrinking, linear interpolation enlarging. The result is a new picture,
  // so drawing on a panel leaves the caller's frame and background unchanged.
  cv::resize(image, out, cv::Size(), scale, scale, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

// The frame with its blobs: components of the quarter-size foreground, as the tracker cuts them
// (4-connected, in raster order of their first pixel).
cv::Mat framePanel(const CheckPictureInputs& in, double scale) {
  cv::Mat panel = fitted(in.frame, scale);
  cv::Mat foreground, small;
  // Only the quarter-size picture is used here; the returned list has areas and rectangles but not
  // the pixels needed to trace outlines.
  frameBlobs(in.frame, in.background, in.mask, in.threshold, foreground, small);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(small, labels, stats, centroids, 4, CV_32S);
  // Panel pixels per quarter-size pixel: a frame 1280 wide has scale 0.5, so each one covers 2
  // panel pixels.
  const double toPanel = 4.0 * scale;
  int number = 0;
  // Label 0 is the background, so the blobs begin at 1.
  for (int i = 1; i < count; ++i) {
    const int area = stats.at<int>(i, cv::CC_STAT_AREA);
    const bool tracked = area > in.birthArea;
    const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    // Comparing with the label drops pixels of other blobs that reach into the same box. The
    // contours found in this cut-out are relative to the box, hence box.x and box.y are added back
    // below.
    cv::Mat piece = labels(box) == i;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(piece, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (auto& contour : contours) {
      for (cv::Point& p : contour) {
        // The half moves the point to the centre of its pixel: with 2 panel pixels each, box.x 10
        // and p.x 3 give 27.
        p = cv::Point(static_cast<int>((box.x + p.x + 0.5) * toPanel),
                      static_cast<int>((box.y + p.y + 0.5) * toPanel));
      }
    }
    const cv::Scalar colour = tracked ? kTracked : kTooSmall;
    // Outlines drawn a little outside the body so the animal stays visible.
    cv::Rect outline(static_cast<int>(box.x * toPanel) - 2, static_cast<int>(box.y * toPanel) - 2,
                     static_cast<int>(box.width * toPanel) + 4,
                     static_cast<int>(box.height * toPanel) + 4);
    // The width includes 4 pixels of padding, so blobs less than 6 panel pixels wide get the
    // rectangle, where a traced outline would hide them.
    if (contours.empty() || outline.width < 10) {
      cv::rectangle(panel, outline, colour, 1);
    } else {
      cv::polylines(panel, contours, true, colour, 1, cv::LINE_AA);
    }
    // Small blobs are outlined but get no number, so the last number equals the count in the
    // title.
    if (!tracked) continue;
    const std::string label = std::to_string(++number);
    const cv::Point at(outline.x + outline.width + 1, outline.y + 8);
    cv::putText(panel, label, at, kFont, 0.35, cv::Scalar(0, 0, 0), 3, cv::LINE_AA);
    cv::putText(panel, label, at, kFont, 0.35, colour, 1, cv::LINE_AA);
  }
  title(panel, in.frameTitle + ": " + std::to_string(number) + " blobs start tracks");
  return panel;
}

cv::Mat templatePanel(const CheckPictureInputs& in) {
  cv::Mat panel(kLowerHeight, kPanelWidth, CV_8UC3, kPanelColour);
  const LearnedTemplate& learned = *in.learned;
  if (learned.image.empty()) {
    title(panel, "template: no isolated animal found");
    return panel;
  }
  const cv::Mat& model = learned.image;
  // The template's cells with a margin of kMargin quarter pixels of the average around them.
  constexpr int kMargin = 2;
  // The coverage holds 4 x 4 pixels for each template cell and is taken to be square: its width
  // also serves for the rows.
  const int side = learned.coverage.cols / 4;
  // The margin shrinks when the coverage has too little room: a side of 20 and a template of 17 x
  // 6 leave (20 - 17) / 2 = 1.
  const int margin = std::min({kMargin, (side - model.cols) / 2, (side - model.rows) / 2});
  const int cols = model.cols + 2 * margin, rows = model.rows + 2 * margin;
  // The 80 pixels leave 40 on each side, enough for the arrow; the 70 leave room for title and
  // caption. A grid of 19 x 8 gives min(560 / 19, 230 / 8) = min(29, 28) = 28 pixels a cell.
  const int cell = std::max(4, std::min((kPanelWidth - 80) / cols, (kLowerHeight - 70) / rows));
  // Centred in whole cells before scaling by 4, so that the crop's edges fall on cell borders and
  // the template's cells line up with the gray picture beneath.
  const cv::Rect crop((side - cols) / 2 * 4, (side - rows) / 2 * 4, cols * 4, rows * 4);
  cv::Mat average;
  // Coverage is a fraction from 0 to 1, spread here over the gray levels; three channels follow
  // below to match the colour panel.
  learned.coverage(crop).convertTo(average, CV_8U, 255.0);
  cv::resize(average, average, cv::Size(cols * cell, rows * cell), 0, 0, cv::INTER_NEAREST);
  cv::cvtColor(average, average, cv::COLOR_GRAY2BGR);
  const cv::Point origin((kPanelWidth - average.cols) / 2, 34);
  average.copyTo(panel(cv::Rect(origin, average.size())));
  for (int y = 0; y < model.rows; ++y) {
    for (int x = 0; x < model.cols; ++x) {
      // The first (blue) channel alone decides whether a cell belongs to the template.
      if (model.at<cv::Vec3b>(y, x)[0] == 0) continue;
      const cv::Rect cellRect(origin.x + (x + margin) * cell, origin.y + (y + margin) * cell,
                              cell, cell);
      cv::rectangle(panel, cellRect, cv::Scalar(255, 120, 0), 2);
    }
  }
  const int cy = origin.y + rows * cell / 2;
  cv::arrowedLine(panel, cv::Point(origin.x + average.cols + 6, cy),
                  cv::Point(origin.x + average.cols + 30, cy), kText, 2, cv::LINE_AA, 0, 0.4);
  title(panel, "template " + std::to_string(model.cols) + " x " + std::to_string(model.rows) +
                   " (quarter size, head to the right) from " +
                   std::to_string(learned.blobsUsed) + " animals");
  cv::putText(panel, "blue cells: template; gray: how often the aligned animals covered a pixel",
              cv::Point(8, kLowerHeight - 10), kFont, 0.4, kText, 1, cv::LINE_AA);
  return panel;
}

cv::Mat histogramPanel(const CheckPictureInputs& in) {
  cv::Mat panel(kLowerHeight, kPanelWidth, CV_8UC3, kPanelColour);
  const BlobSurvey& survey = *in.survey;
  int largest = 1;
  for (const SurveyBlob& blob : survey.blobs) largest = std::max(largest, blob.area);
  // Limits the axis so that a few huge blobs do not squeeze the rest: a typical area of 20 and a
  // birth area of 8 give max(60, 16, 10) = 60.
  const int top = std::max({3 * survey.typicalArea, 2 * in.birthArea, 10});
  const int range = std::min(largest, top) + 1;
  // Up to 120 distinct areas get a bin each, with a width of exactly 1; a range of 301 gives bins
  // about 2.5 wide.
  const int bins = std::min(range, 120);
  const double binWidth = static_cast<double>(range) / bins;
  std::vector<int> counts(bins, 0);
  for (const SurveyBlob& blob : survey.blobs) {
    // Areas past the end of the axis are gathered in the last bin, so every blob is counted.
    ++counts[std::min(bins - 1, static_cast<int>(blob.area / binWidth))];
  }
  // At least 1, since without blobs all counts are 0 and the bar heights divide by this.
  const int highest = std::max(1, *std::max_element(counts.begin(), counts.end()));
  const cv::Rect plot(50, 40, kPanelWidth - 70, kLowerHeight - 90);
  cv::rectangle(panel, plot, cv::Scalar(90, 90, 90), 1);
  const double barWidth = static_cast<double>(plot.width) / bins;
  for (int b = 0; b < bins; ++b) {
    const int h = static_cast<int>(std::lround(static_cast<double>(counts[b]) * plot.height /
                                               highest));
    // Both edges are computed from the bin number, not by adding up rounded widths, so the bars
    // stay aligned with the markers up to the right end.
    const int x0 = plot.x + static_cast<int>(b * barWidth);
    const int x1 = plot.x + static_cast<int>((b + 1) * barWidth);
    // A bin is green when it starts at birthArea + 1 or later, matching the strict comparison in
    // framePanel: for a birth area of 8, bin 9 is the first green one at width 1. The tiny
    // allowance absorbs rounding in the product.
    const bool tracked = b * binWidth >= in.birthArea + 1 - 1e-9;
    if (h > 0) {
      cv::rectangle(panel, cv::Point(x0, plot.y + plot.height - h),
                    cv::Point(std::max(x0, x1 - 1), plot.y + plot.height), 
                    tracked ? kTracked : kTooSmall, cv::FILLED);
    }
  }
  // Called after the bars so that the lines lie on top; each marker has its own text row, which
  // keeps the two labels apart when their areas are close.
  auto marker = [&](double area, const cv::Scalar& colour, const std::string& text, int row) {
    const int x = plot.x + static_cast<int>(area / binWidth * barWidth);
    cv::line(panel, cv::Point(x, plot.y), cv::Point(x, plot.y + plot.height), colour, 2);
    cv::putText(panel, text, cv::Point(std::min(x + 4, kPanelWidth - 150), plot.y + 14 + 16 * row),
                kFont, 0.45, colour, 1, cv::LINE_AA);
  };
  // The half puts the line in the middle of the bar when bins are 1 wide, not on its left edge.
  marker(in.birthArea + 0.5, kBirthLine, "birth area " + std::to_string(in.birthArea), 0);
  if (survey.typicalArea > 0) {
    marker(survey.typicalArea + 0.5, kTypicalLine,
           "typical " + std::to_string(survey.typicalArea), 1);
  }
  const int labelY = plot.y + plot.height + 16;
  cv::putText(panel, "0", cv::Point(plot.x - 4, labelY), kFont, 0.4, kText, 1, cv::LINE_AA);
  // The plus sign tells that the last bin also holds larger areas than the number shown.
  cv::putText(panel, std::to_string(range - 1) + (largest > top ? "+" : ""),
              cv::Point(plot.x + plot.width - 24, labelY), kFont, 0.4, kText, 1, cv::LINE_AA);
  cv::putText(panel, std::to_string(highest), cv::Point(8, plot.y + 10), kFont, 0.4, kText, 1,
              cv::LINE_AA);
  cv::putText(panel, "blob area (quarter-size pixels), all sampled frames",
              cv::Point(plot.x, kLowerHeight - 14), kFont, 0.45, kText, 1, cv::LINE_AA);
  title(panel, std::to_string(survey.blobs.size()) + " blobs in " +
                   std::to_string(survey.samples) + " frames");
  return panel;
}

}  // namespace

cv::Mat drawCheckPicture(const CheckPictureInputs& in) {
  // Fitted by width alone; the panel's height follows the frame's proportions.
  const double scale = static_cast<double>(kPanelWidth) / in.frame.cols;
  cv::Mat top = framePanel(in, scale);
  cv::Mat background = fitted(in.background, scale);
  title(background, in.backgroundTitle);
  cv::Mat upper, lower, picture;
  // Joining side by side needs equal heights, which holds because the background has the frame's
  // size and the same scale.
  cv::hconcat(top, background, upper);
  cv::hconcat(templatePanel(in), histogramPanel(in), lower);
  // Both rows must be equally wide to be stacked: each is two panels of 640 pixels.
  cv::vconcat(upper, lower, picture);
  return picture;
}

}  // namespace trailscope
