#include "tracking/identity/identity_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

#include "common/assignment.h"
#include "tracking/identity/settle_headings.h"

namespace trailscope {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kFeatures = 5;  // length, width, area, grey, pace
constexpr int kLooks = 4;     // of them, those a pose's Appearance holds
constexpr int kGrey = 3;
constexpr int kPace = 4;
constexpr double kStepPrecision = 0.1;  // pixels
// A feature's drift between fragments is measured on at least this many links kept apart, each
// side with at least kDriftSamples samples; it is at least kLeastDrift and at most kLargestDrift
// (shares of the feature's variance): no animal is taken to walk exactly alike all day.
constexpr size_t kDriftPairs = 20;
constexpr double kDriftSamples = 5.0;
constexpr double kLeastDrift = 0.01;
constexpr double kLargestDrift = 16.0;
// Frames over which a fragment's velocity at either end is measured.
constexpr int kVelocityFrames = 5;
// A contact of at most this many fragments has its pairing worked out again as soon as one of
// its chains grows (it is cheap, and the order of decisions depends on it); a larger one when
// it comes first.
constexpr size_t kEagerFragments = 8;
// Steps (entering animals times meetings) beyond which a contact's animals are not followed from
// meeting to meeting.
constexpr size_t kLongestReachWalk = 20'000'000;

std::array<double, kLooks> looks(const Appearance& a) {
  return {a.length, a.width, a.area, a.grey};
}

// Sums of appearance samples, per feature (a body cut out of a group has its grey alone);
// pooled by adding.
struct LookStats {
  std::array<double, kFeatures> n{};
  std::array<double, kFeatures> sum{};
  std::array<double, kFeatures> squares{};

