#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "tracking/foreground.h"
#include "tracking/method.h"
#include "tracking/robust/detection.h"
#include "tracking/robust/light_change.h"
#include "tracking/tracker_setup.h"

namespace trailscope {

// The robust method's findings: the detections of one frame.
struct DetectionFindings : Findings {
  std::vector<Detection> detections;
  size_t count() const override { return detections.size(); }
};

// The robust method's blob search: the foreground as the classic method makes it, without the
// pixels outside the arena; its quarter-size 4-connected components larger than the birth area;
// and for each the full-resolution foreground pixels of its quarter cells. Working pictures are
// its own, so it can run for the next frame on another thread.
class DetectionFinder : public FrameSearch {
 public:
  // The setup's background and arena; threshold: 0 to 254; birthArea: a component needs more
  // quarter-size pixels than this.
  // light: how a change of the scene's brightness is found and compensated (light_change.h).
  DetectionFinder(std::shared_ptr<const TrackerSetup> setup, int threshold, int birthArea,
                  const LightOptions& light = {});

  // The detections of one frame (8-bit BGR, the background's size) into `out`, replacing its
  // content; the pixel lists of `out` are reused. Returns what was done about the frame's light.
  // Throws Error naming the frame when it does not match the background.
  FrameLight find(const cv::Mat& frame, int frameNumber, std::vector<Detection>& out);

  std::unique_ptr<Findings> makeFindings() const override;
  void find(const cv::Mat& frame, int frameNumber, Findings& out) override;

  // The working pictures of the latest frame: the full-resolution foreground (0/255) and the
  // quarter picture its components come from (twice: nothing erases it).
  const cv::Mat& foreground() const override { return gray_; }
  const cv::Mat& quarter() const override { return small_; }
  const cv::Mat& erased() const override { return label_; }

 private:
  // Pixels between the samples of the scene's brightness, in both directions.
  static constexpr int kBrightnessStep = 8;
  // A pixel whose three channels sum to at most this reads black: its grey is unknown.
  static constexpr int kBlack = 6;
  // Each detection's grey (Detection::grey).
  void measureGrey(const cv::Mat& frame, std::vector<Detection>& detections);
  // The darker half's grey (darkerHalfGrey's, to the bit) of a detection of `pixels` pixels from
  // their counts per sum in pixelsOfSum_ (every sum from `lowest` to `highest`, cleared as they
  // are read), when shadeOfSum_ rises with the sum; nothing when the sum of its shades could
  // depend on their order.
  std::optional<double> countedDarkerHalf(size_t pixels, int lowest, int highest);
  // A sum of the three channels of `pixels` pixels as it was under the background's light: a
  // compensated change of light must not change how dark an animal looks.
  double unlit(double sum, double pixels) const;
  // The background to search `frame` against: the setup's, or relit_ when the light changed.
  const cv::Mat& backgroundFor(const cv::Mat& frame, FrameLight& light);

  std::shared_ptr<const TrackerSetup> setup_;
  int threshold_;
  int birthArea_;
  LightChange light_;
  LightFit fit_;  // the latest frame's light
  cv::Mat relit_;
  int arenaPixels_ = 0;
  ForegroundWork work_;
  cv::Mat gray_, small_, label_, components_;
  std::vector<int> areas_;        // per component label, its quarter pixels
  std::vector<cv::Point> stack_;  // working memory of the labelling
  std::vector<int> slotOf_;
  // Working copy of one detection's shades, for measureGrey.
  std::vector<float> greys_;
  // The latest frame's grey for each sum of a pixel's three channels (measureGrey).
  std::array<float, 3 * 255 + 1> shadeOfSum_{};
  // One detection's pixels per sum of their channels; zero between detections.
  std::array<int, 3 * 255 + 1> pixelsOfSum_{};
  // Quarter cells [begin, end) of one quarter row whose component is detection `slot`.
  struct CellRun {
    int begin, end, slot;
  };
  std::vector<CellRun> runs_;
  std::vector<cv::Point> rowPixels_;  // working: one run's pixels in one row
};

}  // namespace trailscope
