#include "tracking/robust/robust_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "common/error.h"
#include "tracking/robust/blob_split.h"
#include "tracking/robust/body_moments.h"
#include "tracking/robust/body_placement.h"
#include "tracking/foreground.h"

namespace trailscope {

namespace {

constexpr double kPi = std::numbers::pi;
// Weight of each new measurement in a body's running size.
constexpr double kSizeWeight = 0.05;
// One in this many measurements alone also fits the body's ellipse, for fitOffset_, with this
// weight.
constexpr int kOffsetEvery = 64;
constexpr double kOffsetWeight = 0.02;
// One in this many measurements alone is learnt into the silhouette, until it holds the most;
// touching bodies are fitted as silhouettes from the fewest on.
constexpr int kSilhouetteEvery = 8;
constexpr int kSilhouetteFewest = 100;
constexpr int kSilhouetteMost = 2000;

// How an animal measured alone looks: the spread of the pixels its pose came from, and the
// detection's area and grey; only the grey for a core cut out of a group of touching animals.
Appearance appearanceOf(const BodyMoments& m, const Detection& detection) {
  Appearance look;
  look.grey = static_cast<float>(detection.grey);
  if (detection.cut) return look;
  look.length = static_cast<float>(m.spreadAlong);
  look.width = static_cast<float>(m.spreadAcross);
  look.area = static_cast<float>(detection.area());
  return look;
}

}  // namespace

RobustTracker::RobustTracker(std::shared_ptr<const TrackerSetup> setup,
                             const TrackerOptions& options)
    : setup_(std::move(setup)),
      options_(options.robust),
      threshold_(options.threshold),
      birthArea_(options.birthArea.value()) {
  options_.check();
  // The template's pixels stand for 4x4 blocks: their spread adds (4^2 - 1) / 12 per axis. A
  // uniform ellipse's semi-axis is twice its standard deviation.
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0;
  for (const Point& p : setup_->modelPoints()) {
    sx += p.x;
    sy += p.y;
    sxx += static_cast<double>(p.x) * p.x;
    syy += static_cast<double>(p.y) * p.y;
  }
  if (!setup_->modelPoints().empty()) {
    const double n = static_cast<double>(setup_->modelPoints().size());
    const double vx = sxx / n - (sx / n) * (sx / n) + 15.0 / 12.0;
    const double vy = syy / n - (sy / n) * (sy / n) + 15.0 / 12.0;
    bodyAlong_ = 2.0 * std::sqrt(std::max(vx, vy));
    bodyAcross_ = 2.0 * std::sqrt(std::min(vx, vy));
  }
  areas_.reserve(static_cast<size_t>(options_.areaHistory));
  typicalSize_ = {bodyAlong_, bodyAcross_};
}

void RobustTracker::setOptions(const TrackerOptions& options) {
  threshold_ = options.threshold;
  birthArea_ = options.birthArea.value();
}

std::unique_ptr<FrameSearch> RobustTracker::makeSearch() const {
  return std::make_unique<DetectionFinder>(setup_, threshold_, birthArea_);
}

void RobustTracker::track(Findings& findings, int frameNumber) {
  std::vector<Detection>& detections = findingsAs<DetectionFindings>(findings).detections;
  if (singleArea_ == 0.0) updateSingleArea(detections);
  preSplit(detections);
  associate(detections);

  // Measure every track that took a detection: alone on it, from all its pixels; shared, from
  // its share after dividing the pixels among the placed bodies.
  for (size_t d = 0; d < detections.size(); ++d) {
    const std::vector<int>& tracks = tracksOf_[d];
    if (tracks.size() == 1) {
      states_[tracks[0]].overlapping = false;
      measure(static_cast<size_t>(tracks[0]), detections[d].pixels, &detections[d], frameNumber);
    } else if (tracks.size() > 1) {
      bodies_.clear();
      for (int t : tracks) {
        const State& s = states_[t];
        // A body fitted as a silhouette the frame before lies where its animal does: the
        // division starts from there. From the shares' centres, pushed away from each other, it
        // can settle on a wrong division (two animals side by side cut into front and back).
        if (silhouettesReady() && s.bodyFrame == frameNumber - 1) {
          bodies_.push_back({s.body.centre + s.velocity, s.body.axis});
        } else {
          bodies_.push_back({s.position + s.velocity, s.heading.heading()});
        }
      }
      splitter_.split(detections[d].pixels, bodyAlong_, bodyAcross_, options_.splitRounds, bodies_,
                      pieces_);
      // The tracks follow their shares; the poses also record where the bodies lie in the blob.
      placeBodies(detections[d], tracks, frameNumber);
      for (size_t i = 0; i < tracks.size(); ++i) {
        states_[tracks[i]].overlapping = true;
        measure(static_cast<size_t>(tracks[i]), pieces_[i], nullptr, frameNumber,
                &bodies_[i].centre);
      }
    }
  }
  for (size_t t = 0; t < states_.size(); ++t) {
    State& s = states_[t];
    if (detectionOf_[t] >= 0 || s.lost) continue;
    s.velocity *= 0.5;
    if (++s.misses >= options_.lostAfterMisses) s.lost = true;
  }
  dropDuplicates(detections);
  refindOrStart(detections, frameNumber);
  followCrowds(detections, frameNumber);

  // The areas of detections followed by exactly one track make the single-animal area.
  for (size_t d = 0; d < detections.size(); ++d) {
    if (tracksOf_[d].size() != 1) continue;
    const double area = detections[d].area();
    if (areas_.size() < static_cast<size_t>(options_.areaHistory)) {
      areas_.push_back(area);
    } else {
      areas_[areaNext_] = area;
      areaNext_ = (areaNext_ + 1) % areas_.size();
    }
  }
  if (!areas_.empty()) {
    std::vector<double>& sorted = cost_.cost;  // scratch
    sorted.assign(areas_.begin(), areas_.end());
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                     sorted.end());
    singleArea_ = sorted[sorted.size() / 2];
  }
  retire(frameNumber);
}

