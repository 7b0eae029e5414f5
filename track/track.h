#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "track/icp.h"
#include "track/point_list.h"
#include "track/pose_matrix.h"

namespace trailscope {

// How a pose came about, for a method that records it: fitted to the animal alone, fitted to its
// share of a group of touching animals, or interpolated over frames in which it was not seen.
enum class PoseKind : std::uint8_t { kMeasured, kContact, kInterpolated };

// What an animal looked like in a pose measured alone, for telling animals apart later: the
// standard deviations of its pixels along and across its body (pixels), its area (pixels) and
// the grey level of its body (0 to 255, corrected for the scene's overall brightness). A body cut
// out of a group of touching animals has its grey but not its shape (length 0); poses that were
// not measured alone have neither (grey below 0).
struct Appearance {
  float length = 0.0F;
  float width = 0.0F;
  float area = 0.0F;
  float grey = -1.0F;
  bool hasShape() const { return length > 0.0F; }
  bool hasGrey() const { return grey >= 0.0F; }
};

// One animal followed through the video: its birth and the history of fitted poses, one per step
// in which it was matched, addressed by their index: pose 0 is the one fitted at birth.
class Track {
 public:
  Track(int firstFrame, int x, int y, int id);

  // Fits the template onto the blob's points by weighted ICP, from the latest pose (or the birth
  // position), and appends the new pose. The result's pose is the motion from that start.
  FitResult update(const PointList& blobPoints, const PointList& modelPoints,
                   const FitCriteria& criteria = {});

  // Appends a pose as it is; the single place where the history grows. A track records pose
  // kinds either for every pose or for none: the first pose decides.
  void appendPose(const PoseMatrix& pose);
  // `placed`: for a pose in contact, how far from the pose the animal's body lies (the pose
  // follows the animal's share of the pixels; the written position adds this).
  void appendPose(const PoseMatrix& pose, PoseKind kind, const Appearance& look = {},
                  cv::Point2f placed = {});

  // Pose k, 0 ... poseCount() - 1; another k throws std::out_of_range.
  const PoseMatrix& pose(int k) const;
  // The newest pose; throws std::out_of_range before the first.
  const PoseMatrix& latestPose() const { return pose(poseCount() - 1); }
  // How pose k came about; nullopt when the method does not say (the classic method).
  std::optional<PoseKind> poseKind(int k) const;
  // How the animal looked in pose k; unknown when the method does not say or it was not alone.
  Appearance appearance(int k) const;
  // Where the animal's body lies against pose k (see appendPose); (0, 0) when not said.
  cv::Point2f placed(int k) const;

  // The frame number under which the reports put pose k: the birth frame plus k, which is the
  // frame of the step that fitted it as long as the track was matched in every step.
  int poseFrame(int k) const { return firstFrame_ + k; }
  // poseFrame of the newest pose; the tracker retires a track by it.
  int lastFrame() const { return poseFrame(poseCount() - 1); }
  void close() { endFrame_ = lastFrame(); }

  int firstFrame() const { return firstFrame_; }
  int endFrame() const { return endFrame_; }
  int id() const { return id_; }
  int startX() const { return startX_; }
  int startY() const { return startY_; }
  int poseCount() const { return static_cast<int>(poses_.size()); }

 private:
  int firstFrame_;
  int endFrame_ = 0;
  int id_;
  int startX_;
  int startY_;
  // A deque grows without copying and without the spare capacity of a vector.
  std::deque<PoseMatrix> poses_;
  // Parallel to poses_ when kinds are recorded, else empty.
  std::deque<PoseKind> kinds_;
  // Parallel to kinds_.
  std::deque<Appearance> looks_;
  std::deque<cv::Point2f> placed_;
};

// Tracks in the order the tracker keeps them; the tracker owns them.
using TrackList = std::vector<std::unique_ptr<Track>>;

}  // namespace trailscope
