#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "tracking/classic/blob.h"

namespace trailscope {

// Stages 1 and 2 of the frame step, as free functions over explicit working pictures, so that the
// batch command can run them for the next frame on another thread while this one is tracked.

// Foreground extraction: |frame - background| to gray (RGB2GRAY on BGR data), thresholded
// (strictly above `threshold` is foreground), 3x3 median, reduced to the quarter size of `small`
// and thresholded again; `label` receives a copy of `small`. diff and gray are W×H, small and
// label must already have the quarter size.
// A non-empty `mask` (as arenaMask makes it) is applied to the full-size foreground before it is
// reduced: pixels outside the arena are never foreground.
void extractForeground(const cv::Mat& frame, const cv::Mat& background, double threshold,
                       cv::Mat& diff, cv::Mat& gray, cv::Mat& small, cv::Mat& label,
                       const cv::Mat& mask = cv::Mat());

// The arena from the mask picture (8-bit gray): 255 where it is non-zero, 0 elsewhere.
cv::Mat arenaMask(const cv::Mat& maskPicture);

// Clears every foreground pixel outside the arena; `mask` comes from arenaMask, same size.
void applyMask(cv::Mat& foreground, const cv::Mat& mask);

// Blob extraction: 4-connected components of `label` (erased as they are found) with more than
// `birthAreaThreshold` pixels, appended to `blobs` in the row-major order of their first pixel.
void extractBlobs(cv::Mat& label, const cv::Mat& small, int birthAreaThreshold,
                  std::vector<cv::Point>& fillStack, std::vector<Blob>& blobs);

}  // namespace trailscope
