#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

#include "track/point_list.h"
#include "track/track.h"
#include "tracking/blob.h"
#include "tracking/tracker_inputs.h"

namespace trailscope {

// The tracking engine: background model, working images, thresholds, the blobs of the current
// step and the two track lists. processFrame turns one video frame into updated tracks and a
// display image. Input problems raise trailscope::Error naming the file or frame.
class Tracker {
 public:
  // Loads "bg.png", "mask.png" and "modelsmall.png" from the working directory.
  Tracker();
  // Loads the three fixed names from a folder.
  explicit Tracker(const std::filesystem::path& folder);
  explicit Tracker(const TrackerInputs& inputs);

  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // One step: frame is 8-bit BGR of the background's size (it is only read); frameNumber is the
  // 1-based number the caller gives it.
  void processFrame(const cv::Mat& frame, int frameNumber);

  // Throws Error when a frame does not have the background picture's size and type.
  void checkFrame(const cv::Mat& frame, int frameNumber) const;

  // Stages 3 to 6 of a step whose blobs were found elsewhere (by a BlobFinder on another thread);
  // the same as processFrame without drawing. `found` is left empty.
  void trackBlobs(std::vector<Blob>& found, int frameNumber);

  // The picture of the latest step with the tracks drawn on it.
  const cv::Mat& displayImage() const { return overlayImage; }

  int bgThreshold() const { return static_cast<int>(bgThreshold_); }
  void setBgThreshold(int value) { bgThreshold_ = value; }
  int birthAreaThreshold() const { return birthAreaThreshold_; }
  void setBirthAreaThreshold(int value) { birthAreaThreshold_ = value; }
  void setShowVideo(bool value) { showVideo = value; }
  bool showsVideo() const { return showVideo; }
  int gateDistance() const { return gateDistance_; }

  // A caller without a display (a benchmark, a test) can skip drawing the overlay.
  void setRenderEnabled(bool value) { renderEnabled = value; }

  // The two reports over both track lists, written into the working directory or a folder.
  void writeBtf() const;
  void writeBtf(const std::filesystem::path& folder) const;
  void writeInteractionReport() const;
  void writeInteractionReport(const std::filesystem::path& folder) const;

  // Copies `image` into overlayImage and draws every active track on it.
  void renderOverlay(const cv::Mat& image);

  // Fields the overlay and the reports read directly.
  int nextTrackId = 0;
  cv::Mat backgroundImage;
  cv::Mat diffImage;
  cv::Mat grayImage;
  cv::Mat smallImage;
  cv::Mat labelImage;
  cv::Mat overlayImage;
  cv::Mat maskImage;
  cv::Mat modelImage;
  PointList modelPoints;
  int modelWidth = 0;
  int modelHeight = 0;
  bool showVideo = true;
  std::vector<Blob> blobs;
  TrackList activeTracks;
  TrackList finishedTracks;

  // The stages of processFrame, in their order; public so tests can drive them one by one.
  void extractForeground(const cv::Mat& frame);
  void extractBlobs();
  void associateTracks();
  void startTracks(int frameNumber);
  void retireTracks(int frameNumber);
  void clearBlobs();

  // Association, births, retirement and clearing: stages 3 to 6.
  void advanceTracks(int frameNumber);

  // Template pixels with a non-zero first (blue) channel, as points about the template's centre.
  void extractModelPoints(const cv::Mat& templateImage);

 private:
  double bgThreshold_ = 30.0;
  int birthAreaThreshold_ = 0;
  int gateDistance_ = 0;
  bool renderEnabled = true;
  std::vector<cv::Point> fillStack;      // reused by the flood fill of every step
  std::filesystem::path backgroundPath;  // named when a frame does not match it
};

}  // namespace trailscope