void RobustTracker::placeBodies(const Detection& blob, const std::vector<int>& tracks,
                                int frameNumber) {
  shares_ = bodies_;
  bodySizes_.clear();
  for (size_t i = 0; i < tracks.size(); ++i) {
    const State& s = states_[tracks[i]];
    // A body in contact the frame before starts as far from its share as it lay then, on the
    // axis it had: the share moves with the animal, while a fit from the share's centre would
    // start pushed away from the other animals.
    if (s.bodyFrame == frameNumber - 1) {
      bodies_[i].centre += s.body.centre - s.bodyShare;
      bodies_[i].axis = s.body.axis;
    }
    bodySizes_.push_back(s.sizeSamples > 0 ? s.size : typicalSize_);
  }
  // Fitted to the blob without legs and antennae, as an animal alone is measured, each body with
  // the size its animal had alone.
  placedAsSilhouettes_ = silhouettesReady();
  if (placedAsSilhouettes_) {
    placeSilhouettes(blob, tracks);
  } else {
    placer_.place(blob, bodies_, bodySizes_, placementSettings(options_.placeMinHidden));
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    State& s = states_[tracks[i]];
    // A body under none of the others lies where its share does; a fit that carried a body
    // far from its share went astray (in a pile, one body can slide under the others).
    if (!placedAsSilhouettes_ && !placer_.fitted(i)) bodies_[i] = shares_[i];
    const cv::Point2d shift = bodies_[i].centre - shares_[i].centre;
    const double length = cv::norm(shift);
    if (length > options_.placeMaxShift) {
      bodies_[i].centre = shares_[i].centre + shift * (options_.placeMaxShift / length);
    }
    s.body = bodies_[i];
    s.bodyShare = shares_[i].centre;
    s.bodyFrame = frameNumber;
  }
}

bool RobustTracker::silhouettesReady() const {
  return options_.placeSilhouettes && silhouette_.samples() >= kSilhouetteFewest;
}

void RobustTracker::placeSilhouettes(const Detection& blob, const std::vector<int>& tracks) {
  // The silhouette has a head end: each body's axis points the way its animal heads. Each body
  // may also start from its share, should the fit from where it lay the frame before have gone
  // astray.
  const auto pointedAs = [](BodyPlacement body, double heading) {
    if (std::cos(body.axis - heading) < 0.0) body.axis += kPi;
    return body;
  };
  alternatives_.clear();
  for (size_t i = 0; i < tracks.size(); ++i) {
    const double heading = states_[tracks[i]].heading.heading();
    bodies_[i] = pointedAs(bodies_[i], heading);
    alternatives_.push_back(pointedAs(shares_[i], heading));
  }
  silhouettePlacer_.place(blob, bodies_, bodySizes_, silhouette_, placementSettings(-1.0),
                          alternatives_);
}

