#include "tracking/foreground.h"

#include <algorithm>
#include <opencv2/core/hal/intrin.hpp>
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

// Rows of the full-size picture thresholded and filtered at a time: few enough that they stay
// in the cache between the steps, enough that OpenCV's per-call cost does not count.
constexpr int kBand = 16;

// The row loops below take 16 pixels at a time in OpenCV's universal intrinsics where the
// platform has them (8-bit lanes: the compiler alone widens to 32 bits), the rest one by one.

// One row of the 0/1 picture: 1 where the grey difference is above `level` (0 to 254).
void thresholdRow(const uchar* grey, int width, uchar level, uchar* binary) {
  int x = 0;
#if CV_SIMD128
  const cv::v_uint8x16 above = cv::v_setall_u8(level), one = cv::v_setall_u8(1);
  for (; x + 16 <= width; x += 16) cv::v_store(binary + x, (cv::v_load(grey + x) > above) & one);
#endif
  for (; x < width; ++x) binary[x] = grey[x] > level ? 1 : 0;
}

// One row of the 3x3 median of a 0/1 picture, from its rows above, here and below (the edge
// repeated, as cv::medianBlur repeats it), cleared where `mask` (when given) is 0, into `out` as
// 0/255; `column` holds width + 2 sums. Returns the number of pixels set. On 0/1 values the
// median of nine is 1 when at least five are.
int medianRow(const uchar* above, const uchar* here, const uchar* below, const uchar* mask,
              int width, uchar* column, uchar* out) {
  int x = 0;
#if CV_SIMD128
  for (; x + 16 <= width; x += 16) {
    cv::v_store(column + x + 1,
                cv::v_load(above + x) + cv::v_load(here + x) + cv::v_load(below + x));
  }
#endif
  for (; x < width; ++x) column[x + 1] = static_cast<uchar>(above[x] + here[x] + below[x]);
  column[0] = column[1];
  column[width + 1] = column[width];
  int count = 0;
  x = 0;
#if CV_SIMD128
  const cv::v_uint8x16 four = cv::v_setall_u8(4), zero = cv::v_setzero_u8(),
                       one = cv::v_setall_u8(1);
  for (; x + 16 <= width; x += 16) {
    const cv::v_uint8x16 nine =
        cv::v_load(column + x) + cv::v_load(column + x + 1) + cv::v_load(column + x + 2);
    cv::v_uint8x16 on = nine > four;
    if (mask != nullptr) on = on & cv::v_load(mask + x);
    cv::v_store(out + x, on);
    count += static_cast<int>(cv::v_reduce_sum((on > zero) & one));
  }
#endif
  for (; x < width; ++x) {
    uchar on = column[x] + column[x + 1] + column[x + 2] >= 5 ? 255 : 0;
    if (mask != nullptr) on &= mask[x];
    out[x] = on;
    count += on != 0 ? 1 : 0;
  }
  return count;
}

// Full-size row 4y + 1 (`add` false) or 4y + 2 (`add` true) into quarter row y.
void quarterRow(const uchar* full, int quarterWidth, bool add, uchar* quarter) {
  for (int x = 0; x < quarterWidth; ++x) {
    const uchar set = full[4 * x + 1] | full[4 * x + 2];
    quarter[x] = add ? static_cast<uchar>(quarter[x] | set) : set;
  }
}

}  // namespace

