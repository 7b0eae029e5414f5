#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "setup/blob_survey.h"
#include "setup/template_learner.h"

namespace trailscope {

// What the check picture shows; all pictures at their own size, scaled to fit their panels.
struct CheckPictureInputs {
  cv::Mat frame;                  // a sampled frame, 8-bit BGR
  std::string frameTitle;         // e.g. "frame 312 of 600"
  cv::Mat background;             // the estimated background, the frame's size
  std::string backgroundTitle;    // e.g. "background: median of 40 frames"
  cv::Mat mask;                   // 8-bit gray, the frame's size; may be empty
  int threshold = 30;             // to find the frame's blobs as the tracker would
  const LearnedTemplate* learned = nullptr;
  const BlobSurvey* survey = nullptr;
  int birthArea = 0;              // the suggested birth area, marked on the histogram
};

// One picture to check a set-up at a glance: top left the frame with every blob outlined and
// numbered in the tracker's order (green: large enough to start a track, orange: smaller),
// top right the background, bottom left the template enlarged over the average of the aligned
// animals, bottom right the histogram of blob areas with the birth area and the typical area
// marked. 8-bit BGR, 1280 pixels wide.
cv::Mat drawCheckPicture(const CheckPictureInputs& in);

}  // namespace trailscope
