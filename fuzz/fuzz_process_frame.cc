// libFuzzer target: a Tracker over a small random background and template, driven through a few
// random frames with random thresholds. Beyond the sanitizers it checks what must hold after
// every step; a failed check aborts, which the fuzzer reports with the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "common/error.h"
#include "draw/overlay.h"
#include "fuzz/scratch_folder.h"
#include "tracking/tracker.h"

namespace {

namespace fs = std::filesystem;
using trailscope::Tracker;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_process_frame: check failed: %s\n", what);
    std::abort();
  }
}

cv::Scalar colour(FuzzedDataProvider& in) {
  const int b = in.ConsumeIntegral<uint8_t>();
  const int g = in.ConsumeIntegral<uint8_t>();
  const int r = in.ConsumeIntegral<uint8_t>();
  return cv::Scalar(b, g, r);
}

// A picture: flat, raw bytes, or flat with rectangles of other colours.
cv::Mat picture(FuzzedDataProvider& in, int width, int height, int type = CV_8UC3) {
  cv::Mat image(height, width, type, colour(in));
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      break;
    case 1: {
      const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(image.total() * image.elemSize());
      std::copy(bytes.begin(), bytes.end(), image.data);
      break;
    }
    default:
      for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        const int x = in.ConsumeIntegralInRange(0, width - 1);
        const int y = in.ConsumeIntegralInRange(0, height - 1);
        const int w = in.ConsumeIntegralInRange(1, width - x);
        const int h = in.ConsumeIntegralInRange(1, height - y);
        image(cv::Rect(x, y, w, h)).setTo(colour(in));
      }
  }
  return image;
}

void writePicture(const fs::path& file, const cv::Mat& image) {
  // No compression: the files are tiny and written for every input.
  if (!cv::imwrite(file.string(), image, {cv::IMWRITE_PNG_COMPRESSION, 0})) std::abort();
}

// What must hold after every step, whatever the frame.
void checkStep(const Tracker& tracker, int frameNumber) {
  require(cv::countNonZero(tracker.labelImage()) == 0, "the flood fill erased every label");
  require(tracker.activeTracks().size() + tracker.finishedTracks().size() ==
              static_cast<size_t>(tracker.nextTrackId()),
          "every track created is active or finished");
  for (const auto& track : tracker.activeTracks()) {
    const long long behind = static_cast<long long>(track->lastFrame()) - frameNumber;
    require(behind >= -3 && behind <= 3, "active tracks are at most 3 frames off");
    require(track->poseCount() > 0, "an active track has a pose");
  }
  for (const auto& track : tracker.finishedTracks()) {
    require(track->endFrame() == track->lastFrame(), "a finished track is closed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One core per fuzzing process.
  cv::setNumThreads(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange(1, 64);
  const int height = in.ConsumeIntegralInRange(1, 64);
  const cv::Mat background = picture(in, width, height);
  const fs::path folder = trailscope::fuzz::scratchFolder();
  writePicture(folder / "bg.png", background);
  // The mask has the background's size: any other is refused before decoding.
  writePicture(folder / "mask.png", picture(in, width, height, CV_8UC1));
  const int modelWidth = in.ConsumeIntegralInRange(1, 15);
  const int modelHeight = in.ConsumeIntegralInRange(1, 15);
  writePicture(folder / "modelsmall.png", picture(in, modelWidth, modelHeight));

  std::unique_ptr<Tracker> tracker;
  try {
    tracker = std::make_unique<Tracker>(folder);
  } catch (const trailscope::Error&) {
    // Refused: a background under 4x4, a template without a blue pixel or whose box at full
    // size covers more than a quarter of the frame; nothing else.
    bool blue = false;
    const cv::Mat model = cv::imread((folder / "modelsmall.png").string(), cv::IMREAD_COLOR);
    for (auto p = model.begin<cv::Vec3b>(); p != model.end<cv::Vec3b>(); ++p) blue |= (*p)[0] > 0;
    const bool tooLarge = 64 * modelWidth * modelHeight > width * height;
    require(width < 4 || height < 4 || !blue || tooLarge, "the Tracker refused valid pictures");
    return 0;
  }
  require(width >= 4 && height >= 4, "the Tracker took a background under 4x4");
  require(64 * modelWidth * modelHeight <= width * height,
          "the Tracker took a template over a quarter of the frame");
  trailscope::TrackerOptions options = tracker->options();
  options.threshold = in.ConsumeIntegralInRange(-10, 300);
  options.birthArea = in.ConsumeIntegralInRange(-5, 40);
  const bool valid = options.threshold >= 0 && options.threshold <= 254 && *options.birthArea >= 0;
  bool refused = false;
  try {
    tracker->setOptions(options);
  } catch (const std::invalid_argument&) {
    refused = true;
  }
  require(refused != valid, "options were refused when valid or taken when out of range");
  // The viewer draws the tracks over the frame or over the foreground.
  const int view = in.ConsumeIntegralInRange(0, 2);
  cv::Mat display;

  // Frame numbers as the viewer gives them: mostly the next one, sometimes a jump (it loops).
  int frameNumber = in.ConsumeIntegralInRange(1, 1000);
  for (int step = in.ConsumeIntegralInRange(1, 8); step > 0 && in.remaining_bytes() > 0; --step) {
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
      // A frame of another size or type must be refused with the engine's error.
      const bool otherType = in.ConsumeBool();
      const cv::Mat wrong = otherType ? cv::Mat(height, width, CV_8UC1, cv::Scalar(0))
                                      : cv::Mat(height + 1, width, CV_8UC3, cv::Scalar(0));
      bool refused = false;
      try {
        tracker->processFrame(wrong, frameNumber);
      } catch (const trailscope::Error&) {
        refused = true;
      }
      require(refused, "a frame of another size or type was taken");
      continue;
    }
    cv::Mat frame = in.ConsumeBool() ? background.clone() : picture(in, width, height);
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
      const int x = in.ConsumeIntegralInRange(0, width - 1);
      const int y = in.ConsumeIntegralInRange(0, height - 1);
      const int w = in.ConsumeIntegralInRange(1, width - x);
      const int h = in.ConsumeIntegralInRange(1, height - y);
      frame(cv::Rect(x, y, w, h)).setTo(colour(in));
    }
    const cv::Mat before = frame.clone();
    tracker->processFrame(frame, frameNumber);
    require(cv::norm(frame, before, cv::NORM_INF) == 0, "the frame is only read");
    checkStep(*tracker, frameNumber);
    if (view > 0) {
      if (view == 1) {
        frame.copyTo(display);
      } else {
        cv::cvtColor(tracker->grayImage(), display, cv::COLOR_GRAY2BGR);
      }
      trailscope::drawOverlay(display, tracker->activeTracks(), tracker->modelPoints());
    }
    frameNumber =
        in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(1, 1000) : frameNumber + 1;
  }
  return 0;
}
