#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace trailscope {

// Settings of the light check. Gray levels are those of one channel (0 to 255).
struct LightOptions {
  // Pixels between the samples of the fit, in both directions; 1 to 64. Every 8th pixel of every
  // 8th row gives thousands of samples at 720x480, for a cost far below the frame's other work.
  int sampleStep = 8;
  // Samples further than this from the median change are animals or specks, not the floor; > 0.
  double inlierBand = 12.0;
  // A gain is fitted only when the floor's samples spread over at least this standard deviation
  // (an even floor tells no gain from an offset, and an offset alone is fitted); > 0.
  double minSpread = 8.0;
  // A change of the floor's mean below this is left alone: sensor noise, and a frame whose light
  // did not change is searched exactly as without the check; 0 to 255.
  double minChange = 6.0;
  // Share of the arena that may be foreground after the compensation; a frame past it (a change
  // that could not be compensated) gives no detection at all rather than one detection the size
  // of the arena, whose cost grows with its area; (0, 1].
  double maxForeground = 0.3;

  // Throws std::invalid_argument naming the first field out of its range and its value.
  void check() const;
};

// The frame's light against the background's: frame = gain x background + offset, on the floor.
struct LightFit {
  double gain = 1.0;
  double offset = 0.0;
  bool changed = false;  // the floor's mean moved by at least LightOptions::minChange
};

// Detects a global change of brightness (a lamp switched on or off, a camera adjusting its
// exposure) by fitting a gain and an offset between the frame and the background over a sparse
// grid of arena pixels, robustly: the animals on the grid lie far from the floor's change and are
// left out of the fit, and so are pixels the camera clipped at 0 or 255.
class LightChange {
 public:
  // background: 8-bit BGR; arena: 8-bit, the background's size, non-zero inside (arenaMask).
  LightChange(const cv::Mat& background, const cv::Mat& arena, const LightOptions& options);

  // The light of one frame (8-bit BGR, the background's size).
  LightFit fit(const cv::Mat& frame);

  // The background as the camera would see it under `fit`, saturated as the camera saturates,
  // into `out` (reused from frame to frame).
  void relight(const LightFit& fit, cv::Mat& out) const;

  const LightOptions& options() const { return options_; }

 private:
  cv::Mat background_;
  LightOptions options_;
  std::vector<cv::Point> samples_;  // grid points inside the arena
  std::vector<float> floor_;        // the background's mean of the three channels there
  std::vector<float> change_;       // working: frame minus background per usable sample
  std::vector<int> usable_;         // working: indices of the samples the camera did not clip
  std::vector<float> sorted_;       // working: change_ partly sorted for its median
};

}  // namespace trailscope
