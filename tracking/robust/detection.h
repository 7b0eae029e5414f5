#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace trailscope {

// One candidate animal, or a group of touching ones, with its foreground pixels at full
// resolution (pixel centres at integer coordinates).
struct Detection {
  std::vector<cv::Point> pixels;
  cv::Point2d centroid;  // mean of the pixels
  cv::Rect box;          // bounding rectangle of the pixels
  // How dark the body is: the mean grey (0 to 255) of its darker half, as it would be under the
  // background's light, so that a flickering or changed light does not change it. Negative when
  // unknown.
  double grey = -1.0;
  // Each pixel's grey on that scale, in the order of `pixels`: what `grey` was measured from;
  // negative where the camera read black (nothing to tell of the animal).
  std::vector<float> shades;
  // A core cut out of a group of touching animals: its grey is its animal's, its shape is not.
  bool cut = false;

  // Where each row of the box begins in `pixels` (rowStart[r] for row box.y + r, and one entry
  // more for the end), when the pixels are in row order, as the finder makes them and the splits
  // keep them; empty otherwise.
  std::vector<int> rowStart;

  double area() const { return static_cast<double>(pixels.size()); }
  // Sets centroid, box and rowStart from the pixels.
  void summarise();
  // Distance from p to the nearest pixel, or infinity when none is within `limit`. With the rows
  // known, only the rows within reach are read, and in each the one or two pixels nearest in x.
  double nearestPixelDistance(cv::Point2d p, double limit) const;
};

// The mean of the darker half of `shades`, reordering them: a body's own grey, the rest being
// edges, legs and antennae mixed with the floor in a share that changes with posture. Negative
// when there are none, or when more than a tenth of that half read black.
double darkerHalfGrey(std::vector<float>& shades);

// The last step of darkerHalfGrey: from the sum of the darker half's shades that did not read
// black, how many did, and the half's size.
double darkerHalfMean(double sum, int black, int count);

}  // namespace trailscope