  void add(const Appearance& a) {
    const auto f = looks(a);
    for (int i = 0; i < kLooks; ++i) {
      const bool known = i == kGrey ? a.hasGrey() : a.hasShape();
      if (known) add(i, f[i]);
    }
  }
  void add(int feature, double value) {
    n[feature] += 1.0;
    sum[feature] += value;
    squares[feature] += value * value;
  }
  void add(const LookStats& o) {
    for (int i = 0; i < kFeatures; ++i) {
      n[i] += o.n[i];
      sum[i] += o.sum[i];
      squares[i] += o.squares[i];
    }
  }
  double mean(int i) const { return sum[i] / n[i]; }
};

// A run of one track's poses in which its animal is alone.
struct Fragment {
  int track = 0;
  int gapBefore = -1, gapAfter = -1;
  int kBegin = 0, kEnd = 0;  // pose indices, inclusive
  int firstFrame = 0, lastFrame = 0;
  cv::Point2d entry, exit;
  // Velocities (pixels per frame) over the few frames at each end, moving forward in time.
  cv::Point2d entryVelocity, exitVelocity;
  // The heading (head end forward) as a unit vector, over the same few frames at each end.
  cv::Point2d entryHeading, exitHeading;
  LookStats look;
};

// A run of one track's poses in contact (or not seen), between its fragments. A track that
// starts or ends while its animal is alone has a gap without poses there (kEnd < kBegin), so
// that a track lost and found again can be joined across the break.
struct Gap {
  int track = 0;
  int kBegin = 0, kEnd = 0;
  int fragmentBefore = -1, fragmentAfter = -1;
  // The frames of its poses; for a gap without poses, the frame next to the track's end.
  int firstFrame = 0, lastFrame = 0;
  // How close the tracker's positions of another track came to it (infinite when none came
  // within the contact distance).
  double closest = kInfinity;
  // The longest step of its track from frame to frame through it, from the fragment before's
  // last pose to the fragment after's first (infinite where a pose was not seen).
  double longestStep = 0.0;
  bool hasPoses() const { return kEnd >= kBegin; }
};

struct Event {
  std::vector<int> gaps;
  int firstFrame = std::numeric_limits<int>::max();
  int lastFrame = std::numeric_limits<int>::min();
  std::vector<int> in, out;  // fragments entering and leaving
  bool decided = false;
  double margin = kInfinity;
  bool changed = false;
};

int findRoot(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

cv::Point2d positionOf(const PoseMatrix& p) { return {p.tx, p.ty}; }

// How far a track moved from pose k - 1 to pose k (one frame).
double stepTo(const Track& track, int k) {
  return cv::norm(positionOf(track.pose(k)) - positionOf(track.pose(k - 1)));
}

// The mean heading of poses first..last of a track as a unit vector (zero where they cancel).
cv::Point2d meanHeading(const Track& track, int first, int last) {
  cv::Point2d sum(0.0, 0.0);
  for (int k = first; k <= last; ++k) sum += cv::Point2d(track.pose(k).c, track.pose(k).s);
  const double length = std::sqrt(sum.dot(sum));
  return length > 1e-9 ? sum / length : cv::Point2d(0.0, 0.0);
}

// Pose k as written: the tracker follows a touching animal's share of the pixels, the written
// position is where its body lies. The pass itself decides on the tracker's own positions.
PoseMatrix writtenPose(const Track& track, int k) {
  PoseMatrix p = track.pose(k);
  const cv::Point2f placed = track.placed(k);
  p.tx += placed.x;
  p.ty += placed.y;
  return p;
}

// The pass's working state over all tracks of a run.
class Pass {
 public:
  Pass(std::vector<const Track*> tracks, const IdentityOptions& options)
      : tracks_(std::move(tracks)), options_(options) {}

  IdentityResult run();

 private:
  void markAlone();
  // Poses measured alone on a body the size of several animals are not alone (mergedArea).
  void markMerged();
  // The longest step, in pixels from one frame to the next, of an animal standing rather than
  // walking (standingStep_): `standingShare` of the median step of animals alone; infinite
  // where pace is not used.
  void findStandingStep();
  void cutFragments();
  void joinGapsIntoEvents();
  // Each gap's closest approach of another track and its track's longest step (Gap::closest,
  // Gap::longestStep).
  void measureClosest();
  // Whether the tracker followed its animal through the gap apart from the others, or without
  // a jump.
  bool keptApart(int gap) const;
  // Joins into one event each track's start or end with the gaps of other tracks near it in
  // place and time: where the tracker lost an animal and started a new track on it.
  void joinBreaks(std::vector<int>& parent) const;
  void estimateSpread();
  // How far one animal's mean of a feature moves from one fragment to the next, as a share of the
  // feature's variance, measured on the tracker's links it kept apart (driftShare where the
  // recording holds too few).
  double measuredDrift(int feature) const;
  bool linkable(int in, int out) const;
  // Per entering fragment, the tracks its animal can have been handed to (reachable_).
  void findReachable();
  // Whether every track of a contact was seen all through it, none lost or started there.
  bool allSeen(const Event& event) const;
  double linkCost(int in, int out, const LookStats& x, const LookStats& y) const;
  // How unlike two appearances are, in nats.
  double lookCost(const LookStats& x, const LookStats& y) const;
  // The appearance an entering (or leaving) fragment is compared by: its chain's, or while
  // refining, only its own side's (what the chain holds before it, or after it, the nearest
  // first: a wrong link far away then muddles it less).
  LookStats lookIn(int fragment) const;
  LookStats lookOut(int fragment) const;
  // A fragment's appearance pooled with the fragments linked to it in one direction (`links`:
  // previous_ or next_), the nearest first, until each feature has refineSamples samples.
  LookStats lookAlong(int fragment, const std::vector<int>& links) const;
  // Every contact decided again, in turn, with the appearance on either side of it.
  void refineEvents();
  // The chains (chainParent_) from the links, after refining changed them.
  void rebuildChains();
  // The best pairing of an event's fragments by the current chains: the pairs (in, out) and
  // the margin to the next best pairing.
  std::vector<std::pair<int, int>> bestPairing(const Event& e, double& margin) const;
  void decideEvents();
  // Whether a contact's pairing differs from the tracker's own.
  bool pairedOtherwise(const Event& e, const std::vector<std::pair<int, int>>& pairs) const;
  // The gaps that hand animals round among their tracks together, in order: the chain between
  // two neighbours takes the first one's early poses and the second one's late poses.
  std::vector<int> handOverGroup(int gap) const;
  // Per gap of a group, the last frame whose poses go to the chain before it (the rest go to
  // the chain after it).
  std::vector<int> handOverFrames(const std::vector<int>& group) const;
  // A pose of a tracker's track: (frame, track, pose index).
  using PoseRef = std::array<int, 3>;
  // Every pose by the chain it goes to, each chain's in frame order, one per frame.
  // `strays`: the chains of poses seen where their chain held another track's.
  std::map<int, std::vector<PoseRef>> posesByChain(IdentityResult& result,
                                                   std::set<int>& strays) const;
  // Sorts each chain's poses and keeps one per frame; the other poses seen there go to new
  // chains (numbered from nextChain on), one per track and chain, listed in `strays`.
  void keepOnePerFrame(std::map<int, std::vector<PoseRef>>& posesOf, int nextChain,
                       std::set<int>& strays) const;
  // Joins chains that end before the recording does to chains that start later, where the
  // animal was not seen in between (it rode along with another, or stood in a pile the tracker
  // took for one animal): near enough for the time between, alike, and never more chains at
  // once than the most the recording ever held. `strays` are joined by place alone, across at
  // most breakFrames.
  // Returns how many joins it made.
  int joinLooseEnds(std::map<int, std::vector<PoseRef>>& posesOf, const std::set<int>& strays);
  // Gives each stray to a chain that holds no pose in its frames but holds one on either side
  // of them near its ends (where two chains' tracks took each other's places, one chain holds
  // two animals for a while and another none), the nearest first; the strays given leave
  // `strays`.
  void fillHoles(std::map<int, std::vector<PoseRef>>& posesOf, std::set<int>& strays) const;
  // A chain's poses as a track, frames it lacks interpolated.
  std::unique_ptr<Track> makeTrack(const std::vector<PoseRef>& poses, int id) const;
  // The decided contacts with a choice, with the ids their chains ended with.
  void listContacts(const std::map<int, int>& idOfChain, IdentityResult& result) const;
  IdentityResult buildTracks();

  int chainOf(int fragment) const { return findRoot(chainParent_, fragment); }
  cv::Point2d placeOf(const PoseRef& p) const { return positionOf(tracks_[p[1]]->pose(p[2])); }

  std::vector<const Track*> tracks_;
  IdentityOptions options_;
  int firstFrame_ = 0, lastFrame_ = 0;
  // Per frame (from firstFrame_), the (track, pose) pairs there.
  std::vector<std::vector<std::pair<int, int>>> byFrame_;
  std::vector<std::vector<char>> alone_;  // per track and pose
  // Poses of two tracks in one frame closer than the contact distance: (track, pose) twice.
  std::vector<std::array<int, 4>> closePairs_;
  std::vector<Fragment> fragments_;
  std::vector<Gap> gaps_;
  std::vector<std::vector<int>> gapOfPose_;  // per track and pose, -1 in a fragment
  std::vector<std::vector<int>> fragmentOfPose_;
  std::vector<Event> events_;
  std::vector<int> eventOfGap_;
  // Per entering fragment: track -> the first frame its animal can be on it; empty where any
  // track can be.
  std::vector<std::map<int, int>> reachable_;
  mutable std::vector<int> chainParent_;
  std::vector<LookStats> chainLook_;  // at chain roots
  std::vector<int> next_, previous_;
  int dropped_ = 0, filled_ = 0,
      holes_ = 0;  // per fragment, the one it was paired with across a contact
  std::array<double, kFeatures> variance_{};
  // Per feature, the share of its variance by which one animal's mean differs between fragments.
  std::array<double, kFeatures> drift_{};
  double standingStep_ = kInfinity;
  bool refining_ = false;  // looks compared by side (lookIn, lookOut)
};

void Pass::markAlone() {
  firstFrame_ = std::numeric_limits<int>::max();
  lastFrame_ = std::numeric_limits<int>::min();
  for (const Track* t : tracks_) {
    firstFrame_ = std::min(firstFrame_, t->firstFrame());
    lastFrame_ = std::max(lastFrame_, t->lastFrame());
  }
  byFrame_.assign(static_cast<size_t>(lastFrame_ - firstFrame_ + 1), {});
  alone_.resize(tracks_.size());
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const Track& track = *tracks_[t];
    alone_[t].assign(static_cast<size_t>(track.poseCount()), 0);
    for (int k = 0; k < track.poseCount(); ++k) {
      byFrame_[static_cast<size_t>(track.poseFrame(k) - firstFrame_)].emplace_back(t, k);
      alone_[t][k] = track.poseKind(k) == PoseKind::kMeasured ? 1 : 0;
    }
  }
  markMerged();
  const double limit = options_.contactDistance * options_.contactDistance;
  for (const auto& here : byFrame_) {
    for (size_t i = 0; i < here.size(); ++i) {
      const auto [ti, ki] = here[i];
      const cv::Point2d a = positionOf(tracks_[ti]->pose(ki));
      for (size_t j = i + 1; j < here.size(); ++j) {
        const auto [tj, kj] = here[j];
        const cv::Point2d d = a - positionOf(tracks_[tj]->pose(kj));
        const double squared = d.dot(d);
        if (squared < limit) {
          alone_[ti][ki] = 0;
          alone_[tj][kj] = 0;
          closePairs_.push_back({ti, ki, tj, kj});
        }
      }
    }
  }
}

void Pass::markMerged() {
  std::vector<double> areas;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    for (int k = 0; k < tracks_[t]->poseCount(); ++k) {
      const Appearance a = tracks_[t]->appearance(k);
      if (alone_[t][k] && a.hasShape()) areas.push_back(a.area);
    }
  }
  if (areas.empty()) return;
  const auto middle = areas.begin() + static_cast<long>(areas.size() / 2);
  std::nth_element(areas.begin(), middle, areas.end());
  const double limit = options_.mergedArea * *middle;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    for (int k = 0; k < tracks_[t]->poseCount(); ++k) {
      const Appearance a = tracks_[t]->appearance(k);
      if (a.hasShape() && a.area > limit) alone_[t][k] = 0;
    }
  }
}

void Pass::findStandingStep() {
  standingStep_ = kInfinity;
  if (!options_.pace) return;
  std::vector<double> steps;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    for (int k = 1; k < tracks_[t]->poseCount(); ++k) {
      if (!alone_[t][k] || !alone_[t][k - 1]) continue;
      steps.push_back(stepTo(*tracks_[t], k));
    }
  }
  if (steps.empty()) return;
  const auto middle = steps.begin() + static_cast<long>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  standingStep_ = options_.standingShare * *middle;
}

