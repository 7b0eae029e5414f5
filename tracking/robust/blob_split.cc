#include "tracking/robust/blob_split.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <opencv2/imgproc.hpp>

#include "tracking/robust/body_moments.h"

namespace trailscope {

namespace {

// The pixels drawn into a picture of their bounding box with one pixel of margin, which keeps
// an erosion from reading outside it; `origin` is where the picture's (0, 0) lies.
cv::Mat drawPixels(const std::vector<cv::Point>& pixels, cv::Point& origin) {
  int left = pixels[0].x, right = left, top = pixels[0].y, bottom = top;
  for (const cv::Point& p : pixels) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  origin = cv::Point(left - 1, top - 1);
  cv::Mat blob = cv::Mat::zeros(bottom - top + 3, right - left + 3, CV_8UC1);
  for (const cv::Point& p : pixels) blob.at<uchar>(p - origin) = 255;
  return blob;
}

}  // namespace

void erodedCore(const std::vector<cv::Point>& pixels, int erosions, std::vector<cv::Point>& core) {
  core.clear();
  if (pixels.empty()) return;
  cv::Point origin;
  const cv::Mat blob = drawPixels(pixels, origin);
  cv::Mat eroded;
  cv::erode(blob, eroded, cv::Mat(), cv::Point(-1, -1), erosions);
  for (const cv::Point& p : pixels) {
    if (eroded.at<uchar>(p - origin) != 0) core.push_back(p);
  }
}

int splitByErosion(const std::vector<cv::Point>& pixels, int erosions, int minCoreArea,
                   std::vector<std::vector<cv::Point>>& parts) {
  parts.clear();
  if (pixels.empty()) return 0;
  cv::Point origin;
  const cv::Mat blob = drawPixels(pixels, origin);
  cv::Mat cores;
  cv::erode(blob, cores, cv::Mat(), cv::Point(-1, -1), erosions);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(cores, labels, stats, centroids, 8, CV_32S);
  std::vector<int> coreOf(static_cast<size_t>(count), -1);
  int kept = 0;
  for (int label = 1; label < count; ++label) {
    if (stats.at<int>(label, cv::CC_STAT_AREA) >= minCoreArea) coreOf[label] = kept++;
  }
  if (kept < 2) return kept;

  // Every pixel to its nearest core: the distance transform labels each pixel with the nearest
  // zero component, so the cores are the zeros.
  cv::Mat seeds(blob.size(), CV_8UC1, cv::Scalar(255));
  for (int y = 0; y < labels.rows; ++y) {
    const int* row = labels.ptr<int>(y);
    for (int x = 0; x < labels.cols; ++x) {
      if (row[x] > 0 && coreOf[row[x]] >= 0) seeds.at<uchar>(y, x) = 0;
    }
  }
  cv::Mat distance, nearest;
  cv::distanceTransform(seeds, distance, nearest, cv::DIST_L2, cv::DIST_MASK_5,
                        cv::DIST_LABEL_CCOMP);
  // The transform numbers the zero components itself; its number at a core pixel names the core.
  std::vector<int> partOf;
  for (int y = 0; y < labels.rows; ++y) {
    const int* row = labels.ptr<int>(y);
    for (int x = 0; x < labels.cols; ++x) {
      if (row[x] <= 0 || coreOf[row[x]] < 0) continue;
      const int n = nearest.at<int>(y, x);
      if (n >= static_cast<int>(partOf.size())) partOf.resize(static_cast<size_t>(n) + 1, -1);
      partOf[n] = coreOf[row[x]];
    }
  }
  parts.assign(static_cast<size_t>(kept), {});
  for (const cv::Point& p : pixels) {
    const int n = nearest.at<int>(p - origin);
    const int part = n < static_cast<int>(partOf.size()) ? partOf[n] : -1;
    if (part >= 0) parts[part].push_back(p);
  }
  return kept;
}

void splitAmongBodies(const std::vector<cv::Point>& pixels, double along, double across, int rounds,
                      std::vector<BodyPlacement>& bodies,
                      std::vector<std::vector<cv::Point>>& shares) {
  const size_t k = bodies.size();
  shares.resize(k);
  const double ia = 1.0 / (along * along), ib = 1.0 / (across * across);
  for (int round = 0; round < std::max(1, rounds); ++round) {
    for (auto& share : shares) share.clear();
    std::vector<double> c(k), s(k);
    for (size_t b = 0; b < k; ++b) {
      c[b] = std::cos(bodies[b].axis);
      s[b] = std::sin(bodies[b].axis);
    }
    for (const cv::Point& p : pixels) {
      size_t best = 0;
      double bestDistance = INFINITY;
      for (size_t b = 0; b < k; ++b) {
        const double dx = p.x - bodies[b].centre.x, dy = p.y - bodies[b].centre.y;
        const double u = dx * c[b] + dy * s[b];
        const double v = -dx * s[b] + dy * c[b];
        const double d = u * u * ia + v * v * ib;
        if (d < bestDistance) {
          bestDistance = d;
          best = b;
        }
      }
      shares[best].push_back(p);
    }
    for (size_t b = 0; b < k; ++b) {
      // A share too small to say where its body lies leaves the body where it was.
      if (shares[b].size() < 8) continue;
      const BodyMoments m = bodyMoments(shares[b]);
      bodies[b].centre = m.centre;
      bodies[b].axis = m.axis;
    }
  }
}

void splitAlongAxis(const std::vector<cv::Point>& pixels, int k,
                    std::vector<std::vector<cv::Point>>& parts) {
  parts.assign(static_cast<size_t>(std::max(k, 1)), {});
  if (k <= 1) {
    parts[0] = pixels;
    return;
  }
  const BodyMoments m = bodyMoments(pixels);
  const double c = std::cos(m.axis), s = std::sin(m.axis);
  std::vector<double> along(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) along[i] = pixels[i].x * c + pixels[i].y * s;
  std::vector<size_t> order(pixels.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return along[a] < along[b]; });
  for (size_t r = 0; r < order.size(); ++r) {
    parts[r * static_cast<size_t>(k) / order.size()].push_back(pixels[order[r]]);
  }
}

}  // namespace trailscope
