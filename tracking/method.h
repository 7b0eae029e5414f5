#pragma once

#include <cstddef>
#include <memory>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

#include "track/track.h"
#include "tracking/tracker_options.h"

namespace trailscope {

// The seam between the Tracker and a tracking method (classic/, robust/). A step has two halves:
// a FrameSearch turns a frame into Findings (foreground and its parts; it may run on another
// thread, a frame ahead), then the method's track() follows its tracks into that frame with them.
// Virtual calls, a few per frame, cost nothing against the pixel work; they let one Tracker, one
// pipeline and one job serve every method without naming any.

// What a search did about the scene's light in one frame. Only a method that watches the light
// (the robust one) says anything but kSteady.
enum class FrameLight {
  kSteady,       // searched against the background as it is
  kCompensated,  // the brightness had changed: searched against the background relit to match
  kUnusable,     // even so most of the arena was foreground: no findings from this frame
};

// What a method's search found in one frame, to be used up by that method's track(). The
// pipeline hands them round between its threads, so their buffers are reused.
class Findings {
 public:
  virtual ~Findings() = default;
  // The blobs or detections found, as the runaway watch counts them.
  virtual size_t count() const = 0;

  FrameLight light = FrameLight::kSteady;

  // A copy of the frame they were found in, kept only when the caller asked for it (to draw on).
  cv::Mat frame;
};

// The per-frame search of a method, with working pictures of its own: it reads only the shared,
// immutable setup, so one can run for the next frame on another thread.
class FrameSearch {
 public:
  virtual ~FrameSearch() = default;
  // Empty findings of this method, for find() to fill.
  virtual std::unique_ptr<Findings> makeFindings() const = 0;
  // One frame (8-bit BGR of the background's size) into `out`, replacing what it held. Throws
  // Error naming the frame when it does not match the background.
  virtual void find(const cv::Mat& frame, int frameNumber, Findings& out) = 0;

  // The working pictures of the latest frame: the full-size foreground (0/255), the quarter
  // picture components are found in, and that picture after the search (the classic method's
  // flood fill erases it).
  virtual const cv::Mat& foreground() const = 0;
  virtual const cv::Mat& quarter() const = 0;
  virtual const cv::Mat& erased() const = 0;
};

// A tracking method: its track lists and the step that follows them into a frame. It draws
// nothing, writes nothing and knows no driver.
class TrackingMethod {
 public:
  virtual ~TrackingMethod() = default;
  // Resolved options (TrackerOptions::resolvedFor) for the following steps; the tracks are kept.
  // A method takes the settings it can change mid-run (see each method).
  virtual void setOptions(const TrackerOptions& options) = 0;
  // A search with the method's current thresholds over the shared setup.
  virtual std::unique_ptr<FrameSearch> makeSearch() const = 0;
  // Follows the tracks into `frameNumber` with findings made by one of this method's searches;
  // they are used up.
  virtual void track(Findings& findings, int frameNumber) = 0;

  // Tracks being followed and tracks retired, in the method's own orders (the reports keep them).
  virtual const TrackList& activeTracks() const = 0;
  virtual const TrackList& finishedTracks() const = 0;
  // Tracks made so far: the id the next one gets.
  virtual int tracksCreated() const = 0;
};

// The findings of one method, as that method reads them; anything else is a caller's mistake.
template <typename Concrete>
Concrete& findingsAs(Findings& findings) {
  auto* concrete = dynamic_cast<Concrete*>(&findings);
  if (concrete == nullptr) {
    throw std::logic_error("findings made by another tracking method's search");
  }
  return *concrete;
}

}  // namespace trailscope
