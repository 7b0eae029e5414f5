#include "demo/scene_generator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace trailscope {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFramesPerSecond = 30.0;

// std::mt19937_64 is defined bit for bit by the C++ standard and the distributions below are plain
// arithmetic, so a seed always gives the same scene (the standard distributions are not portable).
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t bits() { return engine_(); }
  // [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // [lo, hi]; the modulo bias is below 2^-50 for the small ranges used here.
  int uniformInt(int lo, int hi) {
    return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(double p) { return uniform() < p; }
  double sign() { return chance(0.5) ? 1.0 : -1.0; }
  // Box-Muller; 1 - uniform() keeps the logarithm finite.
  double normal() {
    const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
    return radius * std::cos(2.0 * kPi * uniform());
  }

 private:
  std::mt19937_64 engine_;
};

// Sensor noise needs about a billion random bytes for the default scene; splitmix64 makes them at
// a fraction of the cost of the Mersenne twister.
class NoiseBits {
 public:
  explicit NoiseBits(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// Writes one output file with the C library so that a failure comes with its errno cause.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path path) : path_(std::move(path)) {
    errno = 0;
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) fail();
  }

  void write(const void* data, std::size_t size) {
    errno = 0;
    if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size) fail();
  }
  void write(const std::string& text) { write(text.data(), text.size()); }

  // Reports the errors that only show when buffered data reaches the disk.
  void close() {
    errno = 0;
    const bool flushed = std::fflush(file_.get()) == 0;
    const int flushErrno = errno;
    const bool closed = std::fclose(file_.release()) == 0;
    if (!flushed) errno = flushErrno;
    if (!flushed || !closed) fail();
  }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  [[noreturn]] void fail() const {
    throw SceneError(path_, errno != 0 ? std::strerror(errno) : "write failed");
  }

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Closer> file_;
};

void writePng(const std::filesystem::path& path, const cv::Mat& image) {
  std::vector<unsigned char> bytes;
  try {
    if (!cv::imencode(".png", image, bytes)) throw SceneError(path, "PNG encoding failed");
  } catch (const cv::Exception& e) {
    throw SceneError(path, "PNG encoding failed: " + e.err);
  }
  OutputFile file(path);
  file.write(bytes.data(), bytes.size());
  file.close();
}

// ---------------------------------------------------------------------------------------------
// Ant body, in body lengths: t runs along the axis toward the head, n across it.

struct BodyEllipse {
  double t, a, b;  // centre on the axis, semi-axis along it, semi-axis across it
};

struct LegJoints {
  double attachT;       // on the thorax axis, relative to the thorax centre
  double kneeT, kneeN;  // relative to the attachment point, right-hand side
  double footT, footN;
};

// Gaster, thorax (mesosoma) and head. They overlap so the waist never breaks the silhouette that
// a tracker thresholds. Tail at -0.5, head front at +0.45; antennae and legs reach further.
constexpr std::array<BodyEllipse, 3> kRawBody = {{
    {-0.27, 0.23, 0.14},
    {0.04, 0.16, 0.08},
    {0.32, 0.13, 0.105},
}};
constexpr int kThorax = 1;
constexpr int kHead = 2;

constexpr std::array<LegJoints, 3> kLegs = {{
    {0.07, 0.10, 0.15, 0.24, 0.22},
    {0.0, 0.01, 0.19, -0.05, 0.33},
    {-0.07, -0.10, 0.17, -0.30, 0.30},
}};

// Antenna: base on the head front, elbow, tip; relative to the head centre, right-hand side.
constexpr std::array<double, 6> kAntenna = {0.08, 0.04, 0.15, 0.14, 0.28, 0.15};

// Truth reports the area centroid of the three body ellipses; the body is shifted to put it at
// the origin so the drawn ant, the template and the truth agree on where the ant is.
std::array<BodyEllipse, 3> centredBody() {
  double weighted = 0.0;
  double area = 0.0;
  for (const BodyEllipse& part : kRawBody) {
    weighted += part.t * part.a * part.b;
    area += part.a * part.b;
  }
  std::array<BodyEllipse, 3> body = kRawBody;
  for (BodyEllipse& part : body) part.t -= weighted / area;
  return body;
}