PlacementSettings RobustTracker::placementSettings(double minHidden) const {
  PlacementSettings settings;
  settings.rounds = options_.placeRounds;
  settings.outsideCost = options_.placeOutsideCost;
  settings.turn = options_.placeTurn;
  settings.minHidden = minHidden;
  settings.erosions = options_.coreErosions;
  return settings;
}

void RobustTracker::updateSingleArea(const std::vector<Detection>& detections) {
  if (detections.empty()) return;
  std::vector<double> areas;
  for (const Detection& d : detections) areas.push_back(d.area());
  std::nth_element(areas.begin(), areas.begin() + static_cast<long>(areas.size() / 2), areas.end());
  singleArea_ = areas[areas.size() / 2];
}

void RobustTracker::preSplit(std::vector<Detection>& detections) {
  if (singleArea_ <= 0.0) return;
  const size_t count = detections.size();
  for (size_t d = 0; d < count; ++d) {
    if (detections[d].area() < options_.preSplitArea * singleArea_) continue;
    if (eroder_.splitByErosion(detections[d].pixels, options_.erosions, options_.minCoreArea, pieces_) <
        2) {
      continue;
    }
    // Cores that leave a piece much smaller than one animal cut an animal, not a contact.
    bool whole = true;
    for (const auto& piece : pieces_) {
      whole = whole && static_cast<double>(piece.size()) >= options_.minPartArea * singleArea_;
    }
    if (!whole) continue;
    pieceGreys(detections[d], pieceGreys_);
    // The first core replaces the detection; the others are appended.
    for (size_t p = 0; p < pieces_.size(); ++p) {
      Detection& piece = p == 0 ? detections[d] : detections.emplace_back();
      piece.pixels.swap(pieces_[p]);
      piece.summarise();
      piece.shades.clear();
      piece.grey = pieceGreys_[p];
      piece.cut = true;
    }
  }
}

void RobustTracker::pieceGreys(const Detection& whole, std::vector<double>& greys) {
  greys.clear();
  if (whole.shades.size() != whole.pixels.size() || whole.pixels.empty()) {
    greys.assign(pieces_.size(), -1.0);
    return;
  }
  shadeAt_.create(whole.box.height, whole.box.width);
  for (size_t i = 0; i < whole.pixels.size(); ++i) {
    shadeAt_(whole.pixels[i] - whole.box.tl()) = whole.shades[i];
  }
  for (const auto& piece : pieces_) {
    pieceShades_.clear();
    for (const cv::Point& p : piece) pieceShades_.push_back(shadeAt_(p - whole.box.tl()));
    greys.push_back(darkerHalfGrey(pieceShades_));
  }
}

void RobustTracker::associate(const std::vector<Detection>& detections) {
  // The inner lists keep their memory from frame to frame.
  if (tracksOf_.size() < detections.size()) tracksOf_.resize(detections.size());
  for (auto& tracks : tracksOf_) tracks.clear();
  detectionOf_.assign(states_.size(), -1);
  // Slots: each detection offers as many as the animals its area suggests at no extra cost, then
  // two more at a growing price.
  std::vector<Slot>& slots = slots_;
  slots.clear();
  for (size_t d = 0; d < detections.size(); ++d) {
    const int animals =
        singleArea_ > 0.0
            ? std::max(1, static_cast<int>(std::lround(detections[d].area() / singleArea_)))
            : 1;
    for (int k = 0; k < animals; ++k) slots.push_back({static_cast<int>(d), 0.0});
    slots.push_back({static_cast<int>(d), options_.extraSlotCost});
    slots.push_back({static_cast<int>(d), 2.0 * options_.extraSlotCost});
  }
  std::vector<int>& live = live_;
  live.clear();
  for (size_t t = 0; t < states_.size(); ++t) {
    if (!states_[t].lost) live.push_back(static_cast<int>(t));
  }
  cost_.rows = static_cast<int>(live.size());
  cost_.cols = static_cast<int>(slots.size());
  cost_.cost.assign(static_cast<size_t>(cost_.rows) * static_cast<size_t>(cost_.cols), kForbidden);
  std::vector<double>& base = base_;
  base.resize(detections.size());
  for (size_t r = 0; r < live.size(); ++r) {
    const State& s = states_[live[r]];
    const cv::Point2d predicted = s.position + s.velocity;
    for (size_t d = 0; d < detections.size(); ++d) {
      const double near = detections[d].nearestPixelDistance(predicted, options_.gate);
      base[d] = std::isfinite(near) ? near + 0.25 * cv::norm(detections[d].centroid - predicted)
                                    : kForbidden;
    }
    for (size_t j = 0; j < slots.size(); ++j) {
      const double b = base[slots[j].detection];
      if (b != kForbidden) cost_.at(static_cast<int>(r), static_cast<int>(j)) = b + slots[j].extra;
    }
  }
  const std::vector<int>& assigned = solver_.solve(cost_);
  for (size_t r = 0; r < live.size(); ++r) {
    if (assigned[r] < 0) continue;
    const int d = slots[assigned[r]].detection;
    detectionOf_[live[r]] = d;
    tracksOf_[d].push_back(live[r]);
  }
}

