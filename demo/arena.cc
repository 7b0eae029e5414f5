/*
 * Lays out the dish and paints the empty scene and its floor mask. makeArena derives the
 * dimensions from the frame and ant size; the two drawing functions then classify each pixel by
 * the same signed floorDistance, negative on the floor. The background mixes floor, wall and bench
 * by soft weights and adds random texture, while the mask is a hard cut.
 */
#include "demo/arena.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trailscope::demo {

namespace {

// Smooth random texture: values on a grid of the given spacing, blended with smoothstep.
cv::Mat1f valueNoise(Random& rng, int width, int height, double spacing) {
  // Two extra grid lines, because each pixel also reads the neighbours to the right and below.
  // With width 100 and spacing 30 there are 5 columns, and x = 99 lies in cell 3 and reads columns
  // 3 and 4.
  const int cols = static_cast<int>(width / spacing) + 2;
  const int rows = static_cast<int>(height / spacing) + 2;
  std::vector<double> grid(static_cast<std::size_t>(cols) * rows);
  for (double& value : grid) value = rng.uniform(-1.0, 1.0);
  // Its slope is zero at 0 and 1, so the texture shows no creases along the grid lines.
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

}  // namespace

// For 640 x 480 and ants of 40 pixels: border 17, wall 9, floor semi-axes 294 and 214, walking
// semi-axes 269 and 189.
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
  // At least 1, since walkRadius2 divides by these and a large ant in a small frame could bring
  // them to zero or below.
  arena.walkA = std::max(1.0, arena.a - keepOff);
  arena.walkB = std::max(1.0, arena.b - keepOff);
  return arena;
}

cv::Mat3b drawBackground(Random& rng, const Arena& arena, int width, int height, double scale) {
  // The three textures are drawn before the per-pixel grain, all from one generator; reordering
  // the draws changes the picture for the same generator state. The minimum spacings keep the
  // grids from becoming too fine at small scales.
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
        // The floor takes its share first, and wall and bench divide the rest, so the weights add
        // up to 1 at both edges.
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
    // The cut falls where onFloor is 0.5 in the background, so mask and picture agree on the edge.
    for (int x = 0; x < width; ++x) mask(y, x) = arena.floorDistance(x, y) < 0.0 ? 255 : 0;
  }
  return mask;
}

}  // namespace trailscope::demo
