#pragma once

#include <utility>
#include <vector>

#include "track/contact_event.h"
#include "track/track.h"
#include "tracking/identity/settle_headings.h"

namespace trailscope {

// Settings of the identity pass. Distances are full-resolution pixels.
struct IdentityOptions {
  // Two animals whose centres are closer than this are in contact; their tracks are cut there;
  // > 0.
  double contactDistance = 20.0;
  // A pose measured alone on a body of more than this many times the recording's typical area
  // of an animal alone holds more than one animal (the tracker lost the other there): it counts
  // as in contact, and its looks are not the animal's; > 1.
  double mergedArea = 1.6;
  // A chain that ends before the recording does is joined to one that starts up to joinFrames
  // later (0: never), if it starts within contactDistance + joinSpeed pixels per frame between
  // of where the first ended, their looks and places cost at most joinCost nats (the places by
  // motionSigma and motionGrowth), and a chain was missing for all the frames between;
  // >= 0, >= 0, > 0.
  int joinFrames = 300;
  double joinSpeed = 1.5;
  double joinCost = 12.0;
  // The spread of where an animal leaves a contact around where it entered it: this much at
  // once, growing by `motionGrowth` per frame of the contact; > 0 and >= 0.
  double motionSigma = 10.0;
  double motionGrowth = 0.5;
  // Share of a contact's frames over which each side is carried on at its own velocity, 0 to 1.
  double motionCarry = 0.5;
  // An animal leaves a contact facing much as it entered it: a pairing whose headings differ
  // by an angle a costs headingCost * (1 - cos a) / (1 + frames / headingFrames) nats, frames
  // the contact's length (the longer it lasts, the more the animal may have turned). On demo
  // colonies this decides most contacts of look-alike animals, which motion alone gets wrong
  // where they stop side by side; >= 0 (0: heading not used) and > 0.
  double headingCost = 6.0;
  double headingFrames = 60.0;
  // A track that starts (or ends) within this many frames of another track's end (or start)
  // or contact, closer than contactDistance plus breakSpeed pixels per frame between, may
  // continue it: the tracker lost the animal and found it again; >= 0 and >= 0.
  int breakFrames = 15;
  double breakSpeed = 3.0;
  // Cost, in nats, of pairing otherwise than the tracker did; >= 0.
  double switchCost = 2.0;
  // More for it where the tracker kept its track at least apartDistance pixels from every other
  // through the contact (they shared a blob, but it could tell the bodies apart): there the
  // tracker's pairing was right 96 to 99 % of the time on demo scenes, against about half the
  // time where the tracks came closer than 14 pixels. Half of it for each such side of a link;
  // >= 0 and >= 0. The same where the track moved at most smoothStep pixels from one frame to
  // the next through the contact: each body fitted where it lies, a track that takes another
  // animal jumps by about the 6 to 8 pixels between touching animals' centres (on the demo's
  // 9,000-frame tuning colonies 5 raised IDF1 from 0.985 to 0.989, 6 and 7 lowered it to
  // 0.981, letting in such jumps); >= 0 (0: only tracks kept apart).
  double apartCost = 6.0;
  double apartDistance = 18.0;
  double smoothStep = 5.0;
  // Whether an animal's pace (how far it moves from one frame to the next while alone and
  // walking) counts with its looks: animals of one colony differ in how fast they walk, and on
  // demo colonies that told apart look-alikes of one shade and size. Its spread within
  // fragments, like the looks', sets its weight. A step shorter than standingShare times the
  // median step of animals alone is standing, not walking, and is not counted (an animal that
  // stood still before a contact and walks off after it is still itself); > 0.
  bool pace = true;
  double standingShare = 0.5;
  // A fragment's appearance samples count at most this often (neighbouring frames are not
  // independent); >= 1.
  int sampleCap = 50;
  // Part of the within-fragment variance added for every comparison: the same animal differs
  // between fragments (posture, place in the arena) more than within one; >= 0.
  double driftShare = 0.25;
  // Standard deviations beyond which a feature's difference counts linearly, not squared; > 0.
  double robustLimit = 3.0;
  // Cost, in nats, of leaving a fragment without a partner across a contact (a track lost or
  // born there); > 0.
  double unpairedCost = 200.0;
  // Rounds in which every contact is decided again, in order, with the appearance of the
  // chains on either side of it as the whole pass left them (an early decision had less to go
  // on); a round that changes nothing ends it; 0 to 20 (0: none).
  int refineRounds = 3;
  // Samples of each feature pooled on either side while refining, from the nearest fragment
  // on: enough to be sure, few enough that a wrong link further away counts little; >= 1.
  double refineSamples = 100.0;
  // Of two poses a chain holds in one frame, keep the better measured (alone, then in contact,
  // then interpolated; among equals, that of the track whose fragment of the chain lies nearer
  // in time) rather than the first track's: the other track often filled the frame by
  // interpolation while this one saw the animal alone. The other poses seen, unless within
  // strayApart pixels of another track's (a track riding on another's animal), are an animal
  // too (a track started or ended inside a contact, whose chain went on as another track
  // there): they go to a chain that lacks those frames and lies near them on either side, or
  // join a chain that ends or starts within breakFrames of them; else they are a track of their
  // own if they are at least strayTrackPoses poses, and are left out if fewer; > 0 and >= 1.
  bool measuredFirst = true;
  double strayApart = 5.0;
  int strayTrackPoses = 60;
  // How the head end is settled along each animal's whole track.
  HeadingSettleOptions heading;
  // A contact decided with a margin below this (nats; 4.6 is 100 : 1) counts as uncertain; >= 0.
  double confidentMargin = 4.6;

  // Throws std::invalid_argument naming the field and the value that is out of range.
  void check() const;
};

struct IdentityResult {
  // One track per identity, ids 0, 1, 2, ... in order of first frame.
  TrackList tracks;
  // Every contact with a choice to make (more than one animal in it), in order of first frame.
  std::vector<ContactEvent> events;
  int decided = 0;    // contacts with a choice
  int uncertain = 0;  // of those, decided with a margin below confidentMargin
  int changed = 0;    // of those, paired otherwise than the tracker had
  int joined = 0;     // chains joined across frames their animal was not seen in
  // Tracks never seen apart from other animals (first and last frame): their animals keep the
  // tracker's identities there.
  std::vector<std::pair<int, int>> unresolved;
};

// The identity pass over a finished run of a method that records pose kinds and appearances
// (the robust method): every track is cut into fragments where its animal is alone; fragments
// meet at contacts; at each contact the fragments entering are paired with those leaving by
// appearance (body size, grey and pace, pooled over the whole chain of fragments already linked),
// motion (where each left against where it entered) and heading (which way each faced leaving
// against entering), the most certain contacts first, so that
// a pairing is made with the most evidence the recording holds. Chains become the new tracks;
// poses inside a contact go to the chain on either side of its middle frame, and a frame a chain
// lacks is interpolated. Tracks that record no kinds are returned as they are.
IdentityResult assignIdentities(const TrackList& finished, const TrackList& active,
                                const IdentityOptions& options = {});

}  // namespace trailscope
