/*
 * Keeps one animal's pose history, with kinds, looks and offsets in parallel deques that stay
 * empty when kinds are not recorded. Both appendPose overloads check that parallelism before they
 * push, and the readers validate k through pose() before they touch an optional deque.
 */
#include "track/track.h"

#include <stdexcept>
#include <string>

namespace trailscope {

Track::Track(int firstFrame, int x, int y, int id)
    : firstFrame_(firstFrame), id_(id), startX_(x), startY_(y) {}

void Track::appendPose(const PoseMatrix& pose) {
  if (!kinds_.empty()) throw std::logic_error("Track " + std::to_string(id_) + ": a pose without its kind");
  poses_.push_back(pose);
}

void Track::appendPose(const PoseMatrix& pose, PoseKind kind, const Appearance& look,
                       cv::Point2f placed) {
  // The sizes agree only while both are empty or every pose so far had a kind; after two plain
  // poses, 0 != 2 throws and nothing is appended.
  if (kinds_.size() != poses_.size()) {
    throw std::logic_error("Track " + std::to_string(id_) + ": a pose kind after poses without");
  }
  poses_.push_back(pose);
  kinds_.push_back(kind);
  looks_.push_back(look);
  placed_.push_back(placed);
}

cv::Point2f Track::placed(int k) const {
  pose(k);  // the range check
  if (placed_.empty()) return {};
  return placed_[static_cast<size_t>(k)];
}

Appearance Track::appearance(int k) const {
  pose(k);  // the range check
  if (looks_.empty()) return {};
  return looks_[static_cast<size_t>(k)];
}

std::optional<PoseKind> Track::poseKind(int k) const {
  pose(k);  // the range check
  if (kinds_.empty()) return std::nullopt;
  return kinds_[static_cast<size_t>(k)];
}

const PoseMatrix& Track::pose(int k) const {
  // With no poses yet, latestPose() asks for k = -1 and ends here too.
  if (k < 0 || k >= poseCount()) {
    throw std::out_of_range("Track " + std::to_string(id_) + ": pose " + std::to_string(k) +
                            " outside its " + std::to_string(poseCount()) + " poses");
  }
  return poses_[static_cast<size_t>(k)];
}

FitResult Track::update(const PointList& blobPoints, const PointList& modelPoints,
                        const FitCriteria& criteria) {
  const PoseMatrix start =
      poses_.empty() ? PoseMatrix::translation(startX_, startY_) : poses_.back();
  FitResult fit = fitPose(blobPoints, modelPoints, start, criteria);
  // fit.pose is the motion from start, so it stands on the left: start acts first and the product
  // maps the template straight to the frame. The overload without a kind throws on a track that
  // records kinds.
  appendPose(fit.pose * start);
  return fit;
}

}  // namespace trailscope
