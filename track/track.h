#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "track/point_list.h"
#include "track/pose_matrix.h"

namespace trailscope {

// One animal followed through the video: its birth and the history of fitted poses, one per
// update, addressed by frame number. Pose k answers frame firstFrame() + 1 + k; a negative frame
// means the latest pose.
class Track {
 public:
  Track(int firstFrame, int x, int y, int id);

  // Fits the template onto the blob's points by weighted ICP and appends the new pose.
  void update(const PointList& blobPoints, const PointList& modelPoints);

  // Appends a pose as it is; the single place where the history grows.
  void appendPose(const PoseMatrix& pose);

  // Position (full-resolution pixels) and heading (degrees from +x toward +y) at a frame.
  // A frame outside firstFrame() + 1 ... frameCursor() throws std::out_of_range.
  double xAt(int frame) const;
  double yAt(int frame) const;
  double headingAt(int frame) const;
  const PoseMatrix& poseAt(int frame) const;

  // Moves the points in place to the pose of the frame.
  void placeModel(PointList& points, int frame) const;

  // Maps every point through the pose; coordinates become int by adding 0.5 and truncating
  // toward zero (so results below -0.5 land one pixel toward the origin).
  static void transformPoints(PointList& points, const PoseMatrix& pose);

  int lastFrame() const { return firstFrame_ + poseCount() - 1; }
  void close() { endFrame_ = lastFrame(); }

  int firstFrame() const { return firstFrame_; }
  int frameCursor() const { return frameCursor_; }
  int endFrame() const { return endFrame_; }
  int id() const { return id_; }
  int startX() const { return startX_; }
  int startY() const { return startY_; }
  int poseCount() const { return static_cast<int>(poses_.size()); }

 private:
  int firstFrame_;
  int frameCursor_;
  int endFrame_ = 0;
  int id_;
  int startX_;
  int startY_;
  // A deque grows without copying and without the spare capacity of a vector.
  std::deque<PoseMatrix> poses_;
};

// Tracks in the order the tracker keeps them; the tracker owns them.
using TrackList = std::vector<std::unique_ptr<Track>>;

}  // namespace trailscope
