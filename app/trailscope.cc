#include "app/trailscope.h"

#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimerEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <system_error>

#include "app/review_window.h"
#include "common/error.h"
#include "common/file_names.h"
#include "common/input_file.h"
#include "draw/overlay.h"
#include "jobs/recording.h"
#include "reports/btf_writer.h"
#include "reports/interaction_report.h"
#include "tracking/tracker.h"

namespace {

// Playback loops from the first frame up to this relative position.
constexpr double kRewindMark = 0.99;
// A capture that cannot seek stays past the mark after a rewind; after this many rewinds in one
// fetch the mark is ignored and the frame at hand is read.
constexpr int kMaxRewindsPerFetch = 2;

// Room the buttons, menu and status bar need beside the picture, in screen pixels.
constexpr int kControlsWidth = 40;
constexpr int kControlsHeight = 200;

// Capture properties are doubles; a value that is not a number reads as 0.
int truncated(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(
      std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

Trailscope::Trailscope(QWidget* parent, Qt::WindowFlags flags)
    : Trailscope(std::filesystem::path(), parent, flags) {}

Trailscope::Trailscope(const std::filesystem::path& folder, QWidget* parent, Qt::WindowFlags flags)
    : Trailscope(folder, trailscope::Method::kClassic, parent, flags) {}

Trailscope::Trailscope(const std::filesystem::path& folder, trailscope::Method method,
                       QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), folder(folder) {
  videoPath = folder / trailscope::kVideoFileName;
  ui.setupUi(this);
  connect(ui.actionClose, &QAction::triggered, this, &QWidget::close);
  displayLabel = ui.imageLabel;
  maskNote = new QLabel(this);
  ui.statusBar->addPermanentWidget(maskNote);
  connect(ui.actionOpen, &QAction::triggered, this, &Trailscope::openDialog);
  // Not in the form: the form stays the one the viewer has always had.
  auto* openResultsAction = new QAction(tr("Open results..."), this);
  openResultsAction->setObjectName("actionOpenResults");
  ui.menuHello->insertAction(ui.actionClose, openResultsAction);
  connect(openResultsAction, &QAction::triggered, this, &Trailscope::openResultsDialog);
  connect(ui.stopButton, &QPushButton::clicked, this, &Trailscope::toggleStopButton);
  connect(ui.nextFrameButton, &QPushButton::clicked, this, &Trailscope::nextFrame);
  connect(ui.previousFrameButton, &QPushButton::clicked, this, &Trailscope::previousFrame);
  connect(ui.saveHTMLButton, &QPushButton::clicked, this, &Trailscope::saveHTML);
  connect(ui.saveBTFButton, &QPushButton::clicked, this, &Trailscope::saveBTF);
  connect(ui.blobsButton, &QPushButton::clicked, this, &Trailscope::toggleBlobsView);
  connect(ui.bgSubThresholdSpinBox, &QSpinBox::valueChanged, this,
          &Trailscope::bgThresholdSpinValueChanged);
  connect(ui.blobBirthAreaThresholdSpinBox, &QSpinBox::valueChanged, this,
          &Trailscope::blobBirthAreaThresholdValueChanged);

  QImage placeholder(720, 480, QImage::Format_RGB32);
  placeholder.fill(Qt::black);
  displayLabel->setPixmap(QPixmap::fromImage(placeholder));

  playing = true;
  showingVideo = true;

  try {
    // An empty folder path makes the plain file names, looked up in the working directory.
    trailscope::RecordingRequest request;
    request.path = folder;
    request.tracker.method = method;
    // The viewer tracks with the method it was started with, whatever the folder suggests.
    request.methodGiven = true;
    const trailscope::Recording recording = trailscope::resolveRecording(request);
    videoPath = recording.video;
    maskNote->setText(recording.wholeFrame ? tr("no mask.png: the whole frame is the arena")
                                           : QString());
    tracker = std::make_unique<trailscope::Tracker>(recording.inputs, recording.tracker);
  } catch (const std::exception& e) {
    // Nothing can be tracked without the pictures: say which one is wrong and leave the controls
    // off. The timer still runs; its ticks do nothing without a tracker.
    const QString message = QString::fromStdString(e.what());
    displayLabel->setText(message);
    ui.statusBar->showMessage(message, 0);
    enableControls(false);
    startTimer(33);
    return;
  }

  ui.nextFrameButton->setEnabled(false);
  ui.previousFrameButton->setEnabled(false);
  ui.saveHTMLButton->setEnabled(false);
  ui.saveBTFButton->setEnabled(false);
  ui.blobsButton->setEnabled(true);

  {
    // These two values come from the tracker; they must not go back to it.
    const QSignalBlocker thresholdBlocker(ui.bgSubThresholdSpinBox);
    const QSignalBlocker birthAreaBlocker(ui.blobBirthAreaThresholdSpinBox);
    ui.bgSubThresholdSpinBox->setValue(tracker->options().threshold);
    ui.blobBirthAreaThresholdSpinBox->setValue(tracker->options().birthArea.value());
  }

  startTimer(33);
}

// The buffer goes first, then the tracker; the base class deletes the widgets.
Trailscope::~Trailscope() = default;

void Trailscope::enableControls(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           ui.stopButton, ui.previousFrameButton, ui.nextFrameButton, ui.saveHTMLButton,
           ui.saveBTFButton, ui.blobsButton, ui.bgSubThresholdSpinBox,
           ui.blobBirthAreaThresholdSpinBox}) {
    control->setEnabled(enabled);
  }
  ui.saveHTMLButton->setEnabled(enabled && tracked);
  ui.saveBTFButton->setEnabled(enabled && tracked);
}

bool Trailscope::openRecording(const std::filesystem::path& path) {
  trailscope::RecordingRequest request;
  request.path = path;
  request.tracker.method = tracker ? tracker->options().method : trailscope::Method::kClassic;
  request.methodGiven = true;
  trailscope::Recording recording;
  std::unique_ptr<trailscope::Tracker> newTracker;
  std::unique_ptr<cv::VideoCapture> newCapture;
  try {
    recording = trailscope::resolveRecording(request);
    // The video first (FFmpeg only, its first frame skipped, as playback starts at the second
    // frame): the pictures are checked against its frame size before they are decoded.
    trailscope::checkInputFile(recording.video, "video");
    newCapture = std::make_unique<cv::VideoCapture>(recording.video.string(), cv::CAP_FFMPEG);
    cv::Size size;
    if (newCapture->isOpened()) {
      size = cv::Size(static_cast<int>(newCapture->get(cv::CAP_PROP_FRAME_WIDTH)),
                      static_cast<int>(newCapture->get(cv::CAP_PROP_FRAME_HEIGHT)));
      cv::Mat first;
      newCapture->read(first);
    }
    newTracker =
        std::make_unique<trailscope::Tracker>(recording.inputsFor(size), recording.tracker);
  } catch (const std::exception& e) {
    ui.statusBar->showMessage(QString::fromStdString(e.what()), 0);
    // Nothing playing before either: no control has anything to act on.
    if (capture == nullptr || !capture->isOpened()) {
      if (playing) toggleStopButton();
      enableControls(false);
    }
    return false;
  }
  const std::filesystem::path newFolder = recording.folder;
  const std::filesystem::path newVideo = recording.video;
  const bool wholeFrame = recording.wholeFrame;

  if (playing) toggleStopButton();
  tracker = std::move(newTracker);
  tracked = false;
  ownedCapture = std::move(newCapture);
  folder = newFolder;
  videoPath = newVideo;
  displayBuffer.reset();
  enableControls(true);
  {
    const QSignalBlocker thresholdBlocker(ui.bgSubThresholdSpinBox);
    const QSignalBlocker birthAreaBlocker(ui.blobBirthAreaThresholdSpinBox);
    ui.bgSubThresholdSpinBox->setValue(tracker->options().threshold);
    ui.blobBirthAreaThresholdSpinBox->setValue(tracker->options().birthArea.value());
  }
  setWindowTitle(QString::fromStdString("Trailscope - " + newVideo.filename().string()));
  maskNote->setText(wholeFrame ? tr("no mask.png: the whole frame is the arena") : QString());
  setCapture(ownedCapture.get());
  if (!captureUsable()) return false;
  toggleStopButton();
  return true;
}

void Trailscope::openResultsDialog() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, tr("Open a finished run's folder (its run.json and trajectories.csv)"),
      QString::fromStdString(folder.empty() ? std::string(".") : folder.string()));
  if (!chosen.isEmpty()) openResults(chosen.toStdString());
}

