#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "setup/blob_survey.h"

namespace trailscope {

// The body template as the tracker reads it, learned from the animals of the sampled frames.
struct LearnedTemplate {
  cv::Mat image;        // quarter size, 8-bit BGR, white (all channels) on black, odd sides,
                        // pointing along +x, the body's centroid in the middle pixel
  cv::Mat coverage;     // full size, float 0..1: how often each pixel of the aligned bodies was
                        // foreground (the picture the template was cut from)
  int blobsUsed = 0;    // isolated animals averaged; 0 when there were none (image empty)
};

// At most this many isolated blobs are averaged; more change nothing visible and cost time.
inline constexpr int kMaxTemplateBlobs = 600;

// Each isolated blob of the survey (one animal by its area) is taken at full resolution, turned
// so that its principal axis lies along +x with its head forward, and averaged; the average is
// reduced to quarter size, where a pixel belongs to the template when at least half of it was
// covered on average. Head forward: the distribution of the body's pixels along the axis is
// skewed toward the head (bulky gaster behind the centroid, thinner head and antennae reaching
// further ahead), so the axis is turned to make that skew positive.
LearnedTemplate learnTemplate(const std::vector<cv::Mat>& frames, const cv::Mat& background,
                              const cv::Mat& mask, int threshold, const BlobSurvey& survey);

// The extent of the template's set pixels (blue channel non-zero): width along x (the body's
// length) and height along y (its width), in quarter-size pixels.
cv::Size templateExtent(const cv::Mat& templateImage);

}  // namespace trailscope