void Pass::cutFragments() {
  gapOfPose_.resize(tracks_.size());
  fragmentOfPose_.resize(tracks_.size());
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const Track& track = *tracks_[t];
    const int count = track.poseCount();
    gapOfPose_[t].assign(static_cast<size_t>(count), -1);
    fragmentOfPose_[t].assign(static_cast<size_t>(count), -1);
    int lastFragment = -1;
    if (count > 0 && alone_[t][0] && track.firstFrame() > firstFrame_) {
      Gap start;
      start.track = static_cast<int>(t);
      start.kBegin = 0;
      start.kEnd = -1;
      start.firstFrame = start.lastFrame = track.firstFrame() - 1;
      gaps_.push_back(start);
    }
    for (int k = 0; k < count;) {
      int end = k;
      while (end + 1 < count && alone_[t][end + 1] == alone_[t][k]) ++end;
      if (alone_[t][k]) {
        Fragment f;
        f.track = static_cast<int>(t);
        f.kBegin = k;
        f.kEnd = end;
        f.firstFrame = track.poseFrame(k);
        f.lastFrame = track.poseFrame(end);
        f.entry = positionOf(track.pose(k));
        f.exit = positionOf(track.pose(end));
        const int span = kVelocityFrames;
        const int after = std::min(count - 1, k + span);
        const int before = std::max(0, end - span);
        if (after > k) f.entryVelocity = (positionOf(track.pose(after)) - f.entry) / (after - k);
        if (end > before)
          f.exitVelocity = (f.exit - positionOf(track.pose(before))) / (end - before);
        f.entryHeading = meanHeading(track, k, after);
        f.exitHeading = meanHeading(track, before, end);
        for (int j = k; j <= end; ++j) {
          const Appearance a = track.appearance(j);
          f.look.add(a);
          if (j > k && stepTo(track, j) > standingStep_) f.look.add(kPace, stepTo(track, j));
          fragmentOfPose_[t][j] = static_cast<int>(fragments_.size());
        }
        lastFragment = static_cast<int>(fragments_.size());
        if (!gaps_.empty() && gaps_.back().track == static_cast<int>(t) &&
            gaps_.back().kEnd == k - 1) {
          gaps_.back().fragmentAfter = lastFragment;
          f.gapBefore = static_cast<int>(gaps_.size()) - 1;
        }
        fragments_.push_back(f);
      } else {
        Gap g;
        g.track = static_cast<int>(t);
        g.kBegin = k;
        g.kEnd = end;
        g.fragmentBefore = lastFragment;
        g.firstFrame = track.poseFrame(k);
        g.lastFrame = track.poseFrame(end);
        if (lastFragment >= 0 && fragments_[lastFragment].kEnd == k - 1) {
          fragments_[lastFragment].gapAfter = static_cast<int>(gaps_.size());
        }
        for (int j = k; j <= end; ++j) gapOfPose_[t][j] = static_cast<int>(gaps_.size());
        gaps_.push_back(g);
      }
      k = end + 1;
    }
    if (count > 0 && alone_[t][count - 1] && track.lastFrame() < lastFrame_) {
      Gap finish;
      finish.track = static_cast<int>(t);
      finish.kBegin = count;
      finish.kEnd = count - 1;
      finish.fragmentBefore = lastFragment;
      finish.firstFrame = finish.lastFrame = track.lastFrame() + 1;
      fragments_[lastFragment].gapAfter = static_cast<int>(gaps_.size());
      gaps_.push_back(finish);
    }
  }
}

void Pass::joinBreaks(std::vector<int>& parent) const {
  const auto near = [&](cv::Point2d a, const PoseMatrix& b, int frames) {
    const double limit = options_.contactDistance + options_.breakSpeed * std::abs(frames);
    const cv::Point2d d = a - positionOf(b);
    return d.dot(d) < limit * limit;
  };
  for (size_t g = 0; g < gaps_.size(); ++g) {
    const Gap& gap = gaps_[g];
    const Track& track = *tracks_[gap.track];
    const bool start = gap.fragmentBefore < 0 && track.firstFrame() > firstFrame_;
    const bool end = gap.fragmentAfter < 0 && track.lastFrame() < lastFrame_;
    if (!start && !end) continue;
    // A start looks back over the frames before it, an end forward over those after it.
    const int frame = start ? track.firstFrame() : track.lastFrame();
    const cv::Point2d here = positionOf(track.pose(start ? 0 : track.poseCount() - 1));
    const int from = start ? std::max(firstFrame_, frame - options_.breakFrames) : frame;
    const int to = start ? frame : std::min(lastFrame_, frame + options_.breakFrames);
    for (int f = from; f <= to; ++f) {
      for (const auto& [t2, k2] : byFrame_[static_cast<size_t>(f - firstFrame_)]) {
        if (t2 == gap.track || !near(here, tracks_[t2]->pose(k2), f - frame)) continue;
        int other = gapOfPose_[t2][k2];
        if (other < 0) {
          // Alone there: only the other track's own end (or start) can be the break.
          const Fragment& fr = fragments_[fragmentOfPose_[t2][k2]];
          other = start && k2 == fr.kEnd ? fr.gapAfter : !start && k2 == fr.kBegin ? fr.gapBefore
                                                                                   : -1;
        }
        if (other >= 0) parent[findRoot(parent, static_cast<int>(g))] = findRoot(parent, other);
      }
    }
  }
}

void Pass::joinGapsIntoEvents() {
  std::vector<int> parent(gaps_.size());
  std::iota(parent.begin(), parent.end(), 0);
  // Two poses in contact are both in gaps: their gaps belong to one event.
  for (const auto& [t1, k1, t2, k2] : closePairs_) {
    parent[findRoot(parent, gapOfPose_[t1][k1])] = findRoot(parent, gapOfPose_[t2][k2]);
  }
  joinBreaks(parent);
  std::map<int, int> eventOfRoot;
  eventOfGap_.assign(gaps_.size(), -1);
  for (size_t g = 0; g < gaps_.size(); ++g) {
    const int root = findRoot(parent, static_cast<int>(g));
    auto [it, added] = eventOfRoot.emplace(root, static_cast<int>(events_.size()));
    if (added) events_.emplace_back();
    Event& e = events_[static_cast<size_t>(it->second)];
    eventOfGap_[g] = it->second;
    const Gap& gap = gaps_[g];
    e.gaps.push_back(static_cast<int>(g));
    e.firstFrame = std::min(e.firstFrame, gap.firstFrame);
    e.lastFrame = std::max(e.lastFrame, gap.lastFrame);
    if (gap.fragmentBefore >= 0) e.in.push_back(gap.fragmentBefore);
    if (gap.fragmentAfter >= 0) e.out.push_back(gap.fragmentAfter);
  }
}

void Pass::measureClosest() {
  for (Gap& g : gaps_) {
    if (!g.hasPoses()) continue;
    const Track& t = *tracks_[g.track];
    const int from = std::max(0, g.kBegin - 1), to = std::min(t.poseCount() - 1, g.kEnd + 1);
    for (int k = from; k < to; ++k) {
      if (t.poseKind(k) == PoseKind::kInterpolated ||
          t.poseKind(k + 1) == PoseKind::kInterpolated) {
        g.longestStep = kInfinity;
        break;
      }
      g.longestStep =
          std::max(g.longestStep, cv::norm(positionOf(t.pose(k + 1)) - positionOf(t.pose(k))));
    }
  }
  for (const auto& [ti, ki, tj, kj] : closePairs_) {
    const cv::Point2d d = positionOf(tracks_[ti]->pose(ki)) - positionOf(tracks_[tj]->pose(kj));
    const double distance = std::sqrt(d.dot(d));
    for (const int g : {gapOfPose_[ti][ki], gapOfPose_[tj][kj]}) {
      if (g >= 0) gaps_[g].closest = std::min(gaps_[g].closest, distance);
    }
  }
}

bool Pass::keptApart(int gap) const {
  if (gap < 0 || !gaps_[gap].hasPoses()) return false;
  return gaps_[gap].closest >= options_.apartDistance ||
         gaps_[gap].longestStep <= options_.smoothStep;
}

void Pass::estimateSpread() {
  // The pooled within-fragment variance of each feature: how much one animal's measurements
  // vary from frame to frame.
  std::array<double, kFeatures> squares{}, degrees{};
  for (const Fragment& f : fragments_) {
    for (int i = 0; i < kFeatures; ++i) {
      if (f.look.n[i] < 2.0) continue;
      const double m = f.look.mean(i);
      squares[i] += std::max(0.0, f.look.squares[i] - f.look.n[i] * m * m);
      degrees[i] += f.look.n[i] - 1.0;
    }
  }
  for (int i = 0; i < kFeatures; ++i) {
    variance_[i] = degrees[i] > 0.0 ? squares[i] / degrees[i] : 0.0;
    // A floor for features that never vary on a recording (a constant would divide by zero).
    variance_[i] = std::max(variance_[i], 1e-6);
  }
  // A position is known to about a tenth of a pixel, and so is the length of a step: an animal
  // that walks as steadily as a machine still does not tell its pace more finely than that.
  variance_[kPace] = std::max(variance_[kPace], kStepPrecision * kStepPrecision);
  // Size and grey change with posture and light by a share set once; how steady an animal's pace
  // is differs from colony to colony, and the recording itself tells.
  drift_.fill(options_.driftShare);
  drift_[kPace] = measuredDrift(kPace);
}