// How far the outline reaches along and across the axis from the centroid, in body lengths.
double bodyReachAlong(const std::array<BodyEllipse, 3>& body) {
  double reach = 0.0;
  for (const BodyEllipse& part : body) reach = std::max(reach, std::abs(part.t) + part.a);
  return reach;
}

double bodyReachAcross(const std::array<BodyEllipse, 3>& body) {
  double reach = 0.0;
  for (const BodyEllipse& part : body) reach = std::max(reach, part.b);
  return reach;
}

// Signed distance in pixels from (dx, dy) (relative to the centre, in the ellipse's own axes) to
// the boundary of an ellipse, negative inside. First order: exact on the boundary and close within
// a few pixels of it, which is all that anti-aliasing and edge shading need.
double ellipseDistance(double u, double v, double a, double b) {
  const double f = u * u / (a * a) + v * v / (b * b);
  const double gu = u / (a * a);
  const double gv = v / (b * b);
  const double gradient = 2.0 * std::sqrt(gu * gu + gv * gv);
  if (gradient < 1e-12) return -std::max(a, b);
  return (f - 1.0) / gradient;
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// ---------------------------------------------------------------------------------------------
// Arena: an elliptic dish floor, a wall ring around it and the bench surround.

struct Arena {
  double cx = 0.0, cy = 0.0;
  double a = 0.0, b = 0.0;          // floor semi-axes
  double wall = 0.0;                // wall ring width
  double walkA = 0.0, walkB = 0.0;  // ellipse that holds every body centre

  double floorDistance(double x, double y) const { return ellipseDistance(x - cx, y - cy, a, b); }
  // Squared normalised radius in the walking ellipse: <= 1 keeps the whole ant on the floor.
  double walkRadius2(double x, double y) const {
    const double u = (x - cx) / walkA;
    const double v = (y - cy) / walkB;
    return u * u + v * v;
  }
};

Arena makeArena(int width, int height, double antLength) {
  Arena arena;
  const double side = std::min(width, height);
  const double border = std::max(2.0, std::round(0.035 * side));
  arena.wall = std::max(2.0, std::round(0.018 * side));
  arena.cx = (width - 1) / 2.0;
  arena.cy = (height - 1) / 2.0;
  arena.a = width / 2.0 - border - arena.wall;
  arena.b = height / 2.0 - border - arena.wall;
  // Legs and antennae reach about 0.6 body lengths from the centre.
  const double keepOff = 0.6 * antLength + 1.0;
  arena.walkA = std::max(1.0, arena.a - keepOff);
  arena.walkB = std::max(1.0, arena.b - keepOff);
  return arena;
}

// Smooth random texture: values on a grid of the given spacing, blended with smoothstep.
cv::Mat1f valueNoise(Random& rng, int width, int height, double spacing) {
  const int cols = static_cast<int>(width / spacing) + 2;
  const int rows = static_cast<int>(height / spacing) + 2;
  std::vector<double> grid(static_cast<std::size_t>(cols) * rows);
  for (double& value : grid) value = rng.uniform(-1.0, 1.0);
  auto smooth = [](double f) { return f * f * (3.0 - 2.0 * f); };
  cv::Mat1f noise(height, width);
  for (int y = 0; y < height; ++y) {
    const double gy = y / spacing;
    const int iy = static_cast<int>(gy);
    const double fy = smooth(gy - iy);
    for (int x = 0; x < width; ++x) {
      const double gx = x / spacing;
      const int ix = static_cast<int>(gx);
      const double fx = smooth(gx - ix);
      const double* row0 = &grid[static_cast<std::size_t>(iy) * cols + ix];
      const double* row1 = row0 + cols;
      const double top = row0[0] + (row0[1] - row0[0]) * fx;
      const double bottom = row1[0] + (row1[1] - row1[0]) * fx;
      noise(y, x) = static_cast<float>(top + (bottom - top) * fy);
    }
  }
  return noise;
}

cv::Mat3b drawBackground(Random& rng, const Arena& arena, int width, int height, double scale) {
  const cv::Mat1f coarse = valueNoise(rng, width, height, std::max(4.0, 110.0 * scale));
  const cv::Mat1f medium = valueNoise(rng, width, height, std::max(2.0, 28.0 * scale));
  const cv::Mat1f fine = valueNoise(rng, width, height, std::max(1.5, 6.0 * scale));
  // Paper-white floor under a lamp, a grey plastic wall, a dark brown bench.
  constexpr std::array<double, 3> kFloor = {190.0, 198.0, 205.0};
  constexpr std::array<double, 3> kBench = {48.0, 58.0, 70.0};
  constexpr std::array<double, 3> kWallInner = {128.0, 132.0, 136.0};
  constexpr std::array<double, 3> kWallOuter = {170.0, 174.0, 178.0};
  cv::Mat3b image(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double grain = rng.uniform(-1.0, 1.0);
      const double d = arena.floorDistance(x, y);
      const double u = (x - arena.cx) / arena.a;
      const double v = (y - arena.cy) / arena.b;
      const double vignette = 1.0 - 0.07 * std::min(1.0, u * u + v * v);
      // The wall casts a soft shadow on the floor next to it.
      const double shadow = 26.0 * std::pow(clamp01(1.0 + d / (0.9 * arena.wall)), 2.0);
      const double floorTexture =
          4.0 * coarse(y, x) + 2.0 * medium(y, x) + 1.0 * fine(y, x) + grain;
      const double benchTexture =
          6.0 * coarse(y, x) + 4.0 * medium(y, x) + 3.0 * fine(y, x) + 2.0 * grain;
      // Edges ramp over two pixels, as through a real lens; hard edges ring after compression.
      const double onFloor = clamp01(0.5 - d / 2.0);
      const double onWall = clamp01(0.5 - (d - arena.wall) / 2.0);
      const double across = clamp01(d / arena.wall);
      cv::Vec3b& pixel = image(y, x);
      for (int c = 0; c < 3; ++c) {
        const double floor = kFloor[c] * vignette - shadow + floorTexture;
        const double wall = kWallInner[c] + (kWallOuter[c] - kWallInner[c]) * across + grain;
        const double bench = kBench[c] + benchTexture;
        const double value =
            onFloor * floor + (1.0 - onFloor) * (onWall * wall + (1.0 - onWall) * bench);
        pixel[c] = cv::saturate_cast<uchar>(value);
      }
    }
  }
  return image;
}