int extractForeground(const cv::Mat& frame, const cv::Mat& background, double threshold,
                      ForegroundWork& work, cv::Mat& gray, cv::Mat& small, cv::Mat& label,
                      const cv::Mat& mask) {
  const int width = frame.cols, height = frame.rows;
  gray.create(height, width, CV_8UC1);
  work.diff.create(kBand, width, CV_8UC3);
  work.grey.create(kBand, width, CV_8UC1);
  work.binary.resize(3 * static_cast<size_t>(width));
  work.column.resize(static_cast<size_t>(width) + 2);
  // cv::threshold compares with the threshold rounded down.
  const int level = cvFloor(threshold);
  // A linear resize to exactly a quarter reads, for quarter pixel (x, y), the full-size pixels
  // 4x + 1 and 4x + 2 of rows 4y + 1 and 4y + 2 with equal weights: any of them set sets it.
  // Other ratios (a size not a multiple of 4) are left to cv::resize.
  const bool exactQuarter = width % 4 == 0 && height % 4 == 0 &&
                            small.size() == cv::Size(width / 4, height / 4);
  const auto binaryRow = [&](int y) { return &work.binary[static_cast<size_t>(y % 3) * width]; };
  int count = 0;
  // Row y of the median, once rows y - 1 to y + 1 are thresholded.
  const auto finishRow = [&](int y) {
    uchar* out = gray.ptr<uchar>(y);
    count += medianRow(binaryRow(std::max(y - 1, 0)), binaryRow(y),
                       binaryRow(std::min(y + 1, height - 1)),
                       mask.empty() ? nullptr : mask.ptr<uchar>(y), width, work.column.data(), out);
    if (exactQuarter && (y % 4 == 1 || y % 4 == 2)) {
      quarterRow(out, small.cols, y % 4 == 2, small.ptr<uchar>(y / 4));
    }
  };
  for (int top = 0; top < height; top += kBand) {
    const int rows = std::min(kBand, height - top);
    cv::Mat diff = work.diff.rowRange(0, rows), grey = work.grey.rowRange(0, rows);
    cv::absdiff(frame.rowRange(top, top + rows), background.rowRange(top, top + rows), diff);
    // RGB2GRAY on BGR data: the blue difference gets the 0.299 weight. Kept so on purpose.
    cv::cvtColor(diff, grey, cv::COLOR_RGB2GRAY);
    for (int r = 0; r < rows; ++r) {
      const uchar* g = grey.ptr<uchar>(r);
      uchar* binary = binaryRow(top + r);
      if (level < 0 || level > 254) {
        std::fill(binary, binary + width, level < 0 ? 1 : 0);
      } else {
        thresholdRow(g, width, static_cast<uchar>(level), binary);
      }
      if (top + r >= 1) finishRow(top + r - 1);
    }
  }
  if (height > 0) finishRow(height - 1);
  if (!exactQuarter) {
    cv::resize(gray, small, small.size(), 0, 0, cv::INTER_LINEAR);
    cv::threshold(small, small, 0, 255, cv::THRESH_BINARY);
  }
  small.copyTo(label);
  return count;
}

cv::Mat arenaMask(const cv::Mat& maskPicture) {
  cv::Mat mask;
  cv::threshold(maskPicture, mask, 0, 255, cv::THRESH_BINARY);
  return mask;
}

int labelComponents(const cv::Mat& picture, cv::Mat& labels, std::vector<int>& areas,
                    std::vector<cv::Point>& stack) {
  labels.create(picture.size(), CV_32SC1);
  labels.setTo(0);
  areas.assign(1, 0);
  for (int y = 0; y < picture.rows; ++y) {
    const uchar* row = picture.ptr<uchar>(y);
    for (int x = 0; x < picture.cols; ++x) {
      if (row[x] == 0 || labels.at<int>(y, x) != 0) continue;
      const int label = static_cast<int>(areas.size());
      int area = 0;
      labels.at<int>(y, x) = label;
      stack.clear();
      stack.emplace_back(x, y);
      while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        ++area;
        const cv::Point neighbours[4] = {
            {p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
        for (const cv::Point& n : neighbours) {
          if (n.x < 0 || n.y < 0 || n.x >= picture.cols || n.y >= picture.rows) continue;
          int& mark = labels.at<int>(n);
          if (mark != 0 || picture.at<uchar>(n) == 0) continue;
          mark = label;
          stack.push_back(n);
        }
      }
      areas.push_back(area);
    }
  }
  return static_cast<int>(areas.size());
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