double Pass::measuredDrift(int feature) const {
  // Pairs of fragments the tracker joined through a contact where it kept its track apart from
  // every other: nearly always one animal. Their means differ by the sampling spread of each
  // plus the drift; the drift is the one for which half the pairs differ by less than the
  // median of such a spread, which the few wrong links among them cannot move far.
  struct Pair {
    double squared;   // the means' difference squared, in units of the feature's variance
    double sampling;  // 1 / n + 1 / n of the two fragments
  };
  std::vector<Pair> pairs;
  for (size_t g = 0; g < gaps_.size(); ++g) {
    const Gap& gap = gaps_[g];
    if (gap.fragmentBefore < 0 || gap.fragmentAfter < 0 || !keptApart(static_cast<int>(g))) {
      continue;
    }
    const LookStats& a = fragments_[gap.fragmentBefore].look;
    const LookStats& b = fragments_[gap.fragmentAfter].look;
    if (a.n[feature] < kDriftSamples || b.n[feature] < kDriftSamples) continue;
    const double d = a.mean(feature) - b.mean(feature);
    pairs.push_back({d * d / variance_[feature], 1.0 / a.n[feature] + 1.0 / b.n[feature]});
  }
  if (pairs.size() < kDriftPairs) return options_.driftShare;
  constexpr double kMedianOfSquare = 0.4549;  // of a standard normal variable squared
  std::vector<double> ratios(pairs.size());
  const auto excess = [&](double drift) {
    for (size_t p = 0; p < pairs.size(); ++p) {
      ratios[p] = pairs[p].squared / (pairs[p].sampling + 2.0 * drift);
    }
    const auto middle = ratios.begin() + static_cast<long>(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    return *middle - kMedianOfSquare;
  };
  // The excess falls as the drift grows: halve the interval until it is found.
  double low = 0.0, high = kLargestDrift;
  if (excess(low) <= 0.0) return kLeastDrift;
  if (excess(high) > 0.0) return high;
  for (int step = 0; step < 40; ++step) {
    const double middle = 0.5 * (low + high);
    (excess(middle) > 0.0 ? low : high) = middle;
  }
  return std::max(kLeastDrift, 0.5 * (low + high));
}

bool Pass::linkable(int in, int out) const {
  // Within one contact an animal may leave by any track that left after it came in: the tracker
  // hands animals round among the tracks of a pile, not only between two whose gaps overlap.
  // Never back in time, and only by a track it can have been handed to.
  const Fragment& a = fragments_[in];
  const Fragment& b = fragments_[out];
  if (b.firstFrame <= a.lastFrame || a.gapAfter < 0 || b.gapBefore < 0) return false;
  const std::map<int, int>& reach = reachable_[static_cast<size_t>(in)];
  if (reach.empty()) return true;
  const auto found = reach.find(b.track);
  return found != reach.end() && found->second <= b.firstFrame;
}

void Pass::findReachable() {
  // The tracker hands an animal from one track to another only where the two come within the
  // contact distance, so an animal that entered a pile can have left it only by tracks linked to
  // its own by such meetings, each later than the one before. A track not seen for a while (its
  // poses there are guesses) or lost or started inside the pile can have met anyone: such a
  // contact keeps every pairing in time order.
  reachable_.assign(fragments_.size(), {});
  // Each contact's meetings, by their index in closePairs_ (which runs in frame order).
  std::vector<std::vector<int>> meetings(events_.size());
  for (size_t m = 0; m < closePairs_.size(); ++m) {
    const auto& [ti, ki, tj, kj] = closePairs_[m];
    const int gap = gapOfPose_[ti][ki];
    if (gap >= 0) meetings[static_cast<size_t>(eventOfGap_[gap])].push_back(static_cast<int>(m));
  }
  for (size_t e = 0; e < events_.size(); ++e) {
    const Event& event = events_[e];
    const std::vector<int>& here = meetings[e];
    // A cluster that lasts the whole recording is left to time order alone: its meetings times
    // its animals would cost more than they tell.
    if (event.in.size() < 2 || event.in.size() * here.size() > kLongestReachWalk ||
        !allSeen(event)) {
      continue;
    }
    for (const int in : event.in) {
      // Track -> the first frame from which the animal can be on it.
      std::map<int, int>& reach = reachable_[static_cast<size_t>(in)];
      const int entered = fragments_[in].lastFrame;
      reach[fragments_[in].track] = entered;
      for (const int m : here) {
        const auto& [t1, k1, t2, k2] = closePairs_[static_cast<size_t>(m)];
        const int frame = tracks_[t1]->poseFrame(k1);
        if (frame < entered) continue;
        const auto reached = [&](int t) {
          const auto found = reach.find(t);
          return found != reach.end() && found->second <= frame;
        };
        if (reached(t1) && !reached(t2)) reach[t2] = frame;
        if (reached(t2) && !reached(t1)) reach[t1] = frame;
      }
    }
  }
}

bool Pass::allSeen(const Event& event) const {
  for (const int g : event.gaps) {
    const Gap& gap = gaps_[g];
    if (!gap.hasPoses()) return false;
    const Track& track = *tracks_[gap.track];
    for (int k = gap.kBegin; k <= gap.kEnd; ++k) {
      if (track.poseKind(k) == PoseKind::kInterpolated) return false;
    }
  }
  return true;
}

LookStats Pass::lookAlong(int fragment, const std::vector<int>& links) const {
  LookStats look;
  for (int f = fragment; f >= 0; f = links[f]) {
    look.add(fragments_[f].look);
    const double cap = options_.refineSamples;
    if (look.n[kGrey] >= cap && look.n[0] >= cap) break;
  }
  return look;
}

LookStats Pass::lookIn(int fragment) const {
  return refining_ ? lookAlong(fragment, previous_) : chainLook_[chainOf(fragment)];
}

LookStats Pass::lookOut(int fragment) const {
  return refining_ ? lookAlong(fragment, next_) : chainLook_[chainOf(fragment)];
}

double Pass::linkCost(int in, int out, const LookStats& x, const LookStats& y) const {
  const Fragment& a = fragments_[in];
  const Fragment& b = fragments_[out];
  // The tracker followed the pixels through the contact: its own pairing is the likelier one,
  // and all but certain where it kept its tracks apart (each such side of a broken link pays
  // half of apartCost).
  double cost = 0.0;
  if (a.track != b.track) {
    const int apartSides = (keptApart(a.gapAfter) ? 1 : 0) + (keptApart(b.gapBefore) ? 1 : 0);
    cost = options_.switchCost + 0.5 * options_.apartCost * apartSides;
  }
  // Motion: each side carried on at its own velocity for part of the contact; where they would
  // meet, with a spread growing with the time between.
  const double frames = std::max(0, b.firstFrame - a.lastFrame);
  const double spread =
      options_.motionSigma * options_.motionSigma + std::pow(options_.motionGrowth * frames, 2.0);
  const double carried = options_.motionCarry * frames;
  const cv::Point2d d = (b.entry - b.entryVelocity * carried) - (a.exit + a.exitVelocity * carried);
  cost += 0.5 * d.dot(d) / spread;
  const double turn = 1.0 - a.exitHeading.dot(b.entryHeading);
  cost += options_.headingCost / (1.0 + frames / options_.headingFrames) * turn;
  return cost + lookCost(x, y);
}

double Pass::lookCost(const LookStats& x, const LookStats& y) const {
  // The two chains' means, each as certain as its (capped) samples allow.
  double cost = 0.0;
  const double cap = options_.sampleCap;
  for (int i = 0; i < kFeatures; ++i) {
    if (x.n[i] <= 0.0 || y.n[i] <= 0.0) continue;
    const double nx = std::min(x.n[i], cap), ny = std::min(y.n[i], cap);
    const double diff = x.mean(i) - y.mean(i);
    const double v = variance_[i] * (1.0 / nx + 1.0 / ny + drift_[i]);
    // Huber's cost: a feature far off (a frame at the edge of a contact) counts linearly, so
    // that no single feature decides alone.
    const double z = std::abs(diff) / std::sqrt(v);
    const double c = options_.robustLimit;
    cost += z <= c ? 0.5 * z * z : c * z - 0.5 * c * c;
  }
  return cost;
}

std::vector<std::pair<int, int>> Pass::bestPairing(const Event& e, double& margin) const {
  // Square matrix: entering fragments and "starts here" rows against leaving fragments and
  // "ends here" columns, so that a fragment may stay unpaired at a price.
  const int nin = static_cast<int>(e.in.size());
  const int nout = static_cast<int>(e.out.size());
  const int n = nin + nout;
  CostMatrix costs(n, n, kForbidden);
  std::vector<LookStats> outLooks;
  for (int j = 0; j < nout; ++j) outLooks.push_back(lookOut(e.out[j]));
  for (int i = 0; i < nin; ++i) {
    const LookStats inLook = lookIn(e.in[i]);
    for (int j = 0; j < nout; ++j) {
      // A contact joins what was before it to what comes after: never back in time (one event
      // can hold a fragment that leaves one of its contacts and enters another).
      if (linkable(e.in[i], e.out[j])) {
        costs.at(i, j) = linkCost(e.in[i], e.out[j], inLook, outLooks[j]);
      }
    }
    costs.at(i, nout + i) = options_.unpairedCost;
  }
  for (int j = 0; j < nout; ++j) {
    costs.at(nin + j, j) = options_.unpairedCost;
    for (int k = 0; k < nin; ++k) costs.at(nin + j, nout + k) = 0.0;
  }
  AssignmentSolver solver;
  const std::vector<int>& best = solver.solve(costs);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < nin; ++i) {
    if (best[i] >= 0 && best[i] < nout) pairs.emplace_back(e.in[i], e.out[best[i]]);
  }
  // The next best, as a local change of the chosen pairing: two chosen links exchanged, or one
  // link given up (both ends unpaired). Exact for two animals, cheap for a pile of them.
  margin = kInfinity;
  for (int i = 0; i < nin; ++i) {
    const int j = best[i];
    if (j < 0 || j >= nout) continue;
    const double kept = costs.at(i, j);
    margin = std::min(margin, 2.0 * options_.unpairedCost - kept);
    for (int i2 = 0; i2 < nin; ++i2) {
      const int j2 = best[i2];
      if (i2 == i) continue;
      if (j2 >= 0 && j2 < nout) {
        const double swapped = costs.at(i, j2) + costs.at(i2, j);
        if (std::isfinite(swapped)) margin = std::min(margin, swapped - kept - costs.at(i2, j2));
      } else {
        // i2 was left unpaired: it takes j instead of i.
        const double taken = costs.at(i2, j) + options_.unpairedCost;
        if (std::isfinite(taken)) margin = std::min(margin, taken - kept - options_.unpairedCost);
      }
    }
  }
  return pairs;
}