trailscope::ReviewWindow* Trailscope::openResults(const std::filesystem::path& runFolder) {
  try {
    // A window of its own (a QMainWindow is one whatever its parent), gone when closed.
    auto* review = new trailscope::ReviewWindow(runFolder, this);
    review->setAttribute(Qt::WA_DeleteOnClose);
    review->show();
    // The recording here pauses: the review has the user's eyes (and the cores).
    if (playing) toggleStopButton();
    return review;
  } catch (const trailscope::Error& e) {
    ui.statusBar->showMessage(QString::fromStdString(e.what()));
    return nullptr;
  }
}

void Trailscope::openDialog() {
  const QString chosen = QFileDialog::getOpenFileName(
      this, tr("Open a video, or any file of a recording's folder"),
      QString::fromStdString(folder.empty() ? std::string(".") : folder.string()),
      tr("Videos (*.avi *.mp4 *.mov *.mkv *.m4v);;All files (*)"));
  if (chosen.isEmpty()) return;
  std::filesystem::path path = chosen.toStdString();
  // A picture, the config or a report stands for its folder.
  const std::string extension = path.extension().string();
  for (const char* folderFile : {".png", ".ini", ".btf", ".html", ".csv"}) {
    if (extension == folderFile) path = path.parent_path();
  }
  openRecording(path);
}

