#pragma once

#include <array>
#include <optional>
#include <vector>

#include "demo/arena.h"
#include "demo/random.h"

namespace trailscope::demo {

// Ant motion: correlated random walks with pauses and occasional meetings.

// The mean ant's colour (blue, green, red): dark brown to black.
inline constexpr std::array<double, 3> kAntColour = {26.0, 32.0, 42.0};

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
  double size = 1.0;      // body length and width over the mean ant's
  std::array<double, 3> colour{};
};

// The ants of a scene and their motion, one step per frame.
class Colony {
 public:
  // An ant that stops on its way rests from kShortestRest to longestRest frames.
  Colony(const Arena& arena, double antLength, int count, int longestRest, Random& rng);

  const std::vector<Ant>& ants() const { return ants_; }

  void step(Random& rng);

  // Gives each ant a size and, with a shade spread, a shade of its own: factors on the mean ant's
  // size and colour, uniform around 1 with the spreads (percent) as standard deviations. They come
  // from `looks`, a stream apart from the motion's, so that the ants walk the same ways whatever
  // they look like. Without a shade spread each ant keeps the shade the constructor gave it.
  void vary(double sizeSpread, std::optional<double> shadeSpread, Random& looks);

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
