#include "tracking/tracker.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <system_error>

#include "common/error.h"
#include "common/file_names.h"
#include "reports/btf_writer.h"
#include "reports/interaction_report.h"
#include "tracking/foreground.h"

namespace trailscope {

namespace {

// Names the cause as precisely as the file system lets us before the decoder is asked.
cv::Mat loadColorImage(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    throw Error(path.string() + ": file not found");
  }
  if (std::filesystem::is_directory(path, ec)) {
    throw Error(path.string() + ": is a folder, not a picture");
  }
  if (!std::ifstream(path, std::ios::binary)) {
    throw Error(path.string() + ": cannot be opened for reading");
  }
  if (std::filesystem::file_size(path, ec) == 0) {
    throw Error(path.string() + ": file is empty");
  }
  cv::Mat image;
  try {
    image = cv::imread(path.string(), cv::IMREAD_COLOR);
  } catch (const cv::Exception& e) {
    throw Error(path.string() + ": not a readable picture (" + e.msg + ")");
  }
  if (image.empty()) {
    throw Error(path.string() + ": not a readable picture");
  }
  return image;
}

}  // namespace

TrackerInputs TrackerInputs::inFolder(const std::filesystem::path& folder) {
  return {folder / kBackgroundFileName, folder / kMaskFileName, folder / kTemplateFileName};
}

Tracker::Tracker() : Tracker(TrackerInputs::inFolder(".")) {}

Tracker::Tracker(const std::filesystem::path& folder) : Tracker(TrackerInputs::inFolder(folder)) {}

Tracker::Tracker(const TrackerInputs& inputs) {
  backgroundPath = inputs.background;
  backgroundImage = loadColorImage(inputs.background);
  if (backgroundImage.cols < 4 || backgroundImage.rows < 4) {
    throw Error(inputs.background.string() + ": picture of " +
                std::to_string(backgroundImage.cols) + "x" + std::to_string(backgroundImage.rows) +
                " pixels is too small (at least 4x4)");
  }
  diffImage = backgroundImage.clone();
  overlayImage = backgroundImage.clone();
  grayImage.create(diffImage.size(), CV_8UC1);
  smallImage.create(cv::Size(grayImage.cols / 4, grayImage.rows / 4), CV_8UC1);
  smallImage.setTo(0);
  labelImage = smallImage.clone();

  const cv::Mat mask = loadColorImage(inputs.mask);
  cv::cvtColor(mask, maskImage, cv::COLOR_RGB2GRAY);

  modelImage = loadColorImage(inputs.model);
  extractModelPoints(modelImage);
  if (modelPoints.empty()) {
    throw Error(inputs.model.string() +
                ": the body template has no pixel with a non-zero blue channel");
  }

  bgThreshold_ = 30.0;
  birthAreaThreshold_ = static_cast<int>(smallImage.cols * 0.001 * smallImage.rows);
  gateDistance_ = static_cast<int>(std::max(grayImage.cols, grayImage.rows) * 0.07);
  nextTrackId = 0;
  showVideo = true;
}

void Tracker::extractModelPoints(const cv::Mat& templateImage) {
  modelWidth = templateImage.cols * 4;
  modelHeight = templateImage.rows * 4;
  modelPoints.clear();
  for (int r = 0; r < templateImage.rows; ++r) {
    const cv::Vec3b* row = templateImage.ptr<cv::Vec3b>(r);
    for (int c = 0; c < templateImage.cols; ++c) {
      if (row[c][0] > 0) modelPoints.push_back({4 * c - modelWidth / 2, 4 * r - modelHeight / 2});
    }
  }
}

void Tracker::checkFrame(const cv::Mat& frame, int frameNumber) const {
  if (frame.size() == backgroundImage.size() && frame.type() == backgroundImage.type()) return;
  throw Error("frame " + std::to_string(frameNumber) + ": " + std::to_string(frame.cols) + "x" +
              std::to_string(frame.rows) + " with " + std::to_string(frame.channels()) +
              " channels does not match the background picture " + backgroundPath.string() + ", " +
              std::to_string(backgroundImage.cols) + "x" + std::to_string(backgroundImage.rows) +
              " with 3 channels of 8 bits");
}

void Tracker::processFrame(const cv::Mat& frame, int frameNumber) {
  checkFrame(frame, frameNumber);
  extractForeground(frame);
  extractBlobs();
  advanceTracks(frameNumber);
  if (!renderEnabled) return;
  if (showVideo) {
    renderOverlay(frame);
  } else {
    cv::cvtColor(grayImage, diffImage, cv::COLOR_GRAY2BGR);
    renderOverlay(diffImage);
  }
}

void Tracker::trackBlobs(std::vector<Blob>& found, int frameNumber) {
  blobs.swap(found);
  found.clear();
  advanceTracks(frameNumber);
}

void Tracker::advanceTracks(int frameNumber) {
  associateTracks();
  startTracks(frameNumber);
  retireTracks(frameNumber);
  clearBlobs();
}

void Tracker::extractForeground(const cv::Mat& frame) {
  trailscope::extractForeground(frame, backgroundImage, bgThreshold_, diffImage, grayImage,
                                smallImage, labelImage);
}

void Tracker::extractBlobs() {
  trailscope::extractBlobs(labelImage, smallImage, birthAreaThreshold_, fillStack, blobs);
}

void Tracker::associateTracks() {
  const float gate = static_cast<float>(gateDistance_);
  const double gateSquared = static_cast<double>(gate * gate);
  for (auto& track : activeTracks) {
    double best = 1000000.0;
    Blob* chosen = nullptr;
    const double x = track->xAt(-1);
    const double y = track->yAt(-1);
    for (Blob& blob : blobs) {
      const float dx = static_cast<float>(x - 4 * blob.centre.x);
      const float dy = static_cast<float>(y - 4 * blob.centre.y);
      const float dx2 = dx * dx;
      const float dy2 = dy * dy;
      const double d = static_cast<double>(dx2) + static_cast<double>(dy2);
      if (d < best) {
        best = d;
        chosen = &blob;
      }
    }
    if (chosen != nullptr && gateSquared > best) {
      track->update(chosen->points, modelPoints);
      chosen->matched = true;
    }
  }
}

void Tracker::startTracks(int frameNumber) {
  for (const Blob& blob : blobs) {
    if (blob.matched) continue;
    auto track =
        std::make_unique<Track>(frameNumber, 4 * blob.centre.x, 4 * blob.centre.y, nextTrackId);
    track->update(blob.points, modelPoints);
    activeTracks.push_back(std::move(track));
    ++nextTrackId;
  }
}

void Tracker::retireTracks(int frameNumber) {
  for (size_t i = 0; i < activeTracks.size();) {
    const long long behind = static_cast<long long>(activeTracks[i]->lastFrame()) - frameNumber;
    if (behind > 3 || behind < -3) {
      activeTracks[i]->close();
      finishedTracks.push_back(std::move(activeTracks[i]));
      activeTracks.erase(activeTracks.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void Tracker::clearBlobs() { blobs.clear(); }

void Tracker::writeBtf() const { writeBtf("."); }

void Tracker::writeBtf(const std::filesystem::path& folder) const {
  trailscope::writeBtf(finishedTracks, activeTracks, folder);
}

void Tracker::writeInteractionReport() const { writeInteractionReport("."); }

void Tracker::writeInteractionReport(const std::filesystem::path& folder) const {
  trailscope::writeInteractionReport(finishedTracks, activeTracks, folder);
}

}  // namespace trailscope