void Trailscope::setCapture(cv::VideoCapture* capture) {
  this->capture = capture;
  if (tracker) captureUsable();
}

void Trailscope::timerEvent(QTimerEvent* /*event*/) {
  if (!playing || !tracker || !captureUsable()) return;
  if (!queryNextFrame()) {
    stopWithVideoError(tr("no frame could be read"));
    return;
  }
  const int frameNumber = truncated(capture->get(cv::CAP_PROP_POS_FRAMES));
  try {
    tracker->processFrame(frame, frameNumber);
  } catch (const std::exception& e) {
    // A frame that does not match the background, for one; Qt must not see the exception.
    stopWithVideoError(QString::fromStdString(e.what()));
    return;
  }
  tracked = true;
  // The picture shown: the frame or the foreground, with the active tracks drawn over it.
  if (showingVideo) {
    frame.copyTo(display);
  } else {
    cv::cvtColor(tracker->grayImage(), display, cv::COLOR_GRAY2BGR);
  }
  trailscope::drawOverlay(display, tracker->activeTracks(), tracker->modelPoints(),
                          tracker->options().method == trailscope::Method::kRobust
                              ? trailscope::OverlayStyle::kTrackColour
                              : trailscope::OverlayStyle::kClassic);
  showImage(display);
  updateStatusBar();
}

bool Trailscope::atRewindMark() const {
  // CAP_PROP_POS_AVI_RATIO is not the relative position with the FFmpeg backend, so it is
  // computed. A capture that knows no frame count never reaches the mark; it loops when a read
  // fails. A position that does not compare counts as past the mark.
  const double count = capture->get(cv::CAP_PROP_FRAME_COUNT);
  if (!(count > 0)) return false;
  const double ratio = capture->get(cv::CAP_PROP_POS_FRAMES) / count;
  return !(ratio < kRewindMark);
}

bool Trailscope::queryNextFrame() {
  for (int rewinds = 0;; ++rewinds) {
    const bool lastTry = rewinds == kMaxRewindsPerFetch;
    if (lastTry || !atRewindMark()) {
      if (capture->read(frame) && !frame.empty()) return true;
      if (lastTry) return false;
      // The frame count may be an estimate: a stream that ends before the mark loops as well.
    }
    capture->set(cv::CAP_PROP_POS_FRAMES, 0);
  }
}

