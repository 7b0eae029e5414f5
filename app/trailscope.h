#pragma once

#include <QMainWindow>
#include <QString>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>

#include "app/ui_trailscope.h"
#include "reports/exported_tracks.h"

class QLabel;
class QTimerEvent;

namespace cv {
class VideoCapture;
}

namespace trailscope {
class Tracker;
enum class Method;
}  // namespace trailscope

// The main window: plays the video on a 33 ms timer, runs every frame through the Tracker, shows
// the frame or the foreground with the tracks drawn over it, and turns spin-box changes into the
// Tracker's options.
// In the global namespace so that its meta-object name and translation context are "Trailscope".
namespace trailscope {
class ReviewWindow;
}

class Trailscope : public QMainWindow {
  Q_OBJECT

 public:
  // Loads the tracker's pictures from the working directory.
  explicit Trailscope(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // Loads the tracker's pictures from `folder` and writes the reports there.
  explicit Trailscope(const std::filesystem::path& folder, QWidget* parent = nullptr,
                      Qt::WindowFlags flags = Qt::WindowFlags());
  // The same with the tracking method chosen (the robust method's tracks are drawn in one colour
  // per id).
  Trailscope(const std::filesystem::path& folder, trailscope::Method method,
             QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~Trailscope() override;

  // The video source; not owned. A capture that is null or not open stops playback with a
  // status message naming the video.
  void setCapture(cv::VideoCapture* capture);

  // Opens a recording: a folder (its trailscope.ini names the video, else ants-colony2.avi) or a
  // video file (the pictures then come from its folder). The folder's trailscope.ini sets the
  // threshold and birth area; without mask.png the whole frame is the arena (the status bar says
  // so). The window then owns the capture. False, with the cause in the status bar, when the
  // recording cannot be tracked.
  bool openRecording(const std::filesystem::path& path);

  // Opens a finished run's folder in a review window of its own, as `trailscope --review DIR`
  // does. Null, with the cause naming the file in the status bar, when the run cannot be opened.
  trailscope::ReviewWindow* openResults(const std::filesystem::path& folder);

 public slots:
  void toggleStopButton();
  void toggleBlobsView();
  void bgThresholdSpinValueChanged();
  void blobBirthAreaThresholdValueChanged();
  void nextFrame();
  void previousFrame();
  void saveHTML();
  void saveBTF();
  // File > Open: a video, or any file of a recording's folder (bg.png, trailscope.ini, ...) to
  // open that folder.
  void openDialog();
  // File > Open results...: a run's folder, opened by openResults.
  void openResultsDialog();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  // The viewer tests drive the display path and read the tracker directly.
  friend class AppTest;

  // Fetches into `frame`, rewinding at the 0.99 mark; false when no frame could be had.
  bool queryNextFrame();
  // Shows an 8-bit BGR picture through the RGB32 display buffer.
  void showImage(const cv::Mat& image);
  void updateStatusBar();
  void showStatusMessage(const char* text);

  // True when the relative position has reached the rewind mark.
  bool atRewindMark() const;
  // Fetches and shows a raw frame for the step buttons; the Tracker is not called.
  void showRawFrame();
  // False, after saying so, when there is no open capture.
  bool captureUsable();
  // Stops playback (if playing) and shows the video's name and what went wrong.
  void stopWithVideoError(const QString& cause);
  // A report writer over the exported tracks (reports/).
  using ReportWriter = void (*)(const trailscope::ExportedTracks& tracks,
                                const std::filesystem::path& folder);
  // The report writers' errors replace the "done" message.
  void writeReport(const char* before, const char* after, ReportWriter write);

  // Enables or disables every control that needs a tracker.
  void enableControls(bool enabled);

  Ui_TrailscopeClass ui;
  std::unique_ptr<trailscope::Tracker> tracker;
  QLabel* displayLabel = nullptr;
  cv::VideoCapture* capture = nullptr;
  // The capture of a recording opened by openRecording.
  std::unique_ptr<cv::VideoCapture> ownedCapture;
  // The video named in messages: folder/ants-colony2.avi unless openRecording chose another.
  std::filesystem::path videoPath;
  std::unique_ptr<uchar[]> displayBuffer;
  int displayWidth = 0;
  int displayHeight = 0;
  // Pictures larger than the screen are shown scaled by this (tracking stays at full size).
  double displayScale = 1.0;
  QLabel* maskNote = nullptr;
  bool playing = true;
  bool showingVideo = true;
  // The tracker has seen a frame: before that there is nothing to save, and saving would replace
  // earlier reports with empty ones.
  bool tracked = false;
  char statusText[32] = {};

  std::filesystem::path folder;
  // The save buttons' report settings.
  trailscope::ReportOptions reportOptions;
  // The frame fetched last; reused by every fetch, so playback allocates no frame per tick.
  cv::Mat frame;
  // The picture of the latest tick: the frame or the foreground with the overlay drawn on it.
  cv::Mat display;
};
