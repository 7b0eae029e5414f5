// How long the review window waits for a frame: RecordingFrames::read of frames spread at random
// over a video (a seek each), and of the frames that follow (read on, no seek).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <opencv2/videoio.hpp>
#include <random>
#include <vector>

#include "common/error.h"
#include "review/recording_frames.h"

namespace {

double millisecondsOf(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Takes the times by value, so sorting leaves the caller's list in order. The list must not be
// empty. Of 100 times, the median is index 50 and the 95th percentile index 95, the 51st and 96th
// smallest.
void print(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%s: %zu reads, median %.1f ms, 95th percentile %.1f ms, longest %.1f ms\n", what,
              times.size(), times[times.size() / 2], times[times.size() * 95 / 100],
              times.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: review_seek VIDEO [SEEKS]\n");
    return 2;
  }
  // atoi turns text that is not a number into 0, which the check on seeks below rejects.
  const int seeks = argc == 3 ? std::atoi(argv[2]) : 100;
  cv::VideoCapture probe(argv[1]);
  const int count = static_cast<int>(probe.get(cv::CAP_PROP_FRAME_COUNT));
  // With fewer than two frames no frame has a successor, and the range drawn from below would be
  // empty.
  if (count < 2 || seeks < 1) {
    std::fprintf(stderr, "review_seek: %s: no frame count, or no seek asked for\n", argv[1]);
    return 1;
  }
  try {
    trailscope::RecordingFrames frames(argv[1]);
    std::mt19937 random(1);
    // Frames count from 1. Stopping at count - 1 keeps frame + 1 within the video: of 10 frames, 9
    // is the last drawn and 10 the last read.
    std::uniform_int_distribution<int> anywhere(1, count - 1);
    std::vector<double> seekTimes, nextTimes;
    for (int i = 0; i < seeks; ++i) {
      const int frame = anywhere(random);
      auto start = std::chrono::steady_clock::now();
      if (frames.read(frame).empty()) std::fprintf(stderr, "frame %d unreadable\n", frame);
      seekTimes.push_back(millisecondsOf(start));
      start = std::chrono::steady_clock::now();
      // Has to come straight after the read of its predecessor, or this would time a seek as well.
      frames.read(frame + 1);
      nextTimes.push_back(millisecondsOf(start));
    }
    std::printf("%s: %d frames\n", argv[1], count);
    print("seek and read", seekTimes);
    print("read on", nextTimes);
  } catch (const trailscope::Error& e) {
    std::fprintf(stderr, "review_seek: %s\n", e.what());
    return 1;
  }
  return 0;
}