void Pass::decideEvents() {
  chainParent_.resize(fragments_.size());
  std::iota(chainParent_.begin(), chainParent_.end(), 0);
  chainLook_.resize(fragments_.size());
  for (size_t f = 0; f < fragments_.size(); ++f) chainLook_[f] = fragments_[f].look;
  next_.assign(fragments_.size(), -1);
  previous_.assign(fragments_.size(), -1);
  // Each chain's first and last fragment (at its root): only their contacts can still be open.
  std::vector<int> head(fragments_.size()), tail(fragments_.size());
  std::iota(head.begin(), head.end(), 0);
  std::iota(tail.begin(), tail.end(), 0);
  const auto eventBefore = [&](int f) {
    return fragments_[f].gapBefore < 0 ? -1 : eventOfGap_[fragments_[f].gapBefore];
  };
  const auto eventAfter = [&](int f) {
    return fragments_[f].gapAfter < 0 ? -1 : eventOfGap_[fragments_[f].gapAfter];
  };

  std::vector<int> pending;
  for (size_t e = 0; e < events_.size(); ++e) {
    if (!events_[e].in.empty() && !events_[e].out.empty()) pending.push_back(static_cast<int>(e));
  }
  // Each open contact's best pairing, worked out again only when a chain in it has grown.
  std::vector<std::vector<std::pair<int, int>>> pairs(events_.size());
  std::vector<double> margins(events_.size(), 0.0);
  std::vector<char> stale(events_.size(), 1);
  // The most certain contact first: each decision pools the appearance of the chains it joins,
  // which sharpens the contacts still open.
  for (int e : pending) {
    pairs[e] = bestPairing(events_[e], margins[e]);
    stale[e] = 0;
  }
  while (!pending.empty()) {
    size_t pick = 0;
    for (size_t p = 0; p < pending.size(); ++p) {
      const int e = pending[p];
      if (stale[e] && events_[e].in.size() + events_[e].out.size() <= kEagerFragments) {
        pairs[e] = bestPairing(events_[e], margins[e]);
        stale[e] = 0;
      }
      if (margins[e] > margins[pending[pick]]) pick = p;
    }
    // A larger contact whose chains grew is worked out again only when it comes first: a pile
    // of many animals would otherwise be solved again after every decision near it (seconds on
    // a dense colony).
    if (stale[pending[pick]]) {
      const int e = pending[pick];
      pairs[e] = bestPairing(events_[e], margins[e]);
      stale[e] = 0;
      continue;
    }
    const int chosen = pending[pick];
    pending.erase(pending.begin() + static_cast<long>(pick));
    Event& e = events_[chosen];
    e.decided = true;
    e.margin = margins[chosen];
    e.changed = pairedOtherwise(e, pairs[chosen]);
    for (const auto& [in, out] : pairs[chosen]) {
      next_[in] = out;
      previous_[out] = in;
      const int a = chainOf(in), b = chainOf(out);
      chainParent_[b] = a;
      chainLook_[a].add(chainLook_[b]);
      tail[a] = tail[b];
      for (const int open : {eventBefore(head[a]), eventAfter(tail[a])}) {
        if (open >= 0) stale[open] = 1;
      }
    }
  }
}

bool Pass::pairedOtherwise(const Event& e, const std::vector<std::pair<int, int>>& pairs) const {
  for (const auto& [in, out] : pairs) {
    if (fragments_[in].track != fragments_[out].track) return true;
  }
  // A tracker's track that runs through the contact but is left unpaired is a change too.
  for (int in : e.in) {
    const bool paired =
        std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == in; });
    if (!paired && std::any_of(e.out.begin(), e.out.end(), [&](int out) {
          return fragments_[out].track == fragments_[in].track;
        })) {
      return true;
    }
  }
  return false;
}

