/*
 * Turns a set of options into a complete synthetic recording: still pictures, a video and a table
 * of true ant positions. The options are checked first, then the stills are written, and then a
 * loop moves the ants, paints them on a copy of the background, adds light and noise, and writes
 * the frame with its truth rows. One random generator, seeded from the options, feeds the
 * background, the colony and the noise seed in a fixed order, while the ants' looks draw from a
 * second one. At the end the video is opened again to count its frames.
 */
#include "demo/scene_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/ant_painter.h"
#include "demo/arena.h"
#include "demo/colony.h"
#include "demo/random.h"
#include "demo/scene_file.h"
#include "demo/sensor_noise.h"
#include "demo/truth.h"

namespace trailscope {
namespace {

constexpr double kFramesPerSecond = 30.0;

// The looks' random stream: its own seed, so that it never shares draws with the motion's.
std::uint64_t looksSeed(unsigned seed) { return 0x9e3779b97f4a7c15ULL ^ seed; }

// Stream formatting prints 10 where std::to_string would print 10.000000.
std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

using demo::Ant;
using demo::AntPainter;
using demo::Arena;
using demo::Colony;
using demo::Random;
using demo::SceneFile;
using demo::SensorNoise;

// The gray levels the scene's light adds to frame `index` (1-based): the step once reached, and
// the drift's share, rounded to the nearest level.
int lightLevels(const SceneOptions& options, int index) {
  int levels =
      options.lightStep && index >= options.lightStep->frame ? options.lightStep->levels : 0;
  // A single frame has no span to drift over, and the division by frames - 1 would be 0/0. With a
  // drift of 10 over 600 frames, frame 1 gets 0, frame 300 gets 10 * 299 / 599 = 4.99, rounded to
  // 5, and frame 600 gets 10.
  if (options.lightDrift != 0 && options.frames > 1) {
    levels += static_cast<int>(
        std::lround(static_cast<double>(options.lightDrift) * (index - 1) / (options.frames - 1)));
  }
  return levels;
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
  require(options.longestRest >= kShortestRest && options.longestRest <= kSceneMaxFrames,
          "longest-rest must be from " + std::to_string(kShortestRest) + " to " +
              std::to_string(kSceneMaxFrames));
  // Written as a test for being in range, so a NaN fails it and is rejected too.
  require(options.sizeSpread >= 0.0 && options.sizeSpread <= kSceneMaxSizeSpread,
          "size-spread must be from 0 to " + number(kSceneMaxSizeSpread) + " (percent)");
  require(!options.shadeSpread ||
              (*options.shadeSpread >= 0.0 && *options.shadeSpread <= kSceneMaxShadeSpread),
          "shade-spread must be from 0 to " + number(kSceneMaxShadeSpread) + " (percent)");
  if (options.lightStep) {
    // Compared with this scene's own frame count, so the step takes effect in at least the last
    // frame.
    require(options.lightStep->frame >= 1 && options.lightStep->frame <= options.frames,
            "light-step's frame must be from 1 to the frame count (" +
                std::to_string(options.frames) + ")");
    require(std::abs(options.lightStep->levels) <= kLightLevels,
            "light-step's levels must be from -" + std::to_string(kLightLevels) + " to " +
                std::to_string(kLightLevels));
  }
  require(std::abs(options.lightDrift) <= kLightLevels,
          "light-drift must be from -" + std::to_string(kLightLevels) + " to " +
              std::to_string(kLightLevels));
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
  // A 1440x480 frame has ratios 2 and 1, so the ants stay 40 pixels long; 360x480 has 0.5 and 1
  // and gives 20.
  return 40.0 * std::min(options.width / 720.0, options.height / 480.0);
}

void generateScene(const std::filesystem::path& folder, const SceneOptions& options,
                   const SceneProgress& progress) {
  validateSceneOptions(options);
  demo::prepareFolder(folder);
  const double antLength = sceneAntLength(options);
  const int width = options.width;
  const int height = options.height;
  // The order in which rng is used below is part of the result: moving, adding or removing a draw
  // changes the files that a given seed produces.
  Random rng(options.seed);
  const Arena arena = demo::makeArena(width, height, antLength);

  const cv::Mat3b background = demo::drawBackground(rng, arena, width, height, antLength / 40.0);
  demo::writePng(folder / kBackgroundFileName, background);
  demo::writePng(folder / kMaskFileName, demo::drawMask(arena, width, height));
  demo::writePng(folder / kTemplateFileName, demo::drawTemplate(antLength));

  Colony colony(arena, antLength, options.ants, options.longestRest, rng);
  Random looks(looksSeed(options.seed));
  colony.vary(options.sizeSpread, options.shadeSpread, looks);
  // One draw seeds the noise, which then runs on its own generator, so the number of pixels has no
  // effect on the draws left for the ants' motion.
  SensorNoise noise(rng.bits());
  AntPainter painter(antLength);

  const std::filesystem::path videoPath = folder / kVideoFileName;
  const std::filesystem::path truthPath = folder / kTruthFileName;
  // Opening through the C library first reports an unwritable path with its real cause.
  SceneFile(videoPath).close();
  SceneFile truth(truthPath);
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
  // A failed open can show up as an exception or just as a writer that is not open, so both are
  // checked.
  if (!video.isOpened()) throw SceneError(videoPath, "cannot open the FFmpeg MJPG encoder");

  cv::Mat3b frame(height, width);
  std::string rows;
  for (int index = 1; index <= options.frames; ++index) {
    // Frame 1 shows the ants where the constructor put them, so 600 frames take 599 steps.
    // Stepping before painting keeps the picture and the truth rows of a frame on the same
    // positions.
    if (index > 1) colony.step(rng);
    background.copyTo(frame);
    for (const Ant& ant : colony.ants()) painter.paint(frame, ant);
    // The light comes after the ants so that it changes them along with the floor, and before the
    // noise. The addition saturates at 0 and 255, which also covers a step and a drift that add up
    // to more than kLightLevels.
    if (const int levels = lightLevels(options, index)) frame += cv::Scalar::all(levels);
    noise.apply(frame);
    try {
      video.write(frame);
    } catch (const cv::Exception& e) {
      throw SceneError(videoPath, "encoding frame " + std::to_string(index) + " failed: " + e.err);
    }
    rows.clear();
    demo::appendTruthRows(rows, index, colony.ants());
    truth.write(rows);
    if (progress) progress(index, options.frames);
  }
  // The video has to be finished before it is opened again below, and closing the truth file
  // brings out write errors that buffering had held back.
  video.release();
  truth.close();

  // The writer reports no errors of its own; a full disk shows as missing frames.
  cv::VideoCapture check(videoPath.string(), cv::CAP_FFMPEG);
  // A video that cannot be opened counts as 0 frames and so ends in the same error as a short one.
  const double written = check.isOpened() ? check.get(cv::CAP_PROP_FRAME_COUNT) : 0.0;
  if (static_cast<int>(written) != options.frames) {
    throw SceneError(videoPath, "only " + std::to_string(static_cast<int>(written)) + " of " +
                                    std::to_string(options.frames) + " frames could be read back");
  }
}

}  // namespace trailscope