cv::Mat1b drawMask(const Arena& arena, int width, int height) {
  cv::Mat1b mask(height, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) mask(y, x) = arena.floorDistance(x, y) < 0.0 ? 255 : 0;
  }
  return mask;
}

// The body alone at quarter scale, pointing along +x, centroid in the middle pixel; 4x4
// supersampling decides which pixels are at least half covered.
cv::Mat3b drawTemplate(double antLength) {
  const std::array<BodyEllipse, 3> body = centredBody();
  const double length = antLength / 4.0;
  auto oddAtLeast = [](double size) {
    const int n = std::max(1, static_cast<int>(std::ceil(size)));
    return n % 2 == 1 ? n : n + 1;
  };
  const int width = oddAtLeast(2.0 * bodyReachAlong(body) * length);
  const int height = oddAtLeast(2.0 * bodyReachAcross(body) * length + 2.0);
  cv::Mat3b model(height, width, cv::Vec3b(0, 0, 0));
  constexpr int kSub = 4;
  bool any = false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double t = (x - (width - 1) / 2.0 + (sx + 0.5) / kSub - 0.5) / length;
          const double n = (y - (height - 1) / 2.0 + (sy + 0.5) / kSub - 0.5) / length;
          for (const BodyEllipse& part : body) {
            const double u = (t - part.t) / part.a;
            const double v = n / part.b;
            if (u * u + v * v <= 1.0) {
              ++inside;
              break;
            }
          }
        }
      }
      if (2 * inside >= kSub * kSub) {
        model(y, x) = cv::Vec3b(255, 255, 255);
        any = true;
      }
    }
  }
  // A scene small enough to make the ant sub-pixel still gets a usable template.
  if (!any) model((height - 1) / 2, (width - 1) / 2) = cv::Vec3b(255, 255, 255);
  return model;
}

// ---------------------------------------------------------------------------------------------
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

// Into [-pi, pi].
double wrapAngle(double angle) { return std::remainder(angle, 2.0 * kPi); }

