#include "tracking/foreground.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace trailscope {

namespace {

// Flood fill of the 4-connected region of non-zero pixels holding the seed, with 0: the same
// region, area and bounding rectangle as cv::floodFill with new value 0, zero differences and
// 4-connectivity on a 0/255 picture, without its per-call set-up and allocation.
int eraseComponent(cv::Mat& image, cv::Point seed, cv::Rect& rect, std::vector<cv::Point>& stack) {
  const uchar value = image.at<uchar>(seed);
  int area = 0;
  int left = seed.x, right = seed.x, top = seed.y, bottom = seed.y;
  stack.clear();
  stack.push_back(seed);
  image.at<uchar>(seed) = 0;
  while (!stack.empty()) {
    const cv::Point p = stack.back();
    stack.pop_back();
    ++area;
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    const cv::Point neighbours[4] = {
        {p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
    for (const cv::Point& n : neighbours) {
      if (n.x < 0 || n.y < 0 || n.x >= image.cols || n.y >= image.rows) continue;
      uchar& pixel = image.at<uchar>(n);
      if (pixel != value) continue;
      pixel = 0;
      stack.push_back(n);
    }
  }
  rect = cv::Rect(left, top, right - left + 1, bottom - top + 1);
  return area;
}

}  // namespace

void extractForeground(const cv::Mat& frame, const cv::Mat& background, double threshold,
                       cv::Mat& diff, cv::Mat& gray, cv::Mat& small, cv::Mat& label,
                       const cv::Mat& mask) {
  cv::absdiff(frame, background, diff);
  // RGB2GRAY on BGR data: the blue difference gets the 0.299 weight. Kept so on purpose.
  cv::cvtColor(diff, gray, cv::COLOR_RGB2GRAY);
  cv::threshold(gray, gray, threshold, 255, cv::THRESH_BINARY);
  cv::medianBlur(gray, gray, 3);
  if (!mask.empty()) applyMask(gray, mask);
  cv::resize(gray, small, small.size(), 0, 0, cv::INTER_LINEAR);
  cv::threshold(small, small, 0, 255, cv::THRESH_BINARY);
  small.copyTo(label);
}

cv::Mat arenaMask(const cv::Mat& maskPicture) {
  cv::Mat mask;
  cv::threshold(maskPicture, mask, 0, 255, cv::THRESH_BINARY);
  return mask;
}

void applyMask(cv::Mat& foreground, const cv::Mat& mask) {
  cv::bitwise_and(foreground, mask, foreground);
}

void extractBlobs(cv::Mat& label, const cv::Mat& small, int birthAreaThreshold,
                  std::vector<cv::Point>& fillStack, std::vector<Blob>& blobs) {
  for (int i = 0; i < label.rows; ++i) {
    for (int j = 0; j < label.cols; ++j) {
      if (label.at<uchar>(i, j) == 0) continue;
      cv::Rect rect;
      const int area = eraseComponent(label, cv::Point(j, i), rect, fillStack);
      if (!(area > birthAreaThreshold)) continue;
      Blob& blob = blobs.emplace_back();
      blob.area = area;
      blob.rect = rect;
      blob.centre = cv::Point(rect.x + rect.width / 2, rect.y + rect.height / 2);
      blob.matched = false;
      // Every erased foreground pixel of the rectangle: this component's and those of components
      // found earlier in the scan that lie inside it.
      for (int k = rect.y; k < rect.y + rect.height; ++k) {
        const uchar* erased = label.ptr<uchar>(k);
        const uchar* foreground = small.ptr<uchar>(k);
        for (int l = rect.x; l < rect.x + rect.width; ++l) {
          if (erased[l] == 0 && foreground[l] > 0) blob.points.push_back({4 * l, 4 * k});
        }
      }
    }
  }
}

}  // namespace trailscope