void Pass::refineEvents() {
  // Each contact decided again with what the rest of the recording now says of the animals on
  // either side: an early decision, made with little evidence, is undone when the chains
  // around it disagree with it.
  refining_ = true;
  for (int round = 0; round < options_.refineRounds; ++round) {
    int changes = 0;
    for (Event& e : events_) {
      if (!e.decided || e.in.size() + e.out.size() <= 2) continue;
      const auto leaves = [&](int in) {
        const int out = next_[in];
        return out >= 0 && std::find(e.out.begin(), e.out.end(), out) != e.out.end() ? out : -1;
      };
      const std::vector<std::pair<int, int>> pairs = bestPairing(e, e.margin);
      std::vector<std::pair<int, int>> current;
      for (int in : e.in) {
        if (leaves(in) >= 0) current.emplace_back(in, leaves(in));
      }
      if (std::is_permutation(pairs.begin(), pairs.end(), current.begin(), current.end())) continue;
      ++changes;
      for (const auto& [in, out] : current) {
        next_[in] = -1;
        previous_[out] = -1;
      }
      for (const auto& [in, out] : pairs) {
        next_[in] = out;
        previous_[out] = in;
      }
      e.changed = pairedOtherwise(e, pairs);
    }
    if (changes == 0) break;
  }
  refining_ = false;
  rebuildChains();
}

void Pass::rebuildChains() {
  for (size_t f = 0; f < fragments_.size(); ++f) {
    if (previous_[f] >= 0) continue;
    for (int g = static_cast<int>(f); g >= 0; g = next_[g]) chainParent_[g] = static_cast<int>(f);
  }
}

std::vector<int> Pass::handOverGroup(int gap) const {
  // From this gap's fragment before to the fragment it was paired with, on to that track's gap,
  // and so on both ways.
  std::vector<int> later;
  bool cycle = false;
  for (int step = 0, at = gap; step < static_cast<int>(gaps_.size()); ++step) {
    const int before = gaps_[at].fragmentBefore;
    if (before < 0 || next_[before] < 0) break;
    const int following = fragments_[next_[before]].gapBefore;
    if (following == gap) cycle = true;
    if (following < 0 || following == gap || !gaps_[following].hasPoses()) break;
    later.push_back(following);
    at = following;
  }
  std::vector<int> earlier;
  for (int step = 0, at = gap; !cycle && step < static_cast<int>(gaps_.size()); ++step) {
    const int after = gaps_[at].fragmentAfter;
    if (after < 0 || previous_[after] < 0) break;
    const int preceding = fragments_[previous_[after]].gapAfter;
    if (preceding < 0 || !gaps_[preceding].hasPoses() ||
        std::find(later.begin(), later.end(), preceding) != later.end()) {
      break;
    }
    earlier.push_back(preceding);
    at = preceding;
  }
  std::vector<int> group(earlier.rbegin(), earlier.rend());
  group.push_back(gap);
  group.insert(group.end(), later.begin(), later.end());
  return group;
}

std::vector<int> Pass::handOverFrames(const std::vector<int>& group) const {
  int first = std::numeric_limits<int>::min(), last = std::numeric_limits<int>::max();
  for (int g : group) {
    first = std::max(first, gaps_[g].firstFrame);
    last = std::min(last, gaps_[g].lastFrame);
  }
  if (group.size() >= 2 && first <= last) {
    // The gaps share frames: all change hands at one of them, where the tracks stand closest
    // together (there the tracker most likely took one for another).
    int best = first;
    double closest = kInfinity;
    for (int frame = first; frame <= last; ++frame) {
      double sum = 0.0;
      for (size_t i = 0; i < group.size(); ++i) {
        const Track& a = *tracks_[gaps_[group[i]].track];
        const Track& b = *tracks_[gaps_[group[(i + 1) % group.size()]].track];
        sum += cv::norm(positionOf(a.pose(frame - a.firstFrame())) -
                        positionOf(b.pose(frame - b.firstFrame())));
      }
      if (sum < closest) {
        closest = sum;
        best = frame;
      }
    }
    return std::vector<int>(group.size(), best);
  }
  // Otherwise each gap changes hands in its middle, never before its neighbour before it did:
  // a chain then never holds two poses of one frame (frames between are interpolated).
  std::vector<int> frames;
  for (int g : group) {
    const int middle = gaps_[g].firstFrame + (gaps_[g].lastFrame - gaps_[g].firstFrame) / 2;
    const int atLeast = frames.empty() ? middle : std::max(middle, frames.back());
    frames.push_back(std::min(atLeast, gaps_[g].lastFrame));
  }
  return frames;
}

std::map<int, std::vector<Pass::PoseRef>> Pass::posesByChain(IdentityResult& result,
                                                           std::set<int>& strays) const {
  // Every pose goes to one chain: a fragment's to its own, a gap's to the chain before or after
  // it, changing at the gap's hand-over frame (the other side when one has no fragment). A track
  // never seen alone keeps its poses as one chain of its own.
  const int fragmentChains = static_cast<int>(fragments_.size());
  std::vector<int> ownChain(tracks_.size(), -1);
  constexpr int kUnset = std::numeric_limits<int>::min();
  std::vector<int> handOver(gaps_.size(), kUnset);
  int extraChains = 0;
  std::map<int, std::vector<PoseRef>> posesOf;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const Track& track = *tracks_[t];
    for (int k = 0; k < track.poseCount(); ++k) {
      int chain = -1;
      if (fragmentOfPose_[t][k] >= 0) {
        chain = chainOf(fragmentOfPose_[t][k]);
      } else {
        const int gap = gapOfPose_[t][k];
        const Gap& g = gaps_[gap];
        if (handOver[gap] == kUnset) {
          const std::vector<int> group = handOverGroup(gap);
          const std::vector<int> frames = handOverFrames(group);
          for (size_t i = 0; i < group.size(); ++i) handOver[group[i]] = frames[i];
        }
        const bool early = track.poseFrame(k) <= handOver[gap];
        int fragment = early ? g.fragmentBefore : g.fragmentAfter;
        if (fragment < 0) fragment = early ? g.fragmentAfter : g.fragmentBefore;
        if (fragment >= 0) {
          chain = chainOf(fragment);
        } else {
          if (ownChain[t] < 0) ownChain[t] = fragmentChains + extraChains++;
          chain = ownChain[t];
        }
      }
      posesOf[chain].push_back({track.poseFrame(k), static_cast<int>(t), k});
    }
  }
  for (size_t t = 0; t < tracks_.size(); ++t) {
    if (ownChain[t] >= 0) {
      result.unresolved.emplace_back(tracks_[t]->firstFrame(), tracks_[t]->lastFrame());
    }
  }
  keepOnePerFrame(posesOf, fragmentChains + extraChains, strays);
  return posesOf;
}

