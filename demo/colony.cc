/*
 * Moves a colony of ants inside the walking ellipse, one time step per call of step. Each ant
 * rests, heads for a partner or wanders, in that priority, and is then steered off the wall,
 * turned, sped up or slowed, and moved. Partner links are set and cleared on both ants together.
 * Ants are updated in place in index order from one generator, so later ants see the new positions
 * of earlier ones, and the order of draws is part of the result.
 */
#include "demo/colony.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "demo/scene_generator.h"

namespace trailscope::demo {

namespace {

// Into [-pi, pi].
double wrapAngle(double angle) { return std::remainder(angle, 2.0 * kPi); }

}  // namespace

Colony::Colony(const Arena& arena, double antLength, int count, int longestRest, Random& rng)
    : arena_(arena), length_(antLength), scale_(antLength / 40.0), longestRest_(longestRest) {
  ants_.reserve(count);
  for (int i = 0; i < count; ++i) {
    Ant ant;
    // Compares only with ants already in the list, so this one must be added after it is placed.
    placeApart(ant, rng);
    ant.heading = rng.uniform(-kPi, kPi);
    ant.cruise = rng.uniform(1.0, 2.4) * scale_;
    ant.speed = ant.cruise * rng.uniform(0.3, 1.0);
    ant.gait = rng.uniform(0.0, 2.0 * kPi);
    if (rng.chance(0.15)) ant.pause = rng.uniformInt(10, 90);
    ant.cooldown = rng.uniformInt(0, 120);
    // A few levels of spread between individuals.
    const double shade = rng.uniform(-6.0, 6.0);
    ant.colour = {kAntColour[0] + shade, kAntColour[1] + shade, kAntColour[2] + shade};
    ants_.push_back(ant);
  }
}

void Colony::vary(double sizeSpread, std::optional<double> shadeSpread, Random& looks) {
  // A uniform draw has the standard deviation of its half-width over sqrt(3), and bounds.
  auto factor = [&looks](double percent) {
    // The root of 3 makes percent the standard deviation: 10 gives factors between about 0.83 and
    // 1.17.
    return 1.0 + percent / 100.0 * std::sqrt(3.0) * looks.uniform(-1.0, 1.0);
  };
  for (Ant& ant : ants_) {
    // Both drawn for every ant, so that either spread leaves the other's draws as they were.
    ant.size = factor(sizeSpread);
    const double shade = factor(shadeSpread.value_or(0.0));
    if (shadeSpread) {
      for (int c = 0; c < 3; ++c) ant.colour[c] = kAntColour[c] * shade;
    }
  }
}

void Colony::step(Random& rng) {
  for (std::size_t i = 0; i < ants_.size(); ++i) stepAnt(static_cast<int>(i), rng);
}

void Colony::placeApart(Ant& ant, Random& rng) const {
  for (int attempt = 0;; ++attempt) {
    double u, v;
    // Draws from the square until a point falls in the unit disc, then stretches it to the walking
    // ellipse, which spreads ants evenly over it.
    do {
      u = rng.uniform(-1.0, 1.0);
      v = rng.uniform(-1.0, 1.0);
    } while (u * u + v * v >= 1.0);
    ant.x = arena_.cx + u * arena_.walkA;
    ant.y = arena_.cy + v * arena_.walkB;
    bool clear = true;
    for (const Ant& other : ants_) {
      if (std::hypot(other.x - ant.x, other.y - ant.y) < 1.3 * length_) clear = false;
    }
    // The 101st try is accepted even if it is too close to another ant, so a crowded arena can't
    // loop forever.
    if (clear || attempt == 100) return;
  }
}

void Colony::stepAnt(int index, Random& rng) {
  Ant& ant = ants_[index];
  if (ant.cooldown > 0) --ant.cooldown;
  double targetSpeed = ant.cruise;
  double speedRate = 0.1;
  if (ant.pause > 0) {
    --ant.pause;
    targetSpeed = 0.0;
    speedRate = 0.3;
    ant.turnRate *= 0.8;
    ant.heading += 0.01 * rng.normal();  // shifting on the spot
    // The sharp turn after a meeting waits for the last step of the pause, so the ant leaves in a
    // new direction instead of spinning while it stands.
    if (ant.pause == 0 && ant.turnAway) {
      ant.turnAway = false;
      ant.turnRate = rng.sign() * rng.uniform(0.06, 0.12);
    }
  } else if (ant.partner >= 0) {
    approachPartner(index, rng);
  } else {
    // The decay pulls the turn rate back toward straight while the noise keeps it wandering, which
    // gives smooth curves.
    ant.turnRate = 0.92 * ant.turnRate + 0.012 * rng.normal();
    if (rng.chance(kPauseChance)) {
      ant.pause = rng.uniformInt(kShortestRest, longestRest_);
    } else if (ant.cooldown == 0 && rng.chance(kMeetChance)) {
      seekPartner(index);
    }
  }
  // Comes after the branches, so it acts on whichever turn rate they chose, and before the clamp,
  // so the sum still obeys kMaxTurn.
  steerOffWall(ant);
  ant.turnRate = std::clamp(ant.turnRate, -kMaxTurn, kMaxTurn);
  ant.heading = wrapAngle(ant.heading + ant.turnRate);
  // Closes a fixed share of the gap to the target: a resting ant keeps 0.7 of its speed each step.
  // Noise is left out at rest so that it can settle.
  ant.speed += speedRate * (targetSpeed - ant.speed);
  if (targetSpeed > 0.0) ant.speed += 0.03 * scale_ * rng.normal();
  ant.speed = std::clamp(ant.speed, 0.0, 3.5 * scale_);
  move(ant);
  // One leg cycle per 0.55 body lengths walked, so the legs stop with the ant. At length 40 a
  // cycle is 22 pixels, and a speed of 2.2 advances it by a tenth.
  ant.gait = std::remainder(ant.gait + 2.0 * kPi * ant.speed / (0.55 * length_), 2.0 * kPi);
}

void Colony::approachPartner(int index, Random& rng) {
  Ant& ant = ants_[index];
  Ant& other = ants_[ant.partner];
  const double dx = other.x - ant.x;
  const double dy = other.y - ant.y;
  // The first of the pair to come within range ends the approach for both, so the other doesn't
  // run this again.
  if (std::hypot(dx, dy) < 0.9 * length_) {
    // Antennation: both stop a while, then turn off.
    for (Ant* member : {&ant, &other}) {
      member->partner = -1;
      member->pause = rng.uniformInt(20, 60);
      member->turnAway = true;
      member->cooldown = 300;
    }
    return;
  }
  // Gives up after 150 steps without a meeting and frees both ants; the cooldown keeps them from
  // pairing again at once.
  if (--ant.approach <= 0) {
    ant.partner = other.partner = -1;
    ant.cooldown = other.cooldown = 150;
    return;
  }
  // Wrapped so the ant turns the short way: bearing -3 and heading 3 differ by -6, which becomes
  // about 0.28.
  const double miss = wrapAngle(std::atan2(dy, dx) - ant.heading);
  ant.turnRate = std::clamp(0.15 * miss, -kMaxTurn, kMaxTurn) + 0.005 * rng.normal();
}

// Pairs the ant with the nearest free one within 12 body lengths, or does nothing if there is
// none. The caller has already checked that the seeker itself is free.
void Colony::seekPartner(int index) {
  Ant& ant = ants_[index];
  int best = -1;
  double bestDistance = 12.0 * length_;
  for (std::size_t j = 0; j < ants_.size(); ++j) {
    const Ant& other = ants_[j];
    if (static_cast<int>(j) == index || other.pause > 0 || other.partner >= 0 ||
        other.cooldown > 0) {
      continue;
    }
    const double distance = std::hypot(other.x - ant.x, other.y - ant.y);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(j);
    }
  }
  if (best < 0) return;
  ant.partner = best;
  ants_[best].partner = index;
  ant.approach = ants_[best].approach = 150;
}

