#pragma once

#include <array>
#include <vector>

#include "demo/arena.h"
#include "demo/random.h"

namespace trailscope::demo {

// Ant motion: correlated random walks with pauses and occasional meetings.

struct Ant {
  double x = 0.0, y = 0.0;
  double heading = 0.0;   // radians from +x toward +y
  double turnRate = 0.0;  // radians per frame
  double speed = 0.0;     // pixels per frame
  double cruise = 0.0;    // this ant's preferred speed
  double gait = 0.0;      // leg cycle phase
  int pause = 0;          // frames left standing still
  bool turnAway = false;  // turn off after this pause (it ends a meeting)
  int partner = -1;       // ant this one is walking up to
  int approach = 0;       // frames left to reach the partner
  int cooldown = 0;       // frames before it seeks company again
  std::array<double, 3> colour{};
};

// The ants of a scene and their motion, one step per frame.
class Colony {
 public:
  // An ant that stops on its way rests from kShortestRest to longestRest frames.
  Colony(const Arena& arena, double antLength, int count, int longestRest, Random& rng);

  const std::vector<Ant>& ants() const { return ants_; }

  void step(Random& rng);

 private:
  static constexpr double kMaxTurn = 0.2;  // radians per frame
  static constexpr double kPauseChance = 1.0 / 450.0;
  static constexpr double kMeetChance = 1.0 / 500.0;

  void placeApart(Ant& ant, Random& rng) const;

  void stepAnt(int index, Random& rng);

  void approachPartner(int index, Random& rng);

  void seekPartner(int index);

  // Near the wall an ant heading outward turns back toward the floor, harder the closer it gets.
  void steerOffWall(Ant& ant) const;

  // Moves along the heading; a step that would leave the walking ellipse reflects off the wall.
  void move(Ant& ant) const;

  Arena arena_;
  double length_;
  double scale_;
  int longestRest_;  // frames
  std::vector<Ant> ants_;
};

}  // namespace trailscope::demo