void RobustTracker::measure(size_t track, const std::vector<cv::Point>& pixels,
                            const Detection* alone, int frameNumber, const cv::Point2d* placed) {
  const bool clean = alone != nullptr;
  State& s = states_[track];
  if (pixels.empty()) {
    // Its share came out empty: it stays where it was predicted.
    s.position += s.velocity;
    s.velocity *= 0.5;
    appendPose(track, frameNumber, s.position, s.heading.heading(), PoseKind::kInterpolated);
    return;
  }
  // A body alone is measured without its legs and antennae, which pull its centre forward.
  const bool useCore = clean && eroder_.strip(pixels, options_.coreErosions, core_);
  const BodyMoments m = bodyMoments(useCore ? core_ : pixels);
  if (useCore && !alone->cut) learnSize(s, m);
  if (clean && !alone->cut) {
    const double area = alone->area();
    s.area = s.area > 0.0 ? s.area + kSizeWeight * (area - s.area) : area;
  }
  if (clean) {
    s.body = {m.centre, m.axis};
    s.bodyShare = m.centre;
    s.bodyFrame = frameNumber;
  }
  const int elapsed = std::max(1, frameNumber - s.lastSeen);
  if (s.overlapping) {
    s.velocity *= options_.overlapDamping;
  } else {
    s.velocity = 0.5 * (m.centre - s.position) / elapsed + 0.5 * s.velocity;
  }
  s.position = m.centre;
  const double heading = s.heading.update(m.axis, m.skew, clean, s.velocity);
  const cv::Point2d forward(std::cos(heading), std::sin(heading));
  const cv::Point2d left(-forward.y, forward.x);
  if (clean) {
    if (useCore && !alone->cut && s.sizeSamples > 0 && ++aloneCount_ % kOffsetEvery == 0) {
      learnOffset(s, m, *alone, forward, left);
    }
    if (options_.placeSilhouettes && useCore && !alone->cut && s.sizeSamples > 0 &&
        silhouette_.samples() < kSilhouetteMost && ++silhouetteCount_ % kSilhouetteEvery == 0) {
      silhouette_.learn(core_, m.centre, heading, s.size);
    }
    appendPose(track, frameNumber, s.position, heading, PoseKind::kMeasured,
               appearanceOf(m, *alone));
  } else {
    cv::Point2d shift = placed != nullptr ? *placed - s.position : cv::Point2d();
    // Written where its centre would be written alone (a silhouette's centre is already that).
    if (placed != nullptr && !placedAsSilhouettes_) {
      shift += fitOffset_.x * forward + fitOffset_.y * left;
    }
    appendPose(track, frameNumber, s.position, heading, PoseKind::kContact, {},
               cv::Point2f(static_cast<float>(shift.x), static_cast<float>(shift.y)));
  }
}

void RobustTracker::learnSize(State& s, const BodyMoments& m) {
  // A uniform ellipse's semi-axis is twice its standard deviation.
  const BodySize seen{2.0 * m.spreadAlong, 2.0 * m.spreadAcross};
  const auto blend = [](BodySize& size, const BodySize& sample, double weight) {
    size.along += weight * (sample.along - size.along);
    size.across += weight * (sample.across - size.across);
  };
  ++s.sizeSamples;
  blend(s.size, seen, std::max(kSizeWeight, 1.0 / s.sizeSamples));
  blend(typicalSize_, seen, kSizeWeight);
}