void Colony::steerOffWall(Ant& ant) const {
  const double radius = std::sqrt(arena_.walkRadius2(ant.x, ant.y));
  if (radius < 0.8) return;
  // Outward normal of the walking ellipse through the ant: the gradient of walkRadius2 without its
  // factor 2. The radius is at least 0.8 here, so its length isn't zero.
  double nx = (ant.x - arena_.cx) / (arena_.walkA * arena_.walkA);
  double ny = (ant.y - arena_.cy) / (arena_.walkB * arena_.walkB);
  const double norm = std::hypot(nx, ny);
  nx /= norm;
  ny /= norm;
  const double dirX = std::cos(ant.heading);
  const double dirY = std::sin(ant.heading);
  const double outward = dirX * nx + dirY * ny;
  if (outward <= 0.0) return;
  // Grows from nothing at radius 0.8 to 0.06 at the edge, and is weaker for a glancing path.
  const double turn = 0.06 * std::min(1.0, (radius - 0.8) / 0.2) * outward;
  // A positive cross product means the normal lies at a larger angle than the heading, so turning
  // down leads away from the wall.
  ant.turnRate += (dirX * ny - dirY * nx > 0.0) ? -turn : turn;
}

// Takes the step only if it ends inside the walking ellipse. Otherwise it mirrors the heading
// about the normal at the current position and tries once more; if that fails too, the ant keeps
// its place with the new heading. An ant that starts inside therefore stays inside.
void Colony::move(Ant& ant) const {
  double x = ant.x + ant.speed * std::cos(ant.heading);
  double y = ant.y + ant.speed * std::sin(ant.heading);
  if (arena_.walkRadius2(x, y) <= 1.0) {
    ant.x = x;
    ant.y = y;
    return;
  }
  double nx = (ant.x - arena_.cx) / (arena_.walkA * arena_.walkA);
  double ny = (ant.y - arena_.cy) / (arena_.walkB * arena_.walkB);
  const double norm = std::hypot(nx, ny);
  if (norm > 0.0) {
    nx /= norm;
    ny /= norm;
    double dirX = std::cos(ant.heading);
    double dirY = std::sin(ant.heading);
    const double along = dirX * nx + dirY * ny;
    // Only an outward heading is mirrored; one already pointing inward would be sent back at the
    // wall.
    if (along > 0.0) {
      dirX -= 2.0 * along * nx;
      dirY -= 2.0 * along * ny;
      ant.heading = std::atan2(dirY, dirX);
      ant.turnRate *= -0.5;
    }
  }
  x = ant.x + ant.speed * std::cos(ant.heading);
  y = ant.y + ant.speed * std::sin(ant.heading);
  if (arena_.walkRadius2(x, y) <= 1.0) {
    ant.x = x;
    ant.y = y;
  }
}

}  // namespace trailscope::demo
