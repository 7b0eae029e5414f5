#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "tracking/classic/blob.h"

namespace trailscope {

// Stages 1 and 2 of the frame step, as free functions over explicit working pictures, so that the
// batch command can run them for the next frame on another thread while this one is tracked.

// Working memory of extractForeground, kept from frame to frame so that a frame allocates
// nothing: a band of rows of the colour difference and its grey, and three rows of the
// thresholded picture.
struct ForegroundWork {
  cv::Mat diff, grey;
  std::vector<uchar> binary;  // three rows of 0/1, row y at (y % 3) * width
  std::vector<uchar> column;  // per column, the sum of three binary rows; one more at each end
};

// Foreground extraction: |frame - background| to gray (RGB2GRAY on BGR data), thresholded
// (strictly above `threshold` is foreground), 3x3 median (the picture's edge repeated), into
// `gray` (0/255, W×H); reduced to the quarter size of `small` as a linear resize would and
// thresholded again (a quarter pixel is set when any of the full-size pixels a linear resize
// reads for it is); `label` receives a copy of `small`. small and label must already have the
// quarter size. Returns the number of foreground pixels in `gray`.
// A non-empty `mask` (as arenaMask makes it) is applied to the full-size foreground before it is
// reduced: pixels outside the arena are never foreground.
// The result is that of cv::absdiff, cvtColor, threshold, medianBlur, bitwise_and, resize
// (INTER_LINEAR) and threshold in turn, to the last pixel; it is made in bands of rows, each
// full-size row thresholded, filtered, masked and reduced while it is in the cache, without the
// full-size temporaries.
int extractForeground(const cv::Mat& frame, const cv::Mat& background, double threshold,
                      ForegroundWork& work, cv::Mat& gray, cv::Mat& small, cv::Mat& label,
                      const cv::Mat& mask = cv::Mat());

// The arena from the mask picture (8-bit gray): 255 where it is non-zero, 0 elsewhere.
cv::Mat arenaMask(const cv::Mat& maskPicture);

// The 4-connected components of the non-zero pixels of `picture` (8-bit) into `labels` (32-bit,
// the picture's size: 0 for the background, components 1, 2, ... in the row-major order of their
// first pixel, as cv::connectedComponents numbers them with 4-connectivity) and their pixel
// counts into `areas` (areas[label], areas[0] unused). Returns the number of labels, the
// background included. `stack` is working memory.
int labelComponents(const cv::Mat& picture, cv::Mat& labels, std::vector<int>& areas,
                    std::vector<cv::Point>& stack);

// Blob extraction: 4-connected components of `label` (erased as they are found) with more than
// `birthAreaThreshold` pixels, appended to `blobs` in the row-major order of their first pixel.
void extractBlobs(cv::Mat& label, const cv::Mat& small, int birthAreaThreshold,
                  std::vector<cv::Point>& fillStack, std::vector<Blob>& blobs);

}  // namespace trailscope