class Colony {
 public:
  Colony(const Arena& arena, double antLength, int count, Random& rng)
      : arena_(arena), length_(antLength), scale_(antLength / 40.0) {
    ants_.reserve(count);
    for (int i = 0; i < count; ++i) {
      Ant ant;
      placeApart(ant, rng);
      ant.heading = rng.uniform(-kPi, kPi);
      ant.cruise = rng.uniform(1.0, 2.4) * scale_;
      ant.speed = ant.cruise * rng.uniform(0.3, 1.0);
      ant.gait = rng.uniform(0.0, 2.0 * kPi);
      if (rng.chance(0.15)) ant.pause = rng.uniformInt(10, 90);
      ant.cooldown = rng.uniformInt(0, 120);
      // Dark brown to black; a few levels of spread between individuals.
      const double shade = rng.uniform(-6.0, 6.0);
      ant.colour = {26.0 + shade, 32.0 + shade, 42.0 + shade};
      ants_.push_back(ant);
    }
  }

  const std::vector<Ant>& ants() const { return ants_; }

  void step(Random& rng) {
    for (std::size_t i = 0; i < ants_.size(); ++i) stepAnt(static_cast<int>(i), rng);
  }

 private:
  static constexpr double kMaxTurn = 0.2;  // radians per frame
  static constexpr double kPauseChance = 1.0 / 450.0;
  static constexpr double kMeetChance = 1.0 / 500.0;

  void placeApart(Ant& ant, Random& rng) const {
    for (int attempt = 0;; ++attempt) {
      double u, v;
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
      if (clear || attempt == 100) return;
    }
  }