void RobustTracker::learnOffset(const State& s, const BodyMoments& m, const Detection& alone,
                                cv::Point2d forward, cv::Point2d left) {
  // The fitted ellipse of a body alone against the centre written for it: on the body's axis,
  // measured forward and to the left.
  lone_.assign(1, {m.centre, m.axis});
  loneSize_.assign(1, s.size);
  placer_.place(alone, lone_, loneSize_, placementSettings(-1.0));
  const cv::Point2d offset = m.centre - lone_[0].centre;
  fitOffset_ += kOffsetWeight * (cv::Point2d(offset.dot(forward), offset.dot(left)) - fitOffset_);
}

void RobustTracker::appendPose(size_t track, int frameNumber, cv::Point2d position,
                               double heading, PoseKind kind, const Appearance& look,
                               cv::Point2f placed) {
  State& s = states_[track];
  Track& history = *active_[track];
  const PoseMatrix& last = history.latestPose();
  const double lastHeading = std::atan2(last.s, last.c);
  const int gap = frameNumber - s.lastSeen;
  for (int g = 1; g < gap; ++g) {
    const double f = static_cast<double>(g) / gap;
    const double h = lastHeading + f * wrapAngle(heading - lastHeading);
    history.appendPose({std::cos(h), std::sin(h), last.tx + f * (position.x - last.tx),
                        last.ty + f * (position.y - last.ty)},
                       PoseKind::kInterpolated);
  }
  if (gap >= 1) {
    history.appendPose({std::cos(heading), std::sin(heading), position.x, position.y}, kind, look,
                       placed);
  }
  s.lastSeen = frameNumber;
  s.misses = 0;
  s.lost = false;
}

int RobustTracker::animalsHeld(const Detection& detection, const std::vector<int>& tracks) const {
  const int count = static_cast<int>(tracks.size());
  if (count < 2) return count;
  // Each track's area alone (one single-animal area for a track never seen alone).
  double largest = singleArea_, sum = 0.0;
  for (int t : tracks) {
    const double own = states_[t].area > 0.0 ? states_[t].area : singleArea_;
    largest = std::max(largest, own);
    sum += own;
  }
  // Surplus tracks are those beyond the animals the area holds (at least one per duplicateArea
  // areas of an animal: the recording's usual one, or the largest of its tracks' own, so that a
  // big animal does not count as two), while the tracks' own animals would cover more than the
  // detection does, even overlapping as animals in a pile do.
  const int animals = std::max(
      1, static_cast<int>(std::ceil(detection.area() / (options_.duplicateArea * largest))));
  const bool surplus = count > animals && detection.area() < options_.duplicateCover * sum;
  return surplus ? animals : count;
}

void RobustTracker::dropDuplicates(const std::vector<Detection>& detections) {
  for (size_t d = 0; d < detections.size(); ++d) {
    std::vector<int>& tracks = tracksOf_[d];
    const int animals = animalsHeld(detections[d], tracks);
    const bool surplus = animals < static_cast<int>(tracks.size());
    for (int t : tracks) {
      State& s = states_[t];
      s.shared = surplus ? s.shared + 1 : 0;
    }
    if (!surplus) continue;
    // The oldest tracks keep the animals; the others, once long enough together, are lost.
    std::sort(tracks.begin(), tracks.end(),
              [&](int a, int b) { return active_[a]->id() < active_[b]->id(); });
    for (size_t i = static_cast<size_t>(animals); i < tracks.size(); ++i) {
      State& s = states_[tracks[i]];
      if (s.shared >= options_.duplicateFrames) {
        s.lost = true;
        s.shared = 0;
      }
    }
  }
  for (size_t t = 0; t < states_.size(); ++t) {
    if (detectionOf_[t] < 0) states_[t].shared = 0;
  }
}