void Pass::keepOnePerFrame(std::map<int, std::vector<PoseRef>>& posesOf, int nextChain,
                           std::set<int>& strays) const {
  // The frames each chain's fragments cover, by track: where a chain holds two tracks' poses in
  // one frame, the one whose fragment of the chain lies nearer in time holds it.
  std::map<int, std::vector<const Fragment*>> fragmentsOf;
  for (size_t f = 0; f < fragments_.size(); ++f) {
    fragmentsOf[chainOf(static_cast<int>(f))].push_back(&fragments_[f]);
  }
  const auto holder = [&](int chain, int frame) {
    int track = -1, nearest = std::numeric_limits<int>::max();
    for (const Fragment* f : fragmentsOf[chain]) {
      const int apart = frame < f->firstFrame ? f->firstFrame - frame
                        : frame > f->lastFrame ? frame - f->lastFrame
                                               : 0;
      if (apart < nearest) {
        nearest = apart;
        track = f->track;
      }
    }
    return track;
  };
  // Alone, then in contact, then interpolated.
  const auto seen = [&](const PoseRef& p) {
    switch (tracks_[p[1]]->poseKind(p[2]).value_or(PoseKind::kInterpolated)) {
      case PoseKind::kMeasured: return 0;
      case PoseKind::kContact: return 1;
      default: return 2;
    }
  };
  const auto rank = [&](const PoseRef& p) { return options_.measuredFirst ? seen(p) : 0; };
  // A pose of a track that rode along with another's animal (a duplicate the tracker had yet
  // to drop) lies on that animal: within a few pixels of the other track's pose.
  const auto besideAnother = [&](const PoseRef& p) {
    const cv::Point2d at = placeOf(p);
    for (const auto& [t, k] : byFrame_[p[0] - firstFrame_]) {
      if (t == p[1] || tracks_[t]->poseKind(k) == PoseKind::kInterpolated) continue;
      if (cv::norm(positionOf(tracks_[t]->pose(k)) - at) < options_.strayApart) return true;
    }
    return false;
  };
  // Poses of an animal seen where its chain holds another track's (a track that started or
  // ended inside a contact, whose chain goes on from another track there): a chain of their
  // own per track and chain, so that no animal seen is dropped.
  std::map<std::pair<int, int>, int> strayOf;
  std::map<int, std::vector<PoseRef>> strayPoses;
  for (auto& [chain, poses] : posesOf) {
    std::sort(poses.begin(), poses.end());
    size_t kept = 0;
    for (size_t i = 0; i < poses.size();) {
      size_t end = i + 1;
      while (end < poses.size() && poses[end][0] == poses[i][0]) ++end;
      if (end == i + 1) {
        poses[kept++] = poses[i++];
        continue;
      }
      // Two poses or more in one frame: with measuredFirst the best measured is kept, of the
      // holder's track among equals, and the others seen make strays; else the first track's.
      const int holding = holder(chain, poses[i][0]);
      size_t best = i;
      for (size_t j = i + 1; j < end; ++j) {
        const int better = rank(poses[j]) - rank(poses[best]);
        if (better < 0 || (better == 0 && options_.measuredFirst && poses[j][1] == holding &&
                           poses[best][1] != holding)) {
          best = j;
        }
      }
      for (size_t j = i; j < end; ++j) {
        if (!options_.measuredFirst || j == best || seen(poses[j]) == 2 ||
            poses[j][1] == poses[best][1]) {
          continue;
        }
        if (besideAnother(poses[j])) continue;
        auto [it, added] = strayOf.emplace(std::make_pair(poses[j][1], chain),
                                           nextChain);
        if (added) ++nextChain;
        strayPoses[it->second].push_back(poses[j]);
      }
      poses[kept++] = poses[best];
      i = end;
    }
    poses.resize(kept);
  }
  for (auto& [chain, poses] : strayPoses) {
    strays.insert(chain);
    posesOf[chain] = std::move(poses);
  }
}

std::unique_ptr<Track> Pass::makeTrack(const std::vector<PoseRef>& poses, int id) const {
  std::vector<PoseMatrix> written;
  std::vector<PoseKind> kinds;
  std::vector<Appearance> looks;
  for (size_t i = 0; i < poses.size(); ++i) {
    const Track& source = *tracks_[poses[i][1]];
    const int k = poses[i][2];
    if (i > 0) {
      // Frames the chain lacks (a track that ended before its hand-over): interpolated.
      const auto& previous = poses[i - 1];
      const PoseMatrix a = writtenPose(*tracks_[previous[1]], previous[2]);
      const PoseMatrix b = writtenPose(source, k);
      const int gap = poses[i][0] - previous[0];
      const double ha = std::atan2(a.s, a.c), hb = std::atan2(b.s, b.c);
      const double turn = std::remainder(hb - ha, 2.0 * M_PI);
      for (int g = 1; g < gap; ++g) {
        const double f = static_cast<double>(g) / gap;
        const double h = ha + f * turn;
        written.push_back(
            {std::cos(h), std::sin(h), a.tx + f * (b.tx - a.tx), a.ty + f * (b.ty - a.ty)});
        kinds.push_back(PoseKind::kInterpolated);
        looks.emplace_back();
      }
    }
    written.push_back(writtenPose(source, k));
    kinds.push_back(source.poseKind(k).value_or(PoseKind::kInterpolated));
    looks.push_back(source.appearance(k));
  }
  // The tracker tells head from tail only where an animal is alone; in contact it kept the
  // sense nearest its last guess, which a share's jitter turns round. The whole chain settles it.
  settleHeadings(written, kinds, options_.heading);
  auto track = std::make_unique<Track>(poses[0][0], static_cast<int>(std::lround(written[0].tx)),
                                       static_cast<int>(std::lround(written[0].ty)), id);
  for (size_t i = 0; i < written.size(); ++i) track->appendPose(written[i], kinds[i], looks[i]);
  track->close();
  return track;
}

void Pass::listContacts(const std::map<int, int>& idOfChain, IdentityResult& result) const {
  for (const Event& e : events_) {
    if (!e.decided || e.in.size() + e.out.size() <= 2) continue;
    ContactEvent c;
    c.firstFrame = e.firstFrame;
    c.lastFrame = e.lastFrame;
    for (const auto* side : {&e.in, &e.out}) {
      for (int f : *side) c.ids.push_back(idOfChain.at(chainOf(f)));
    }
    std::sort(c.ids.begin(), c.ids.end());
    c.ids.erase(std::unique(c.ids.begin(), c.ids.end()), c.ids.end());
    c.margin = e.margin;
    c.changed = e.changed;
    ++result.decided;
    if (c.margin < options_.confidentMargin) ++result.uncertain;
    if (c.changed) ++result.changed;
    result.events.push_back(std::move(c));
  }
  std::sort(
      result.events.begin(), result.events.end(),
      [](const ContactEvent& a, const ContactEvent& b) { return a.firstFrame < b.firstFrame; });
}

int Pass::joinLooseEnds(std::map<int, std::vector<PoseRef>>& posesOf,
                        const std::set<int>& strays) {
  if (options_.joinFrames == 0) return 0;
  // Each chain's looks, from its fragments. Chains without fragments are never joined, but
  // for strays (joined by place alone).
  std::map<int, LookStats> looks;
  for (size_t f = 0; f < fragments_.size(); ++f) {
    looks[chainOf(static_cast<int>(f))].add(fragments_[f].look);
  }
  for (const int chain : strays) looks[chain];
  // How many chains hold each frame, and the most ever.
  std::vector<int> alive(static_cast<size_t>(lastFrame_ - firstFrame_ + 1), 0);
  for (const auto& [chain, poses] : posesOf) {
    for (int f = poses.front()[0]; f <= poses.back()[0]; ++f) ++alive[f - firstFrame_];
  }
  const int most = *std::max_element(alive.begin(), alive.end());
  struct Join {
    double cost;
    int end, start;
  };
  std::vector<Join> joins;
  for (const auto& [end, before] : posesOf) {
    const int last = before.back()[0];
    if (last >= lastFrame_ || !looks.count(end)) continue;
    for (const auto& [start, after] : posesOf) {
      const int first = after.front()[0];
      const int frames = first - last;
      if (frames <= 0 || frames > options_.joinFrames || !looks.count(start)) continue;
      // A stray is joined only across a short break: its looks are unknown, and a long
      // interpolated bridge would cross other animals.
      if ((strays.count(end) || strays.count(start)) && frames > options_.breakFrames) continue;
      const cv::Point2d d = placeOf(after.front()) - placeOf(before.back());
      const double reach = options_.contactDistance + options_.joinSpeed * frames;
      if (d.dot(d) > reach * reach) continue;
      const double spread = options_.motionSigma + options_.motionGrowth * frames;
      const double cost = 0.5 * d.dot(d) / (spread * spread) + lookCost(looks[end], looks[start]);
      if (cost <= options_.joinCost) joins.push_back({cost, end, start});
    }
  }
  // The likeliest first; each end and each start once, and a join only where a chain was
  // missing for all the frames between.
  std::sort(joins.begin(), joins.end(),
            [](const Join& a, const Join& b) { return a.cost < b.cost; });
  std::set<int> joined;  // starts whose poses went to another chain
  for (const Join& j : joins) {
    if (joined.count(j.end) || joined.count(j.start)) continue;
    std::vector<PoseRef>& before = posesOf.at(j.end);
    std::vector<PoseRef>& after = posesOf.at(j.start);
    if (before.back()[0] >= after.front()[0]) continue;
    bool room = true;
    for (int f = before.back()[0] + 1; f < after.front()[0] && room; ++f) {
      room = alive[f - firstFrame_] < most;
    }
    if (!room) continue;
    for (int f = before.back()[0] + 1; f < after.front()[0]; ++f) ++alive[f - firstFrame_];
    // The joined chain goes on under a chain of fragments (a stray has none that could name it).
    if (strays.count(j.end) && !strays.count(j.start)) {
      after.insert(after.begin(), before.begin(), before.end());
      posesOf.erase(j.end);
      joined.insert(j.end);
      continue;
    }
    before.insert(before.end(), after.begin(), after.end());
    posesOf.erase(j.start);
    if (!strays.count(j.start)) chainParent_[j.start] = j.end;
    joined.insert(j.start);
  }
  return static_cast<int>(joined.size());
}