  void stepAnt(int index, Random& rng) {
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
      if (ant.pause == 0 && ant.turnAway) {
        ant.turnAway = false;
        ant.turnRate = rng.sign() * rng.uniform(0.06, 0.12);
      }
    } else if (ant.partner >= 0) {
      approachPartner(index, rng);
    } else {
      ant.turnRate = 0.92 * ant.turnRate + 0.012 * rng.normal();
      if (rng.chance(kPauseChance)) {
        ant.pause = rng.uniformInt(15, 120);
      } else if (ant.cooldown == 0 && rng.chance(kMeetChance)) {
        seekPartner(index);
      }
    }
    steerOffWall(ant);
    ant.turnRate = std::clamp(ant.turnRate, -kMaxTurn, kMaxTurn);
    ant.heading = wrapAngle(ant.heading + ant.turnRate);
    ant.speed += speedRate * (targetSpeed - ant.speed);
    if (targetSpeed > 0.0) ant.speed += 0.03 * scale_ * rng.normal();
    ant.speed = std::clamp(ant.speed, 0.0, 3.5 * scale_);
    move(ant);
    ant.gait = std::remainder(ant.gait + 2.0 * kPi * ant.speed / (0.55 * length_), 2.0 * kPi);
  }

  void approachPartner(int index, Random& rng) {
    Ant& ant = ants_[index];
    Ant& other = ants_[ant.partner];
    const double dx = other.x - ant.x;
    const double dy = other.y - ant.y;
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
    if (--ant.approach <= 0) {
      ant.partner = other.partner = -1;
      ant.cooldown = other.cooldown = 150;
      return;
    }
    const double miss = wrapAngle(std::atan2(dy, dx) - ant.heading);
    ant.turnRate = std::clamp(0.15 * miss, -kMaxTurn, kMaxTurn) + 0.005 * rng.normal();
  }

  void seekPartner(int index) {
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

  // Near the wall an ant heading outward turns back toward the floor, harder the closer it gets.
  void steerOffWall(Ant& ant) const {
    const double radius = std::sqrt(arena_.walkRadius2(ant.x, ant.y));
    if (radius < 0.8) return;
    double nx = (ant.x - arena_.cx) / (arena_.walkA * arena_.walkA);
    double ny = (ant.y - arena_.cy) / (arena_.walkB * arena_.walkB);
    const double norm = std::hypot(nx, ny);
    nx /= norm;
    ny /= norm;
    const double dirX = std::cos(ant.heading);
    const double dirY = std::sin(ant.heading);
    const double outward = dirX * nx + dirY * ny;
    if (outward <= 0.0) return;
    const double turn = 0.06 * std::min(1.0, (radius - 0.8) / 0.2) * outward;
    ant.turnRate += (dirX * ny - dirY * nx > 0.0) ? -turn : turn;
  }

  // Moves along the heading; a step that would leave the walking ellipse reflects off the wall.
  void move(Ant& ant) const {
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

  Arena arena_;
  double length_;
  double scale_;
  std::vector<Ant> ants_;
};

// ---------------------------------------------------------------------------------------------
// Drawing ants into a frame.

class AntPainter {
 public:
  explicit AntPainter(double antLength)
      : length_(antLength),
        body_(centredBody()),
        legHalfWidth_(std::max(0.35, 0.014 * antLength)),
        antennaHalfWidth_(std::max(0.3, 0.011 * antLength)) {}

  void paint(cv::Mat3b& frame, const Ant& ant) {
    const double reach = 0.8 * length_ + 2.0;
    const int x0 = std::max(0, static_cast<int>(std::floor(ant.x - reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(ant.y - reach)));
    const int x1 = std::min(frame.cols, static_cast<int>(std::ceil(ant.x + reach)) + 1);
    const int y1 = std::min(frame.rows, static_cast<int>(std::ceil(ant.y + reach)) + 1);
    if (x0 >= x1 || y0 >= y1) return;
    window_ = cv::Rect(x0, y0, x1 - x0, y1 - y0);
    alpha_.assign(static_cast<std::size_t>(window_.area()), 0.0);
    cos_ = std::cos(ant.heading);
    sin_ = std::sin(ant.heading);
    originX_ = ant.x;
    originY_ = ant.y;

    for (const BodyEllipse& part : body_) paintEllipse(part);
    paintLegs(ant.gait);
    paintAntennae();

    for (int y = 0; y < window_.height; ++y) {
      cv::Vec3b* row = frame.ptr<cv::Vec3b>(window_.y + y) + window_.x;
      const double* alpha = &alpha_[static_cast<std::size_t>(y) * window_.width];
      for (int x = 0; x < window_.width; ++x) {
        if (alpha[x] <= 0.0) continue;
        for (int c = 0; c < 3; ++c) {
          const double value = row[x][c] + alpha[x] * (ant.colour[c] - row[x][c]);
          row[x][c] = cv::saturate_cast<uchar>(value);
        }
      }
    }
  }

 private:
  // Body coordinates (body lengths) to frame pixels.
  cv::Point2d toFrame(double t, double n) const {
    return {originX_ + length_ * (t * cos_ - n * sin_), originY_ + length_ * (t * sin_ + n * cos_)};
  }

  template <typename Coverage>
  void paintBox(double minX, double minY, double maxX, double maxY, Coverage coverage) {
    const int x0 = std::max(window_.x, static_cast<int>(std::floor(minX)));
    const int y0 = std::max(window_.y, static_cast<int>(std::floor(minY)));
    const int x1 = std::min(window_.x + window_.width - 1, static_cast<int>(std::ceil(maxX)));
    const int y1 = std::min(window_.y + window_.height - 1, static_cast<int>(std::ceil(maxY)));
    for (int y = y0; y <= y1; ++y) {
      double* row = &alpha_[static_cast<std::size_t>(y - window_.y) * window_.width - window_.x];
      for (int x = x0; x <= x1; ++x) row[x] = std::max(row[x], coverage(x, y));
    }
  }

  void paintEllipse(const BodyEllipse& part) {
    const cv::Point2d centre = toFrame(part.t, 0.0);
    const double a = part.a * length_;
    const double b = part.b * length_;
    const double extentX = std::sqrt(a * a * cos_ * cos_ + b * b * sin_ * sin_) + 1.5;
    const double extentY = std::sqrt(a * a * sin_ * sin_ + b * b * cos_ * cos_) + 1.5;
    // An ellipse smaller than a pixel darkens it by its area at most.
    const double peak = std::min(1.0, kPi * a * b);
    paintBox(centre.x - extentX, centre.y - extentY, centre.x + extentX, centre.y + extentY,
             [&](int x, int y) {
               const double dx = x - centre.x;
               const double dy = y - centre.y;
               const double u = dx * cos_ + dy * sin_;
               const double v = -dx * sin_ + dy * cos_;
               return std::min(peak, clamp01(0.5 - ellipseDistance(u, v, a, b)));
             });
  }

  void paintSegment(cv::Point2d p, cv::Point2d q, double halfWidth) {
    const double pad = halfWidth + 1.5;
    const cv::Point2d pq = q - p;
    const double length2 = pq.dot(pq);
    const double peak = std::min(1.0, 2.0 * halfWidth);
    paintBox(std::min(p.x, q.x) - pad, std::min(p.y, q.y) - pad, std::max(p.x, q.x) + pad,
             std::max(p.y, q.y) + pad, [&](int x, int y) {
               const cv::Point2d w(x - p.x, y - p.y);
               const double s = length2 > 0.0 ? std::clamp(w.dot(pq) / length2, 0.0, 1.0) : 0.0;
               const double ex = w.x - s * pq.x;
               const double ey = w.y - s * pq.y;
               const double distance = std::sqrt(ex * ex + ey * ey);
               return std::clamp(halfWidth + 0.5 - distance, 0.0, peak);
             });
  }

  // Alternating tripods: front and hind legs of one side swing with the middle leg of the other.
  void paintLegs(double gait) {
    const double thoraxT = body_[kThorax].t;
    for (int side : {1, -1}) {
      for (std::size_t leg = 0; leg < kLegs.size(); ++leg) {
        const LegJoints& joints = kLegs[leg];
        const bool firstTripod = (leg == 1) == (side == 1);
        const double swing = 0.22 * std::sin(gait + (firstTripod ? 0.0 : kPi));
        const double c = std::cos(swing);
        const double s = std::sin(swing);
        auto rotate = [&](double t, double n) {
          return std::array<double, 2>{t * c - n * s, t * s + n * c};
        };
        const double attachT = thoraxT + joints.attachT;
        const auto knee = rotate(joints.kneeT, joints.kneeN);
        const auto foot = rotate(joints.footT, joints.footN);
        const cv::Point2d attach = toFrame(attachT, 0.0);
        const cv::Point2d kneeP = toFrame(attachT + knee[0], side * knee[1]);
        const cv::Point2d footP = toFrame(attachT + foot[0], side * foot[1]);
        paintSegment(attach, kneeP, legHalfWidth_);
        paintSegment(kneeP, footP, legHalfWidth_);
      }
    }
  }

  void paintAntennae() {
    const double headT = body_[kHead].t;
    for (int side : {1, -1}) {
      const cv::Point2d base = toFrame(headT + kAntenna[0], side * kAntenna[1]);
      const cv::Point2d elbow = toFrame(headT + kAntenna[2], side * kAntenna[3]);
      const cv::Point2d tip = toFrame(headT + kAntenna[4], side * kAntenna[5]);
      paintSegment(base, elbow, antennaHalfWidth_);
      paintSegment(elbow, tip, antennaHalfWidth_);
    }
  }

  double length_;
  std::array<BodyEllipse, 3> body_;
  double legHalfWidth_;
  double antennaHalfWidth_;
  cv::Rect window_;
  std::vector<double> alpha_;
  double cos_ = 1.0, sin_ = 0.0;
  double originX_ = 0.0, originY_ = 0.0;
};

// Sensor noise: binomial(16, 1/2) - 8 per channel, standard deviation 2 gray levels, at most 8.
class SensorNoise {
 public:
  explicit SensorNoise(std::uint64_t seed) : bits_(seed) {}

  void apply(cv::Mat3b& frame) {
    const std::size_t size = frame.total() * 3;
    counts_.resize((size + 7) / 8 * 8);
    // Each byte lane holds the bit count of one byte from each of two draws: 16 fair coins.
    for (std::size_t i = 0; i < counts_.size(); i += 8) {
      const std::uint64_t lanes = byteCounts(bits_.next()) + byteCounts(bits_.next());
      std::memcpy(&counts_[i], &lanes, 8);
    }
    // Kept branch-free so the compiler vectorises it; this runs a billion times for the default.
    uchar* data = frame.ptr<uchar>(0);
    for (std::size_t i = 0; i < size; ++i) {
      data[i] = static_cast<uchar>(std::clamp(data[i] + counts_[i] - 8, 0, 255));
    }
  }

 private:
  static std::uint64_t byteCounts(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  }

  NoiseBits bits_;
  std::vector<std::uint8_t> counts_;
};

void appendFixed(std::string& out, double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  out.append(buffer, result.ptr);
}

void appendTruthRows(std::string& out, int frame, const std::vector<Ant>& ants) {
  for (std::size_t i = 0; i < ants.size(); ++i) {
    const Ant& ant = ants[i];
    double degrees = std::fmod(ant.heading * 180.0 / kPi, 360.0);
    if (degrees < 0.0) degrees += 360.0;
    if (degrees >= 359.9995) degrees = 0.0;  // would print as 360.000
    out += std::to_string(frame);
    out += ',';
    out += std::to_string(i + 1);
    out += ',';
    appendFixed(out, ant.x);
    out += ',';
    appendFixed(out, ant.y);
    out += ',';
    appendFixed(out, degrees + 0.0);  // + 0.0 turns -0 into 0
    out += '\n';
  }
}

void prepareFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw SceneError(folder, error.message());
  if (!std::filesystem::is_directory(folder, error)) throw SceneError(folder, "not a directory");
}

}  // namespace

