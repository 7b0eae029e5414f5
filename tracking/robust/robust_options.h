#pragma once

namespace trailscope {

// Defaults of the robust method, chosen by scoring demo scenes (see bench/quality).
inline constexpr double kRobustGate = 30.0;
inline constexpr double kRobustExtraSlotCost = 12.0;
inline constexpr double kRobustPreSplitArea = 1.3;
inline constexpr int kRobustErosions = 2;
inline constexpr double kRobustMinPartArea = 0.65;
inline constexpr int kRobustMinCoreArea = 25;
inline constexpr int kRobustSplitRounds = 3;
inline constexpr int kRobustPlaceRounds = 1;
inline constexpr double kRobustPlaceOutsideCost = 2.0;
inline constexpr double kRobustPlaceTurn = 0.2;
inline constexpr double kRobustPlaceMinHidden = 0.0;
inline constexpr double kRobustPlaceMaxShift = 8.0;
inline constexpr int kRobustCoreErosions = 1;
inline constexpr double kRobustOverlapDamping = 0.0;
inline constexpr int kRobustLostAfterMisses = 4;
inline constexpr int kRobustKeepLostFrames = 90;
inline constexpr double kRobustRefindRadius = 40.0;
inline constexpr double kRobustRefindGrowth = 2.0;
inline constexpr int kRobustDuplicateFrames = 15;
inline constexpr double kRobustDuplicateArea = 1.25;
inline constexpr double kRobustDuplicateCover = 0.74;
inline constexpr double kRobustMotionSpeed = 0.7;
inline constexpr double kRobustVoteWeight = 0.3;
inline constexpr double kRobustSkewMin = 0.1;
inline constexpr double kRobustBirthArea = 0.5;
inline constexpr double kRobustCrowdArea = 0.5;
inline constexpr int kRobustCrowdFrames = 5;
inline constexpr int kRobustAreaHistory = 201;

// Settings of the robust method. Distances are full-resolution pixels.
struct RobustOptions {
  // A track takes a detection only if its predicted position is this close to one of the
  // detection's pixels; > 0.
  double gate = kRobustGate;
  // Cost added to each slot a detection offers beyond the animals its area suggests; >= 0.
  double extraSlotCost = kRobustExtraSlotCost;
  // A detection of at least this many single-animal areas is tried for cores before association; >= 1.
  double preSplitArea = kRobustPreSplitArea;
  // A split into cores is taken only if every piece has this share of one animal's area; 0 to 1.
  double minPartArea = kRobustMinPartArea;
  // 3x3 erosions that separate touching animals into cores; 1 to 10.
  int erosions = kRobustErosions;
  // Pixels a core needs to count as an animal; >= 1.
  int minCoreArea = kRobustMinCoreArea;
  // Rounds of dividing a shared detection among its tracks; 1 to 20.
  int splitRounds = kRobustSplitRounds;
  // Rounds of fitting the bodies of a shared detection jointly to its pixels, for the position
  // written (a share's centre lies too far from the animal it touches): their union should
  // cover the detection and little else, one may lie over another; 0 to 20, 0 writes the
  // share's centre.
  int placeRounds = kRobustPlaceRounds;
  // In that fit, what a background pixel inside a body costs against what a detection pixel it
  // covers gains (1); (0, 10].
  double placeOutsideCost = kRobustPlaceOutsideCost;
  // The first turn of a body's axis tried in the fit, radians (halved as the fit settles); 0
  // to 1, 0 keeps the share's axis.
  double placeTurn = kRobustPlaceTurn;
  // Only bodies lying under the others by more than this (their chords' overlap summed over
  // the rows, pixels) are fitted; the others are written at their share's centre; >= 0.
  double placeMinHidden = kRobustPlaceMinHidden;
  // A fitted body is written at most this far from its share's centre, pixels (further, the
  // fit went astray: in a pile a body can slide under the others); > 0.
  double placeMaxShift = kRobustPlaceMaxShift;
  // Touching bodies are fitted as the silhouette learnt from the animals seen alone (large
  // abdomen, thin waist, head) rather than as ellipses, once it has been learnt from enough of
  // them; a body so fitted the frame before also starts the division of the next frame's
  // detection. False fits ellipses throughout.
  bool placeSilhouettes = true;
  // 3x3 erosions that strip legs and antennae before an animal alone is measured (its centre is
  // the body's, not pulled forward by the antennae); 0 to 5, 0 measures all its pixels.
  int coreErosions = kRobustCoreErosions;
  // Factor on a track's velocity for every frame it shares a detection: its prediction must not
  // carry it through the animal it touches; 0 to 1.
  double overlapDamping = kRobustOverlapDamping;
  // Consecutive frames without a detection after which a track is lost; >= 1.
  int lostAfterMisses = kRobustLostAfterMisses;
  // Frames a lost track waits to be found again before it ends; >= 0.
  int keepLostFrames = kRobustKeepLostFrames;
  // A lost track is found again by a new detection within refindRadius + refindGrowth x (frames
  // lost) of where it was last seen; both >= 0.
  double refindRadius = kRobustRefindRadius;
  double refindGrowth = kRobustRefindGrowth;
  // A detection holds at most one animal per duplicateArea areas of an animal (the recording's
  // single-animal area, or the largest of its tracks' own areas alone where that is larger);
  // tracks beyond that number on it for duplicateFrames frames in a row are surplus: the
  // youngest are set lost; >= 1 each.
  int duplicateFrames = kRobustDuplicateFrames;
  double duplicateArea = kRobustDuplicateArea;
  // And only while the detection's area is under duplicateCover times the sum of its tracks'
  // areas alone (a track never seen alone counts one single-animal area): animals in a pile
  // lie over each other, so its area counts too few of them, while a track that rides on
  // another's animal adds a whole animal to the sum; > 0, a huge value leaves it to the count.
  double duplicateCover = kRobustDuplicateCover;
  // Motion decides which end is the head only above this speed, pixels per frame; >= 0.
  double motionSpeed = kRobustMotionSpeed;
  // Weight of one frame's motion in the running head/tail vote; 0 to 1.
  double voteWeight = kRobustVoteWeight;
  // The mass's skewness along the body tells the head only above this size; >= 0.
  double skewMin = kRobustSkewMin;
  // An unclaimed detection starts a track only from this share of a single animal's area; >= 0.
  double birthArea = kRobustBirthArea;
  // A detection larger than its tracks' animals (their areas alone) by crowdArea single-animal
  // areas holds an animal no track follows (animals that lay over each other when they came
  // into view, or a track lost in a pile); after crowdFrames frames in a row it takes one more
  // track: one lost nearby, or a new one, on the part farthest from its tracks' bodies; > 0,
  // and >= 0 (0: never).
  double crowdArea = kRobustCrowdArea;
  int crowdFrames = kRobustCrowdFrames;
  // Areas of single-animal detections kept for their running median; >= 1.
  int areaHistory = kRobustAreaHistory;

  // Throws std::invalid_argument naming the first field out of its range and its value.
  void check() const;
  bool operator==(const RobustOptions&) const = default;
};

}  // namespace trailscope