void Pass::fillHoles(std::map<int, std::vector<PoseRef>>& posesOf, std::set<int>& strays) const {
  struct Fill {
    double cost;
    int stray, chain;
  };
  // The chain's first pose after frames first..last when it holds one before them and none in
  // them, else its end.
  const auto holeAround = [](const std::vector<PoseRef>& held, int first, int last) {
    const auto after = std::lower_bound(held.begin(), held.end(), PoseRef{first, -1, -1});
    return after == held.begin() || after == held.end() || (*after)[0] <= last ? held.end()
                                                                                : after;
  };
  std::vector<Fill> fills;
  for (const int stray : strays) {
    const std::vector<PoseRef>& poses = posesOf.at(stray);
    const int first = poses.front()[0], last = poses.back()[0];
    for (const auto& [chain, held] : posesOf) {
      if (strays.count(chain)) continue;
      const auto after = holeAround(held, first, last);
      if (after == held.end()) continue;
      const PoseRef& before = *(after - 1);
      const double reachIn = options_.contactDistance + options_.joinSpeed * (first - before[0]);
      const double reachOut = options_.contactDistance + options_.joinSpeed * ((*after)[0] - last);
      const double in = cv::norm(placeOf(poses.front()) - placeOf(before));
      const double out = cv::norm(placeOf(*after) - placeOf(poses.back()));
      if (in <= reachIn && out <= reachOut) fills.push_back({in + out, stray, chain});
    }
  }
  std::sort(fills.begin(), fills.end(),
            [](const Fill& a, const Fill& b) { return a.cost < b.cost; });
  std::set<int> given;
  for (const Fill& f : fills) {
    if (given.count(f.stray)) continue;
    std::vector<PoseRef>& held = posesOf.at(f.chain);
    const std::vector<PoseRef>& poses = posesOf.at(f.stray);
    // Still a hole: an earlier fill may have taken part of it.
    const auto at = holeAround(held, poses.front()[0], poses.back()[0]);
    if (at == held.end()) continue;
    held.insert(at, poses.begin(), poses.end());
    given.insert(f.stray);
  }
  for (const int stray : given) {
    posesOf.erase(stray);
    strays.erase(stray);
  }
}

IdentityResult Pass::buildTracks() {
  IdentityResult result;
  std::set<int> strays;
  std::map<int, std::vector<PoseRef>> posesOf = posesByChain(result, strays);
  fillHoles(posesOf, strays);
  result.joined = joinLooseEnds(posesOf, strays);
  // Strays neither given to a chain nor joined to one are tracks of their own when long enough
  // (an animal the chains lost for a while); short ones were mostly pieces beside other animals
  // (on demo colonies of ants of many sizes, thousands of false positives), and are left out.
  for (const int chain : strays) {
    const auto held = posesOf.find(chain);
    if (held != posesOf.end() &&
        static_cast<int>(held->second.size()) < options_.strayTrackPoses) {
      posesOf.erase(held);
    }
  }
  // Ids in order of first frame (then of the tracker's track).
  std::vector<std::pair<PoseRef, int>> order;  // (first pose, chain)
  for (const auto& [chain, poses] : posesOf) order.emplace_back(poses.front(), chain);
  std::sort(order.begin(), order.end());
  std::map<int, int> idOfChain;
  for (size_t id = 0; id < order.size(); ++id) {
    const int chain = order[id].second;
    idOfChain[chain] = static_cast<int>(id);
    result.tracks.push_back(makeTrack(posesOf.at(chain), static_cast<int>(id)));
  }
  listContacts(idOfChain, result);
  return result;
}

IdentityResult Pass::run() {
  markAlone();
  findStandingStep();
  cutFragments();
  joinGapsIntoEvents();
  measureClosest();
  findReachable();
  estimateSpread();
  decideEvents();
  refineEvents();
  return buildTracks();
}

void require(bool ok, const char* field, double value, const char* range) {
  if (ok) return;
  throw std::invalid_argument(std::string("identity options: ") + field + " must be " + range +
                              ", not " + std::to_string(value));
}

}  // namespace

void IdentityOptions::check() const {
  require(contactDistance > 0.0, "contactDistance", contactDistance, "above 0");
  require(motionSigma > 0.0, "motionSigma", motionSigma, "above 0");
  require(motionGrowth >= 0.0, "motionGrowth", motionGrowth, "0 or more");
  require(motionCarry >= 0.0 && motionCarry <= 1.0, "motionCarry", motionCarry, "0 to 1");
  require(headingCost >= 0.0, "headingCost", headingCost, "0 or more");
  require(headingFrames > 0.0, "headingFrames", headingFrames, "above 0");
  require(breakFrames >= 0, "breakFrames", breakFrames, "0 or more");
  require(breakSpeed >= 0.0, "breakSpeed", breakSpeed, "0 or more");
  require(switchCost >= 0.0, "switchCost", switchCost, "0 or more");
  require(apartCost >= 0.0, "apartCost", apartCost, "0 or more");
  require(apartDistance >= 0.0, "apartDistance", apartDistance, "0 or more");
  require(smoothStep >= 0.0, "smoothStep", smoothStep, "0 or more");
  require(mergedArea > 1.0, "mergedArea", mergedArea, "above 1");
  require(joinFrames >= 0, "joinFrames", joinFrames, "0 or more");
  require(joinSpeed >= 0.0, "joinSpeed", joinSpeed, "0 or more");
  require(joinCost > 0.0, "joinCost", joinCost, "above 0");
  require(sampleCap >= 1, "sampleCap", sampleCap, "1 or more");
  require(driftShare >= 0.0, "driftShare", driftShare, "0 or more");
  require(standingShare > 0.0, "standingShare", standingShare, "above 0");
  require(robustLimit > 0.0, "robustLimit", robustLimit, "above 0");
  require(strayApart > 0.0, "strayApart", strayApart, "above 0");
  require(strayTrackPoses >= 1, "strayTrackPoses", strayTrackPoses, "1 or more");
  require(unpairedCost > 0.0, "unpairedCost", unpairedCost, "above 0");
  require(confidentMargin >= 0.0, "confidentMargin", confidentMargin, "0 or more");
  require(refineRounds >= 0 && refineRounds <= 20, "refineRounds", refineRounds, "0 to 20");
  require(refineSamples >= 1.0, "refineSamples", refineSamples, "1 or more");
  heading.check();
}

IdentityResult assignIdentities(const TrackList& finished, const TrackList& active,
                                const IdentityOptions& options) {
  options.check();
  std::vector<const Track*> tracks;
  bool kinds = true;
  for (const TrackList* list : {&finished, &active}) {
    for (const auto& t : *list) {
      if (t->poseCount() == 0) continue;
      if (!t->poseKind(0)) kinds = false;
      tracks.push_back(t.get());
    }
  }
  if (tracks.empty() || !kinds) return {};
  return Pass(std::move(tracks), options).run();
}

}  // namespace trailscope