void RobustTracker::refindOrStart(const std::vector<Detection>& detections, int frameNumber) {
  std::vector<int> unclaimed;
  for (size_t d = 0; d < detections.size(); ++d) {
    if (tracksOf_[d].empty()) unclaimed.push_back(static_cast<int>(d));
  }
  if (unclaimed.empty()) return;
  // Tracks missing, lost ones set aside included, may take an unclaimed detection near where
  // they were last seen. Candidates >= 0 are active tracks, < 0 set-aside ones (-1 - index).
  std::vector<int> missing;
  for (size_t t = 0; t < states_.size(); ++t) {
    if (detectionOf_[t] < 0 && states_[t].lastSeen < frameNumber)
      missing.push_back(static_cast<int>(t));
  }
  for (size_t i = 0; i < lost_.size(); ++i) missing.push_back(-1 - static_cast<int>(i));
  const auto stateOf = [&](int candidate) -> const State& {
    return candidate >= 0 ? states_[candidate] : lost_[static_cast<size_t>(-1 - candidate)].state;
  };
  CostMatrix cost(static_cast<int>(missing.size()), static_cast<int>(unclaimed.size()));
  for (size_t r = 0; r < missing.size(); ++r) {
    const State& s = stateOf(missing[r]);
    const double radius =
        options_.refindRadius + options_.refindGrowth * (frameNumber - s.lastSeen);
    for (size_t c = 0; c < unclaimed.size(); ++c) {
      const double d = cv::norm(detections[unclaimed[c]].centroid - s.position);
      if (d <= radius) cost.at(static_cast<int>(r), static_cast<int>(c)) = d;
    }
  }
  const std::vector<int> found = solveAssignment(cost);
  std::vector<char> taken(unclaimed.size(), 0);
  std::vector<char> refound(lost_.size(), 0);
  for (size_t r = 0; r < missing.size(); ++r) {
    if (found[r] < 0) continue;
    const int d = unclaimed[found[r]];
    taken[found[r]] = 1;
    int t = missing[r];
    if (t < 0) {
      const size_t i = static_cast<size_t>(-1 - t);
      refound[i] = 1;
      t = bringBack(i);
    }
    detectionOf_[t] = d;
    tracksOf_[d].push_back(t);
    states_[t].overlapping = false;
    measure(static_cast<size_t>(t), detections[d].pixels, &detections[d], frameNumber);
  }
  size_t kept = 0;
  for (size_t i = 0; i < lost_.size(); ++i) {
    if (refound[i]) continue;
    if (kept != i) lost_[kept] = lost_[i];
    ++kept;
  }
  lost_.erase(lost_.begin() + static_cast<long>(kept), lost_.end());
  for (size_t c = 0; c < unclaimed.size(); ++c) {
    if (taken[c]) continue;
    const Detection& detection = detections[unclaimed[c]];
    if (detection.area() < options_.birthArea * singleArea_) continue;
    const int animals =
        singleArea_ > 0.0
            ? std::max(1, static_cast<int>(std::lround(detection.area() / singleArea_)))
            : 1;
    if (animals == 1) {
      start(detection.pixels, frameNumber, &detection);
    } else {
      splitAlongAxis(detection.pixels, animals, pieces_);
      for (const auto& part : pieces_) start(part, frameNumber, nullptr);
    }
  }
}

int RobustTracker::bringBack(size_t i) {
  // Back from the finished list into the active one.
  const auto held = std::find_if(finished_.begin(), finished_.end(),
                                 [&](const auto& track) { return track.get() == lost_[i].track; });
  active_.push_back(std::move(*held));
  finished_.erase(held);
  states_.push_back(lost_[i].state);
  detectionOf_.push_back(-1);
  return static_cast<int>(active_.size()) - 1;
}

bool RobustTracker::crowdedLongEnough(const Detection& detection, const std::vector<int>& tracks) {
  // Each track's animal counts its own area alone (one single-animal area for a track never
  // seen alone), so that a big animal is not taken for two.
  double held = 0.0;
  for (int t : tracks) held += states_[t].area > 0.0 ? states_[t].area : singleArea_;
  const bool crowded = detection.area() >= held + options_.crowdArea * singleArea_;
  int together = std::numeric_limits<int>::max();
  for (int t : tracks) {
    State& s = states_[t];
    s.crowded = crowded ? s.crowded + 1 : 0;
    together = std::min(together, s.crowded);
  }
  if (together < options_.crowdFrames) return false;
  for (int t : tracks) states_[t].crowded = 0;
  return true;
}

const std::vector<cv::Point>* RobustTracker::unfollowedShare(const Detection& detection,
                                                              const std::vector<int>& tracks,
                                                              int frameNumber) {
  // The animal no track follows starts from the body pixel farthest from every track's body
  // (legs and antennae stripped, so that it is not the tip of a leg), then takes its share of
  // the detection with the others.
  const std::vector<cv::Point>& body =
      eroder_.strip(detection.pixels, options_.coreErosions, core_) ? core_ : detection.pixels;
  bodies_.clear();
  for (int t : tracks) {
    const State& s = states_[t];
    bodies_.push_back(s.bodyFrame == frameNumber
                          ? s.body
                          : BodyPlacement{s.position, s.heading.heading()});
  }
  cv::Point2d seed = body.front();
  double farthest = -1.0;
  for (const cv::Point& p : body) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const BodyPlacement& b : bodies_) {
      const cv::Point2d d = cv::Point2d(p) - b.centre;
      nearest = std::min(nearest, d.dot(d));
    }
    if (nearest > farthest) {
      farthest = nearest;
      seed = p;
    }
  }
  bodies_.push_back({seed, bodyMoments(body).axis});
  splitter_.split(detection.pixels, bodyAlong_, bodyAcross_, options_.splitRounds, bodies_,
                  pieces_);
  const std::vector<cv::Point>& share = pieces_.back();
  if (static_cast<double>(share.size()) < options_.minPartArea * singleArea_) return nullptr;
  return &share;
}

