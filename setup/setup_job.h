#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/frame_sampler.h"
#include "setup/setup_options.h"
#include "setup/suggestions.h"

namespace trailscope {

// What a set-up found and wrote, for the command's summary.
struct SetupSummary {
  std::filesystem::path out;               // the folder written into
  std::vector<std::string> written;        // file names written, in that folder
  bool maskKept = false;                   // an existing mask.png was used and left alone
  long long frameCount = 0;                // frames in the recording
  int width = 0, height = 0;               // frame size
  int samples = 0;                         // frames sampled
  int requestedSamples = 0;
  int wantedSamples = 0;                   // sought: at most the frames before any size change
  bool limitedByMemory = false;            // fewer samples than asked, to bound memory
  std::optional<long long> endedAfter;     // the recording ended after this many frames, before
                                           // its announced length
  std::optional<FrameSizeChange> sizeChange;  // only the frames before it were sampled
  std::optional<long long> holds;          // frames found, when more than announced
  SampleReading reading = SampleReading::kReadThrough;
  int animalsMedian = 0, animalsMin = 0, animalsMax = 0;  // animals per sampled frame
  int typicalArea = 0;                     // quarter-size pixels
  int templateWidth = 0, templateHeight = 0;  // quarter-size picture
  int templateBlobs = 0;                   // animals averaged into the template
  Suggestions suggestions;
  double seconds = 0.0;
};

// The least a set-up learns from: with fewer frames (kMinSetupSamples) the animals stay in the
// background, and a template averaged over fewer single animals is their noise. Below either,
// nothing is written.
inline constexpr int kMinTemplateAnimals = 5;

// Learns bg.png, modelsmall.png (and mask.png when there is none) from the recording, draws
// setup.png and writes trailscope.ini, all into options.outPath() (created when missing) as one
// set: either every file is written or none is. Nothing is written from fewer than
// kMinSetupSamples frames or kMinTemplateAnimals single animals, nor a template that
// trailscope-track would refuse (template_limits.h). Files already there are an error unless
// options.force; an existing mask.png is always kept and used. Throws Error naming the file and
// the cause.
SetupSummary runSetup(const SetupOptions& options);

// The files a set-up writes besides mask.png.
inline constexpr const char kCheckPictureFile[] = "setup.png";

}  // namespace trailscope