void Trailscope::showImage(const cv::Mat& image) {
  if (image.empty() || image.type() != CV_8UC3) return;
  if (!displayBuffer) {
    displayWidth = image.cols;
    displayHeight = image.rows;
    // A picture larger than the screen is shown scaled down to fit beside the controls.
    displayScale = 1.0;
    if (const QScreen* screen = this->screen()) {
      const QRect room = screen->availableGeometry();
      displayScale =
          std::min({1.0, static_cast<double>(room.width() - kControlsWidth) / displayWidth,
                    static_cast<double>(room.height() - kControlsHeight) / displayHeight});
      displayScale = std::max(displayScale, 0.05);
    }
    const size_t bytes = size_t{4} * displayWidth * displayHeight;
    displayBuffer = std::make_unique<uchar[]>(bytes);
    for (size_t i = 3; i < bytes; i += 4) displayBuffer[i] = 255;
  }
  // The first picture fixes the display size. Another size shows the part that overlaps the
  // display, on black.
  const int width = std::min(image.cols, displayWidth);
  const int height = std::min(image.rows, displayHeight);
  const size_t rowBytes = size_t{4} * displayWidth;
  if (width != displayWidth || height != displayHeight) {
    for (size_t i = 0; i < rowBytes * displayHeight; i += 4) {
      displayBuffer[i] = displayBuffer[i + 1] = displayBuffer[i + 2] = 0;
    }
  }
  for (int y = 0; y < height; ++y) {
    // Each row at the image's own stride: a region of a larger picture has padded rows.
    const uchar* source = image.ptr<uchar>(y);
    uchar* target = displayBuffer.get() + rowBytes * y;
    // Blue, green, red, 255 is QImage::Format_RGB32 on a little-endian machine: no swap.
    for (int x = 0; x < width; ++x) {
      target[4 * x] = source[3 * x];
      target[4 * x + 1] = source[3 * x + 1];
      target[4 * x + 2] = source[3 * x + 2];
    }
  }
  const QImage view(displayBuffer.get(), displayWidth, displayHeight,
                    static_cast<qsizetype>(rowBytes), QImage::Format_RGB32);
  if (displayScale < 1.0) {
    const QSize shown(static_cast<int>(displayWidth * displayScale),
                      static_cast<int>(displayHeight * displayScale));
    displayLabel->setPixmap(
        QPixmap::fromImage(view.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else {
    displayLabel->setPixmap(QPixmap::fromImage(view));
  }
}

void Trailscope::updateStatusBar() {
  const int count = truncated(capture->get(cv::CAP_PROP_FRAME_COUNT));
  const int position = truncated(capture->get(cv::CAP_PROP_POS_FRAMES));
  std::snprintf(statusText, sizeof statusText, "frame %d / %d", position, count);
  ui.statusBar->showMessage(tr(statusText), 0);
}

void Trailscope::showStatusMessage(const char* text) { ui.statusBar->showMessage(tr(text), 0); }

bool Trailscope::captureUsable() {
  if (capture != nullptr && capture->isOpened()) return true;
  const std::string problem = trailscope::inputFileProblem(videoPath, "video");
  stopWithVideoError(problem.empty() ? tr("the video cannot be opened")
                                     : QString::fromStdString(problem));
  return false;
}

void Trailscope::stopWithVideoError(const QString& cause) {
  if (playing) toggleStopButton();
  const QString video = QString::fromStdString(videoPath.string());
  ui.statusBar->showMessage(video + ": " + cause, 0);
}

void Trailscope::showRawFrame() {
  if (!queryNextFrame()) {
    stopWithVideoError(tr("no frame could be read"));
    return;
  }
  showImage(frame);
  updateStatusBar();
}

void Trailscope::writeReport(const char* before, const char* after, ReportWriter write) {
  if (!tracker || !tracked) return;
  showStatusMessage(before);
  try {
    write(trailscope::exportedTracks(tracker->finishedTracks(), tracker->activeTracks(),
                                     reportOptions.minimumPoses),
          folder);
  } catch (const std::exception& e) {
    ui.statusBar->showMessage(QString::fromStdString(e.what()), 0);
    return;
  }
  showStatusMessage(after);
}

void Trailscope::toggleStopButton() {
  if (playing) {
    ui.stopButton->setText(tr("play"));
  } else {
    ui.stopButton->setText(tr("stop"));
  }
  ui.nextFrameButton->setEnabled(playing);
  ui.previousFrameButton->setEnabled(playing);
  ui.saveHTMLButton->setEnabled(playing && tracked);
  ui.saveBTFButton->setEnabled(playing && tracked);
  playing = !playing;
}

void Trailscope::toggleBlobsView() {
  if (!tracker) return;
  if (showingVideo) {
    ui.blobsButton->setText(tr("view video"));
  } else {
    ui.blobsButton->setText(tr("view blobs"));
  }
  showingVideo = !showingVideo;
}

void Trailscope::bgThresholdSpinValueChanged() {
  if (!tracker) return;
  trailscope::TrackerOptions options = tracker->options();
  options.threshold = ui.bgSubThresholdSpinBox->value();
  tracker->setOptions(options);
}

void Trailscope::blobBirthAreaThresholdValueChanged() {
  if (!tracker) return;
  trailscope::TrackerOptions options = tracker->options();
  options.birthArea = ui.blobBirthAreaThresholdSpinBox->value();
  tracker->setOptions(options);
}

void Trailscope::nextFrame() {
  if (captureUsable()) showRawFrame();
}

void Trailscope::previousFrame() {
  if (!captureUsable()) return;
  // Two back from the position after the last fetch is the frame before it; positions 0 and 1
  // have none before, so the first frame is shown.
  const double back = capture->get(cv::CAP_PROP_POS_FRAMES) - 2.0;
  capture->set(cv::CAP_PROP_POS_FRAMES, back > 0.0 ? back : 0.0);
  showRawFrame();
}

void Trailscope::saveHTML() {
  writeReport("saving interaction report...", "done saving interaction report",
              &trailscope::writeInteractionReport);
}

void Trailscope::saveBTF() {
  writeReport("saving BTF report...", "done saving BTF data", &trailscope::writeBtf);
}