int RobustTracker::nearestLost(cv::Point2d at, int frameNumber) const {
  int nearest = -1;
  double best = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < lost_.size(); ++i) {
    const State& s = lost_[i].state;
    const double reach =
        options_.refindRadius + options_.refindGrowth * (frameNumber - s.lastSeen);
    const double distance = cv::norm(at - s.position);
    if (distance <= reach && distance < best) {
      best = distance;
      nearest = static_cast<int>(i);
    }
  }
  return nearest;
}

void RobustTracker::followCrowds(const std::vector<Detection>& detections, int frameNumber) {
  for (size_t t = 0; t < states_.size(); ++t) {
    if (detectionOf_[t] < 0) states_[t].crowded = 0;
  }
  if (options_.crowdFrames == 0 || singleArea_ <= 0.0) return;
  for (size_t d = 0; d < detections.size(); ++d) {
    const std::vector<int>& tracks = tracksOf_[d];
    if (tracks.empty() || !crowdedLongEnough(detections[d], tracks)) continue;
    const std::vector<cv::Point>* share = unfollowedShare(detections[d], tracks, frameNumber);
    if (share == nullptr) continue;
    // A track lost near the share is the likelier animal than a new one.
    const int lost = nearestLost(bodies_.back().centre, frameNumber);
    if (lost < 0) {
      start(*share, frameNumber, nullptr);
      continue;
    }
    const int t = bringBack(static_cast<size_t>(lost));
    lost_.erase(lost_.begin() + lost);
    detectionOf_[t] = static_cast<int>(d);
    states_[t].overlapping = true;
    measure(static_cast<size_t>(t), *share, nullptr, frameNumber);
  }
}

void RobustTracker::start(const std::vector<cv::Point>& pixels, int frameNumber,
                          const Detection* alone) {
  if (pixels.empty()) return;
  const BodyMoments m = bodyMoments(pixels);
  State s{m.centre,
          {0.0, 0.0},
          HeadingKeeper(options_.motionSpeed, options_.voteWeight, options_.skewMin),
          frameNumber};
  s.heading.start(m.axis, m.skew);
  auto track = std::make_unique<Track>(frameNumber, static_cast<int>(std::lround(m.centre.x)),
                                       static_cast<int>(std::lround(m.centre.y)), nextId_++);
  const double h = s.heading.heading();
  if (alone != nullptr) {
    track->appendPose({std::cos(h), std::sin(h), m.centre.x, m.centre.y}, PoseKind::kMeasured,
                      appearanceOf(m, *alone));
  } else {
    track->appendPose({std::cos(h), std::sin(h), m.centre.x, m.centre.y}, PoseKind::kContact);
  }
  active_.push_back(std::move(track));
  states_.push_back(s);
  detectionOf_.push_back(-2);  // measured this frame, by its birth
}

void RobustTracker::retire(int frameNumber) {
  // Lost tracks leave the active list (nothing draws them any more) and wait among the finished
  // ones to be found again, for a while.
  size_t kept = 0;
  for (size_t t = 0; t < active_.size(); ++t) {
    if (states_[t].lost) {
      active_[t]->close();
      lost_.push_back({active_[t].get(), states_[t]});
      finished_.push_back(std::move(active_[t]));
      continue;
    }
    if (kept != t) {
      active_[kept] = std::move(active_[t]);
      states_[kept] = states_[t];
    }
    ++kept;
  }
  active_.resize(kept);
  states_.erase(states_.begin() + static_cast<long>(kept), states_.end());
  std::erase_if(lost_, [&](const SetAside& held) {
    return frameNumber - held.state.lastSeen > options_.keepLostFrames;
  });
}

}  // namespace trailscope