void validateSceneOptions(const SceneOptions& options) {
  auto require = [](bool ok, const std::string& message) {
    if (!ok) throw std::invalid_argument(message);
  };
  require(options.ants >= 0 && options.ants <= kSceneMaxAnts,
          "ants must be from 0 to " + std::to_string(kSceneMaxAnts));
  require(options.frames >= 1 && options.frames <= kSceneMaxFrames,
          "frames must be from 1 to " + std::to_string(kSceneMaxFrames));
  const std::string sides =
      " from " + std::to_string(kSceneMinSide) + " to " + std::to_string(kSceneMaxSide);
  require(
      options.width >= kSceneMinSide && options.width <= kSceneMaxSide && options.width % 2 == 0,
      "width must be an even number" + sides);
  require(
      options.height >= kSceneMinSide && options.height <= kSceneMaxSide && options.height % 2 == 0,
      "height must be an even number" + sides);
}

double sceneAntLength(const SceneOptions& options) {
  return 40.0 * std::min(options.width / 720.0, options.height / 480.0);
}

void generateScene(const std::filesystem::path& folder, const SceneOptions& options,
                   const SceneProgress& progress) {
  validateSceneOptions(options);
  prepareFolder(folder);
  const double antLength = sceneAntLength(options);
  const int width = options.width;
  const int height = options.height;
  Random rng(options.seed);
  const Arena arena = makeArena(width, height, antLength);

  const cv::Mat3b background = drawBackground(rng, arena, width, height, antLength / 40.0);
  writePng(folder / kBackgroundFileName, background);
  writePng(folder / kMaskFileName, drawMask(arena, width, height));
  writePng(folder / kTemplateFileName, drawTemplate(antLength));

  Colony colony(arena, antLength, options.ants, rng);
  SensorNoise noise(rng.bits());
  AntPainter painter(antLength);

  const std::filesystem::path videoPath = folder / kVideoFileName;
  const std::filesystem::path truthPath = folder / kTruthFileName;
  // Opening through the C library first reports an unwritable path with its real cause.
  OutputFile(videoPath).close();
  OutputFile truth(truthPath);
  truth.write("frame,id,x,y,heading_deg\n");

  // FFmpeg rather than OpenCV's own MJPEG writer, which was seen to corrupt the last block of the
  // odd frame.
  cv::VideoWriter video;
  try {
    video.open(videoPath.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
               kFramesPerSecond, cv::Size(width, height), true);
  } catch (const cv::Exception& e) {
    throw SceneError(videoPath, "cannot open the MJPG encoder: " + e.err);
  }
  if (!video.isOpened()) throw SceneError(videoPath, "cannot open the FFmpeg MJPG encoder");

  cv::Mat3b frame(height, width);
  std::string rows;
  for (int index = 1; index <= options.frames; ++index) {
    if (index > 1) colony.step(rng);
    background.copyTo(frame);
    for (const Ant& ant : colony.ants()) painter.paint(frame, ant);
    noise.apply(frame);
    try {
      video.write(frame);
    } catch (const cv::Exception& e) {
      throw SceneError(videoPath, "encoding frame " + std::to_string(index) + " failed: " + e.err);
    }
    rows.clear();
    appendTruthRows(rows, index, colony.ants());
    truth.write(rows);
    if (progress) progress(index, options.frames);
  }
  video.release();
  truth.close();

  // The writer reports no errors of its own; a full disk shows as missing frames.
  cv::VideoCapture check(videoPath.string(), cv::CAP_FFMPEG);
  const double written = check.isOpened() ? check.get(cv::CAP_PROP_FRAME_COUNT) : 0.0;
  if (static_cast<int>(written) != options.frames) {
    throw SceneError(videoPath, "only " + std::to_string(static_cast<int>(written)) + " of " +
                                    std::to_string(options.frames) + " frames could be read back");
  }
}

}  // namespace trailscope
