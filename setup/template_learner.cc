#include "setup/template_learner.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "tracking/foreground.h"

namespace trailscope {

namespace {

// The largest 8-connected component of a 0/255 picture, as 0/255.
cv::Mat largestComponent(const cv::Mat& binary) {
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (best == 0 || stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA)) {
      best = i;
    }
  }
  cv::Mat component = cv::Mat::zeros(binary.size(), CV_8UC1);
  if (best > 0) component.setTo(255, labels == best);
  return component;
}

// Adds one body, turned head-forward along +x with its centroid on `centre`, into `sum`.
bool addAligned(const cv::Mat& body, cv::Point2d centre, cv::Mat& sum) {
  const cv::Moments m = cv::moments(body, true);
  if (m.m00 < 1.0) return false;
  const cv::Point2d centroid(m.m10 / m.m00, m.m01 / m.m00);
  double angle = 0.5 * std::atan2(2.0 * m.mu11, m.mu20 - m.mu02);
  double c = std::cos(angle), s = std::sin(angle);
  const double skew = c * c * c * m.mu30 + 3.0 * c * c * s * m.mu21 + 3.0 * c * s * s * m.mu12 +
                      s * s * s * m.mu03;
  if (skew < 0.0) {
    angle += CV_PI;
    c = -c;
    s = -s;
  }
  // Rotation by -angle about the centroid, then the centroid onto the canvas centre.
  const cv::Matx23d turn(c, s, centre.x - (c * centroid.x + s * centroid.y), -s, c,
                         centre.y - (-s * centroid.x + c * centroid.y));
  cv::Mat unit, turned;
  body.convertTo(unit, CV_32F, 1.0 / 255.0);
  cv::warpAffine(unit, turned, turn, sum.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  sum += turned;
  return true;
}

}  // namespace

cv::Size templateExtent(const cv::Mat& templateImage) {
  int left = templateImage.cols, right = -1, top = templateImage.rows, bottom = -1;
  for (int y = 0; y < templateImage.rows; ++y) {
    for (int x = 0; x < templateImage.cols; ++x) {
      if (templateImage.at<cv::Vec3b>(y, x)[0] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {0, 0};
  return {right - left + 1, bottom - top + 1};
}

LearnedTemplate learnTemplate(const std::vector<cv::Mat>& frames, const cv::Mat& background,
                              const cv::Mat& mask, int threshold, const BlobSurvey& survey) {
  LearnedTemplate learned;
  std::vector<const SurveyBlob*> chosen;
  int reach = 0;  // quarter pixels from the centre a body can extend
  for (const SurveyBlob& blob : survey.blobs) {
    if (!survey.isolated(blob)) continue;
    const cv::Rect& r = blob.rect;
    // A body cut by the frame edge would bias the average.
    if (r.x == 0 || r.y == 0 || r.x + r.width >= frames[blob.sample].cols / 4 ||
        r.y + r.height >= frames[blob.sample].rows / 4) {
      continue;
    }
    chosen.push_back(&blob);
    reach = std::max(reach, static_cast<int>(std::ceil(std::hypot(r.width, r.height))));
  }
  if (chosen.empty()) return learned;
  // Spread the blobs used over all samples rather than taking the first frames' only.
  if (chosen.size() > static_cast<size_t>(kMaxTemplateBlobs)) {
    std::vector<const SurveyBlob*> spread;
    for (int k = 0; k < kMaxTemplateBlobs; ++k) {
      spread.push_back(chosen[k * chosen.size() / kMaxTemplateBlobs]);
    }
    chosen.swap(spread);
  }

  // A square canvas of an odd number of quarter pixels; the centroid goes on the centre of the
  // middle quarter pixel, which is full-size pixel 4 * middle + 1.5.
  const int side = 2 * reach + 3;
  const int middle = side / 2;
  const cv::Point2d centre(4 * middle + 1.5, 4 * middle + 1.5);
  cv::Mat sum = cv::Mat::zeros(4 * side, 4 * side, CV_32F);

  cv::Mat foreground, small;
  int current = -1;
  for (const SurveyBlob* blob : chosen) {
    const cv::Mat& frame = frames[blob->sample];
    if (blob->sample != current) {
      frameBlobs(frame, background, mask, threshold, foreground, small);
      current = blob->sample;
    }
    const cv::Rect area = cv::Rect(4 * blob->rect.x - 4, 4 * blob->rect.y - 4,
                                   4 * blob->rect.width + 8, 4 * blob->rect.height + 8) &
                          cv::Rect(0, 0, frame.cols, frame.rows);
    const cv::Mat body = largestComponent(foreground(area));
    if (addAligned(body, centre, sum)) ++learned.blobsUsed;
  }
  if (learned.blobsUsed == 0) return learned;
  learned.coverage = sum / learned.blobsUsed;

  cv::Mat quarter;
  cv::resize(learned.coverage, quarter, cv::Size(side, side), 0, 0, cv::INTER_AREA);
  cv::Mat binary = quarter >= 0.5;
  binary = largestComponent(binary);
  int halfWidth = 0, halfHeight = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if (binary.at<uchar>(y, x) == 0) continue;
      halfWidth = std::max(halfWidth, std::abs(x - middle));
      halfHeight = std::max(halfHeight, std::abs(y - middle));
    }
  }
  if (cv::countNonZero(binary) == 0) {
    // Bodies thinner than half a quarter pixel: the centre pixel alone still gives a fit.
    binary.at<uchar>(middle, middle) = 255;
  }
  const cv::Rect crop(middle - halfWidth, middle - halfHeight, 2 * halfWidth + 1,
                      2 * halfHeight + 1);
  cv::cvtColor(binary(crop), learned.image, cv::COLOR_GRAY2BGR);
  return learned;
}

}  // namespace trailscope
