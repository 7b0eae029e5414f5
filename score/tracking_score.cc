/*
 * Scores tracker rows against truth rows in one pass over the frames, followed by whole-run
 * summaries. Rows are first grouped by frame; then each frame is matched one to one, keeping
 * earlier pairs where it can, and its matches feed the counts, the distance and heading errors and
 * the figures for animals in contact. The frames must be visited in ascending order, because the
 * last track of each truth id is carried from one to the next. Alongside, the pass counts how
 * often each pair of ids is within the gate, and a second assignment over those counts gives the
 * identity scores and the track-to-truth map.
 */
#include "score/tracking_score.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "common/assignment.h"
#include "reports/interaction_report.h"

namespace trailscope {

namespace {

// The rows of one frame, as pointers into the caller's two lists, which must stay unmoved while
// scoring runs.
struct FrameRows {
  std::vector<const Observation*> truth;
  std::vector<const Observation*> tracked;
};

double distance(const Observation& a, const Observation& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The absolute difference of two headings on the full circle, 0 to 180 degrees.
double headingDifference(double a, double b) {
  // Headings of 350 and 10 degrees differ by 340, which is over 180 and so becomes 20. The fmod
  // first brings differences of more than a full turn into range.
  const double d = std::fmod(std::abs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Dense numbering of the ids of one side.
std::unordered_map<int, int> indexIds(const std::set<int>& ids) {
  std::unordered_map<int, int> index;
  for (int id : ids) index.emplace(id, static_cast<int>(index.size()));
  return index;
}

// The median of `values` (reordered); the mean of the middle two for an even count; 0 for none.
double median(std::vector<double>& values) {
  if (values.empty()) return 0.0;
  // nth_element puts the upper middle value at `mid` with nothing larger before it, so for an even
  // count the lower middle is the maximum of the front part. For 4, 1, 3, 2 that is 3 and 2,
  // giving 2.5.
  const auto mid = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  if (values.size() % 2 == 1) return *mid;
  return (*mid + *std::max_element(values.begin(), mid)) / 2.0;
}

}  // namespace

TrackingScore scoreTracking(const Observations& truth, const Observations& tracked, double gate) {
  TrackingScore score;
  score.gate = gate;
  // An ordered map, so frames come out ascending however the input rows are sorted; the matching
  // below relies on that.
  std::map<int, FrameRows> frames;
  for (const Observation& o : truth) frames[o.frame].truth.push_back(&o);
  for (const Observation& o : tracked) {
    // Tracker rows in a frame without truth rows are dropped here and do not count as false
    // positives.
    const auto found = frames.find(o.frame);
    if (found != frames.end()) found->second.tracked.push_back(&o);
  }

  std::set<int> truthIdSet, trackIdSet;
  for (const auto& [frame, rows] : frames) {
    for (const Observation* o : rows.truth) truthIdSet.insert(o->id);
    for (const Observation* o : rows.tracked) trackIdSet.insert(o->id);
  }
  const auto truthIndex = indexIds(truthIdSet);
  const auto trackIndex = indexIds(trackIdSet);
  // Frames each (truth id, track id) pair spends within the gate, for IDF1.
  std::map<std::pair<int, int>, long long> together;
  std::unordered_map<int, int> lastMatch;  // truth id -> track id it was last matched to
  std::vector<double> headingErrors;
  std::vector<double> contactErrors, aloneErrors;
  double pairTruthSum = 0.0, pairTrackedSum = 0.0;
  double distanceSum = 0.0;

  for (const auto& [frame, rows] : frames) {
    score.frames += 1;
    score.truthCount += static_cast<long long>(rows.truth.size());
    score.trackedCount += static_cast<long long>(rows.tracked.size());
    const int nt = static_cast<int>(rows.truth.size());
    const int nk = static_cast<int>(rows.tracked.size());
    for (const Observation* t : rows.truth) {
      for (const Observation* k : rows.tracked) {
        // Counts each pair within the gate, whether or not the frame's matching picks it, so the
        // identity scores do not depend on the per-frame choices.
        if (distance(*t, *k) <= gate) ++together[{t->id, k->id}];
      }
    }

    // Pairs kept from the previous frame, then the least-distance assignment of the others.
    std::vector<int> trackOf(static_cast<size_t>(nt), -1);
    std::vector<char> trackTaken(static_cast<size_t>(nk), 0);
    for (int i = 0; i < nt; ++i) {
      // The entry survives frames in which the animal had no match, so it can resume its old track
      // after a gap.
      const auto last = lastMatch.find(rows.truth[i]->id);
      if (last == lastMatch.end()) continue;
      for (int j = 0; j < nk; ++j) {
        // Two truth ids can have the same last track, if one lost it and the other took it over.
        // The taken flag then gives it to whichever comes first in the frame's rows.
        if (!trackTaken[j] && rows.tracked[j]->id == last->second &&
            distance(*rows.truth[i], *rows.tracked[j]) <= gate) {
          trackOf[i] = j;
          trackTaken[j] = 1;
          break;
        }
      }
    }
    // Only the pairs within the gate: a frame of thousands of animals needs no table of all pairs.
    std::vector<AssignmentPair> candidates;
    for (int i = 0; i < nt; ++i) {
      if (trackOf[i] >= 0) continue;
      for (int j = 0; j < nk; ++j) {
        if (trackTaken[j]) continue;
        const double d = distance(*rows.truth[i], *rows.tracked[j]);
        if (d <= gate) candidates.push_back({i, j, d});
      }
    }
    const std::vector<int> assigned =
        solveSparseAssignment(nt, nk, candidates, AssignmentGoal::kMostPairs);
    for (int i = 0; i < nt; ++i) {
      // Fills only the open places, so a kept pair is not overwritten by the solver's result.
      if (trackOf[i] < 0) trackOf[i] = assigned[i];
    }

    // Animals in contact, and their pairs whose two animals both have a track.
    std::vector<char> inContact(static_cast<size_t>(nt), 0);
    for (int i = 0; i < nt; ++i) {
      for (int j = i + 1; j < nt; ++j) {
        if (rows.truth[i]->id == rows.truth[j]->id) continue;  // another animal, not itself
        const double apart = distance(*rows.truth[i], *rows.truth[j]);
        // Written as a negation so that a distance that is not a number also counts as no contact.
        if (!(apart < kInteractionDistance)) continue;
        // Marked before the track test: an animal touching an untracked one is still in contact,
        // though the pair adds nothing to the pair distances.
        inContact[i] = inContact[j] = 1;
        if (trackOf[i] < 0 || trackOf[j] < 0) continue;
        ++score.contactTruthPairs;
        pairTruthSum += apart;
        pairTrackedSum += distance(*rows.tracked[trackOf[i]], *rows.tracked[trackOf[j]]);
      }
    }

    long long matched = 0;
    for (int i = 0; i < nt; ++i) {
      if (trackOf[i] < 0) continue;
      const Observation& t = *rows.truth[i];
      const Observation& k = *rows.tracked[trackOf[i]];
      ++matched;
      distanceSum += distance(t, k);
      (inContact[i] ? contactErrors : aloneErrors).push_back(distance(t, k));
      if (t.hasHeading && k.hasHeading) headingErrors.push_back(headingDifference(t.heading, k.heading));
      // Has to be read before the entry is overwritten below. A first match is no switch, and the
      // tracks 7, 7, 9, 9 for one animal make one switch, not two.
      const auto last = lastMatch.find(t.id);
      if (last != lastMatch.end() && last->second != k.id) ++score.idSwitches;
      lastMatch[t.id] = k.id;
    }
    score.matches += matched;
    score.misses += nt - matched;
    score.falsePositives += nk - matched;
  }

  score.truthIds = static_cast<int>(truthIdSet.size());
  score.trackIds = static_cast<int>(trackIdSet.size());
  if (score.truthCount > 0) {
    // Can fall below zero: 10 misses and 120 false positives over 100 truth rows give -0.3.
    score.mota = 1.0 - static_cast<double>(score.misses + score.falsePositives + score.idSwitches) /
                           static_cast<double>(score.truthCount);
  }
  if (score.matches > 0) score.motp = distanceSum / static_cast<double>(score.matches);

  // IDF1: one truth id to one track id for the whole run, most frames together.
  // Only the pairs that ever met: memory follows them, not truth ids x track ids.
  std::vector<AssignmentPair> idPairs;
  idPairs.reserve(together.size());
  for (const auto& [pair, count] : together) {
    // The solver minimises, so frame counts go in negated. If A is with track 1 for 50 frames, A
    // with track 2 for 10 and B with track 1 for 10, the least cost is -50 for A with 1 alone,
    // against -20 for the other two pairs.
    idPairs.push_back(
        {truthIndex.at(pair.first), trackIndex.at(pair.second), -static_cast<double>(count)});
  }
  const std::vector<int> idMap =
      solveSparseAssignment(score.truthIds, score.trackIds, idPairs, AssignmentGoal::kLeastCost);
  std::vector<int> truthIdAt(truthIndex.size()), trackIdAt(trackIndex.size());
  for (const auto& [id, index] : truthIndex) truthIdAt[index] = id;
  for (const auto& [id, index] : trackIndex) trackIdAt[index] = id;
  long long idTruePositives = 0;
  for (const auto& [pair, count] : together) {
    const int i = truthIndex.at(pair.first);
    // Only pairs chosen by the assignment add their frames, and that same choice fills the
    // track-to-truth map.
    if (idMap[i] >= 0 && trackIdAt[idMap[i]] == pair.second) {
      idTruePositives += count;
      score.truthIdOfTrack.emplace(pair.second, pair.first);
    }
  }
  const long long all = score.truthCount + score.trackedCount;
  // With 100 truth rows, 80 tracker rows and 60 identity matches this is 120 / 180, or 0.67, with
  // precision 0.75 and recall 0.6.
  if (all > 0) score.idf1 = 2.0 * static_cast<double>(idTruePositives) / static_cast<double>(all);
  if (score.trackedCount > 0) {
    score.idPrecision = static_cast<double>(idTruePositives) / static_cast<double>(score.trackedCount);
  }
  if (score.truthCount > 0) {
    score.idRecall = static_cast<double>(idTruePositives) / static_cast<double>(score.truthCount);
  }

  score.headingPairs = static_cast<long long>(headingErrors.size());
  if (!headingErrors.empty()) {
    double sum = 0.0;
    for (double e : headingErrors) sum += e;
    score.headingMean = sum / static_cast<double>(headingErrors.size());
    score.headingFlips = std::count_if(headingErrors.begin(), headingErrors.end(),
                                       [](double e) { return e > 90.0; });
    score.headingMedian = median(headingErrors);
  }

  score.contactPairs = static_cast<long long>(contactErrors.size());
  score.alonePairs = static_cast<long long>(aloneErrors.size());
  // A median of 0 can also mean that the group is empty; the two pair counts above tell the cases
  // apart.
  score.contactErrorMedian = median(contactErrors);
  score.aloneErrorMedian = median(aloneErrors);
  if (score.contactTruthPairs > 0) {
    const double n = static_cast<double>(score.contactTruthPairs);
    score.pairTruthDistanceMean = pairTruthSum / n;
    score.pairTrackedDistanceMean = pairTrackedSum / n;
    // The sign is kept, so errors of +3 and -3 pixels cancel to 0; this measures a bias in
    // spacing, not its spread.
    score.pairDistanceErrorMean = (pairTrackedSum - pairTruthSum) / n;
  }
  return score;
}

}  // namespace trailscope
