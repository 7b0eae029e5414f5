#pragma once

#include <map>

#include "score/observations.h"

namespace trailscope {

// How well a tracker's output follows the truth, by the CLEAR-MOT measures and IDF1.
struct TrackingScore {
  double gate = 0.0;          // pixels: a pair further apart never matches
  int frames = 0;             // frames that the truth covers (only those are scored)
  long long truthCount = 0;   // truth observations in those frames
  long long trackedCount = 0; // tracker observations in those frames
  int truthIds = 0;
  int trackIds = 0;           // distinct track ids seen in the scored frames
  long long matches = 0;
  long long falsePositives = 0;
  long long misses = 0;
  long long idSwitches = 0;
  double mota = 0.0;          // 1 - (misses + false positives + switches) / truth observations
  double motp = 0.0;          // mean distance of the matched pairs, pixels
  double idf1 = 0.0;          // 2 IDTP / (truth + tracker observations)
  double idPrecision = 0.0;   // IDTP / tracker observations
  double idRecall = 0.0;      // IDTP / truth observations
  long long headingPairs = 0; // matched pairs with a heading on both sides
  double headingMean = 0.0;   // degrees, 0 to 180: the full circle, not modulo 180
  double headingMedian = 0.0;
  long long headingFlips = 0;  // heading pairs more than 90 degrees apart: head and tail swapped

  // The IDF1 mapping: each mapped track id with the truth id it stands for.
  std::map<int, int> truthIdOfTrack;

  // Matched pairs split by whether their animal had another animal closer than
  // kInteractionDistance in that frame (in contact) or not (alone); medians of their distances.
  long long contactPairs = 0;
  long long alonePairs = 0;
  double contactErrorMedian = 0.0;  // pixels
  double aloneErrorMedian = 0.0;    // pixels

  // Pairs of animals closer than kInteractionDistance in a frame in which both were matched:
  // the distance of their two tracks against their own.
  long long contactTruthPairs = 0;
  double pairTruthDistanceMean = 0.0;    // pixels, between the animals
  double pairTrackedDistanceMean = 0.0;  // pixels, between their tracks
  double pairDistanceErrorMean = 0.0;    // tracked minus truth: positive = placed further apart
};

// Scores `tracked` against `truth` frame by frame. Each frame's pairs: a truth id that was
// matched to a track at its previous frame keeps that track if it is still within the gate;
// the rest are matched by the least total distance within the gate (Hungarian algorithm).
// A switch is a truth id matched to another track than the one it was last matched to. IDF1 maps
// truth ids to track ids once for the whole run, by the largest total of frames spent within
// the gate of each other. Animals are in contact by the interaction report's distance.
TrackingScore scoreTracking(const Observations& truth, const Observations& tracked, double gate);

}  // namespace trailscope
