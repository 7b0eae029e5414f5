#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "common/file_names.h"
#include "demo/scene_error.h"

namespace trailscope {

// Bounds that keep a scene within what one workstation writes in reasonable time.
inline constexpr int kSceneMaxAnts = 1000;
inline constexpr int kSceneMaxFrames = 1000000;
inline constexpr int kSceneMinSide = 16;
inline constexpr int kSceneMaxSide = 8192;
// An ant that stops rests from kShortestRest frames to SceneOptions::longestRest frames.
inline constexpr int kShortestRest = 15;
inline constexpr int kDefaultLongestRest = 120;
// Largest spreads of the ants' looks, in percent. Ants walk where the mean ant may walk: up to a
// size spread of 10 % the largest ant's body still stays on the floor.
inline constexpr double kSceneMaxSizeSpread = 10.0;
inline constexpr double kSceneMaxShadeSpread = 30.0;
// The largest change of light, in gray levels either way.
inline constexpr int kLightLevels = 200;

struct SceneOptions {
  int ants = 20;
  int frames = 600;
  unsigned seed = 1;
  // Both sides must be even: the MJPG encoder subsamples colour in 2x2 blocks.
  int width = 720;
  int height = 480;
  // The longest rest of an ant that stops on its way (about once in 15 s of walking), in frames,
  // 15 to kSceneMaxFrames. Long rests make animals that a median background takes for scenery.
  int longestRest = kDefaultLongestRest;
  // How much the ants differ in looks, as standard deviations in percent of the mean ant's (each
  // ant's factor is drawn once, uniform around 1). The size factor scales an ant's length and
  // width; 0 to kSceneMaxSizeSpread. The shade factor scales its colour (blue, green, red 26, 32,
  // 42; gray about 34); 0 to kSceneMaxShadeSpread. Without a shade spread the ants' colours are
  // the mean one plus a level offset uniform in -6 to 6 (a standard deviation of about 10 % of the
  // mean gray). Neither changes where the ants walk (truth.csv), nor the noise, nor the template.
  double sizeSpread = 0.0;
  std::optional<double> shadeSpread{};
  // A change of the scene's light, as a lamp switched on or a camera adjusting its exposure
  // makes it: gray levels added to every pixel of every channel (saturating at 0 and 255) before
  // the sensor noise. A step of lightStep.levels from frame lightStep.frame on, and a drift that
  // grows evenly from 0 at the first frame to lightDrift at the last; both kLightLevels at most
  // either way. bg.png stays the scene as it was at the start, truth.csv does not change, and
  // without either every file is as it was without these options.
  struct LightStep {
    int frame = 1;   // 1 to the frame count
    int levels = 0;  // -kLightLevels to kLightLevels
  };
  std::optional<LightStep> lightStep{};
  int lightDrift = 0;
};

// Called after each written frame with the number of frames written so far and the total.
using SceneProgress = std::function<void(int done, int total)>;

// Throws std::invalid_argument naming the first option that is out of range.
void validateSceneOptions(const SceneOptions& options);

// Ant body length (tail to head) in pixels: 40 at 720x480, scaled with the smaller of the
// two frame ratios so that ants always fit the arena.
double sceneAntLength(const SceneOptions& options);

// Writes a synthetic recording of options.ants ants walking in a lit arena into folder (created
// if missing):
//   ants-colony2.avi  MJPG at 30 fps, width x height, colour, mild per-frame sensor noise.
//   bg.png            the empty scene every frame is drawn on (before noise).
//   mask.png          8-bit gray: 255 on the arena floor, 0 elsewhere.
//   modelsmall.png    the ant body at quarter scale pointing along +x, white on black, odd width
//                     and height, body centre in the middle pixel.
//   truth.csv         "frame,id,x,y,heading_deg", one row per ant per frame; frames and ids count
//                     from 1; x,y is the body centre (area centroid of head, thorax and gaster) in
//                     pixels with pixel centres at integer coordinates; heading in [0,360) degrees
//                     from +x toward +y (clockwise on screen).
// The same options give byte-identical files. Throws std::invalid_argument for bad options and
// SceneError naming the file and the cause when something cannot be written.
void generateScene(const std::filesystem::path& folder, const SceneOptions& options,
                   const SceneProgress& progress = {});

}  // namespace trailscope
