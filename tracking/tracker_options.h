#pragma once

#include <opencv2/core.hpp>
#include <optional>

#include "common/tracker_limits.h"
#include "track/icp.h"
#include "track/track.h"
#include "tracking/robust/robust_options.h"

namespace trailscope {

// The default birth area is this fraction of the quarter-size picture's pixel count.
inline constexpr double kDefaultBirthAreaFraction = 0.001;
// The default gate is this fraction of the frame's longer side.
inline constexpr double kDefaultGateFraction = 0.07;
inline constexpr int kDefaultRetireAfter = 3;

// Which tracking method the engine runs: classic, the documented method whose output never
// changes, or robust, one track per animal through meetings (RobustTracker).
enum class Method { kClassic, kRobust };

// The settings of the classic tracking method. Plain values: the viewer's controls and the batch
// command's flags both fill one of these, and Tracker::setOptions takes it after check().
struct TrackerOptions {
  // Gray levels, 0 to 254: a pixel is foreground when its gray difference from the background is
  // strictly above this.
  int threshold = kDefaultThreshold;
  // Quarter-size pixels, 0 or more: a blob needs more pixels than this to be kept. Unset: the
  // fraction kDefaultBirthAreaFraction of the quarter-size picture, truncated.
  std::optional<int> birthArea;
  // Full-resolution pixels, 0 or more: a track takes its nearest blob only when the blob's centre
  // lies strictly closer than this. Unset: kDefaultGateFraction of the frame's longer side,
  // truncated.
  std::optional<int> gate;
  // Frames, 0 or more: a track whose last pose is more than this many frames away from the
  // current frame number (either way) is retired.
  int retireAfter = kDefaultRetireAfter;
  // When each pose fit stops (iterations, repeats of the error).
  FitCriteria fit;
  // Classic method: when set, pixels outside the arena mask are never foreground. Off by default
  // so that the documented results stay as they are; the robust method always applies the mask.
  bool applyMask = false;
  // The method; threshold and birthArea apply to both, the fields above it to classic only.
  Method method = Method::kClassic;
  // The robust method's own settings.
  RobustOptions robust;

  // Throws std::invalid_argument naming the field and the value that is out of range.
  void check() const;

  // These options with the unset defaults computed for frames of `frameSize` (full resolution).
  TrackerOptions resolvedFor(cv::Size frameSize) const;
};

}  // namespace trailscope
