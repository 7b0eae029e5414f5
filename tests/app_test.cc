// The viewer window, offscreen, against a small scene written into a temporary folder.
#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <QToolBar>
#include <QTranslator>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "app/review_window.h"
#include "app/trailscope.h"
#include "common/error.h"
#include "common/file_names.h"
#include "draw/overlay.h"
#include "jobs/tracking_job.h"
#include "tracking/robust/robust_tracker.h"
#include "tracking/tracker.h"

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

constexpr int kSceneFrames = 20;
const cv::Size kSceneSize(160, 120);

// Frame i (0-based) of the scene: two dark animals crossing a plain gray floor in opposite
// directions, 2 pixels per frame.
cv::Mat sceneFrame(int i, cv::Size size = kSceneSize) {
  cv::Mat frame(size, CV_8UC3, cv::Scalar(128, 128, 128));
  cv::rectangle(frame, cv::Rect(20 + 2 * i, 30, 12, 6), cv::Scalar(30, 30, 30), cv::FILLED);
  cv::rectangle(frame, cv::Rect(120 - 2 * i, 80, 12, 6), cv::Scalar(40, 40, 40), cv::FILLED);
  return frame;
}

enum ScenePart { kBackground = 1, kMask = 2, kTemplate = 4, kVideo = 8, kPictures = 7, kAll = 15 };

// The four inputs under their fixed names in a fresh temporary folder.
class Scene {
 public:
  explicit Scene(int parts = kAll, cv::Size size = kSceneSize) {
    const std::filesystem::path here = folder();
    ok = dir_.isValid();
    if (parts & kBackground) {
      ok = ok && cv::imwrite((here / "bg.png").string(),
                             cv::Mat(size, CV_8UC3, cv::Scalar(128, 128, 128)));
    }
    if (parts & kMask) {
      ok = ok && cv::imwrite((here / "mask.png").string(),
                             cv::Mat(size, CV_8UC3, cv::Scalar(255, 255, 255)));
    }
    if (parts & kTemplate) {
      ok = ok && cv::imwrite((here / "modelsmall.png").string(),
                             cv::Mat(3, 5, CV_8UC3, cv::Scalar(255, 255, 255)));
    }
    if (parts & kVideo) {
      cv::VideoWriter writer(video().string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                             size);
      ok = ok && writer.isOpened();
      for (int i = 0; ok && i < kSceneFrames; ++i) writer.write(sceneFrame(i, size));
      writer.release();
      // Read back: the tests count on the container's exact frame count.
      cv::VideoCapture check(video().string(), cv::CAP_FFMPEG);
      ok = ok && check.isOpened() && check.get(cv::CAP_PROP_FRAME_COUNT) == kSceneFrames;
    }
  }

  std::filesystem::path folder() const { return dir_.path().toStdString(); }
  std::filesystem::path video() const { return folder() / trailscope::kVideoFileName; }

  bool ok = false;

 private:
  QTemporaryDir dir_;
};

// Every frame of a video, decoded as the window decodes it.
std::vector<cv::Mat> readFrames(const std::filesystem::path& path) {
  std::vector<cv::Mat> frames;
  cv::VideoCapture capture(path.string(), cv::CAP_FFMPEG);
  for (cv::Mat frame; capture.read(frame);) frames.push_back(frame.clone());
  return frames;
}

// A capture over frames made in memory whose frame count may be an estimate and which may be
// unable to seek.
// Opens the scene's video as the entry function does: FFmpeg, first frame read and discarded.
bool openAsTheEntryFunctionDoes(cv::VideoCapture& capture, const Scene& scene) {
  cv::Mat skipped;
  return capture.open(scene.video().string(), cv::CAP_FFMPEG) && capture.read(skipped);
}

class FakeCapture : public cv::VideoCapture {
 public:
  FakeCapture(int frames, double reportedCount, bool canSeek, int start)
      : frames_(frames), reportedCount_(reportedCount), canSeek_(canSeek), position_(start) {}

  bool isOpened() const override { return true; }
  bool read(cv::OutputArray image) override {
    if (position_ >= frames_) {
      image.release();
      return false;
    }
    sceneFrame(position_ % kSceneFrames).copyTo(image);
    ++position_;
    return true;
  }
  double get(int property) const override {
    if (property == cv::CAP_PROP_POS_FRAMES) return position_;
    if (property == cv::CAP_PROP_FRAME_COUNT) return reportedCount_;
    return 0;
  }
  // Refuses positions before the start, as a strict capture may.
  bool set(int property, double value) override {
    ++seeks;
    if (!canSeek_ || property != cv::CAP_PROP_POS_FRAMES || !(value >= 0)) return false;
    position_ = static_cast<int>(value);
    return true;
  }

  int seeks = 0;

 private:
  int frames_;
  double reportedCount_;
  bool canSeek_;
  int position_;
};

// Records every lookup, so the tests see the context and order of each translated text.
class RecordingTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                    int /*n*/) const override {
    calls.append({QString::fromUtf8(context), QString::fromUtf8(sourceText)});
    return QString();
  }
  bool isEmpty() const override { return false; }

  mutable QList<QPair<QString, QString>> calls;
};

// The number of pixels where the label's picture differs from a BGR image; -1 on another size.
int differingPixels(const QLabel* label, const cv::Mat& bgr) {
  const QImage shown = label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  if (shown.width() != bgr.cols || shown.height() != bgr.rows) return -1;
  int differing = 0;
  for (int y = 0; y < bgr.rows; ++y) {
    for (int x = 0; x < bgr.cols; ++x) {
      const QRgb p = shown.pixel(x, y);
      const cv::Vec3b v = bgr.at<cv::Vec3b>(y, x);
      if (qBlue(p) != v[0] || qGreen(p) != v[1] || qRed(p) != v[2]) ++differing;
    }
  }
  return differing;
}

// The window looks at no timer id; Qt drops timer events of id 0, so any other one serves.
void tick(Trailscope& window) {
  QTimerEvent event(1);
  QCoreApplication::sendEvent(&window, &event);
}

QString status(Trailscope& window) { return window.statusBar()->currentMessage(); }

}  // namespace

class AppTest : public QObject {
  Q_OBJECT

 private:
  static trailscope::Tracker* tracker(Trailscope& window) { return window.tracker.get(); }
  static Ui_TrailscopeClass& ui(Trailscope& window) { return window.ui; }
  // The picture of the latest tick, overlay included.
  static const cv::Mat& display(Trailscope& window) { return window.display; }
  static bool showsVideo(Trailscope& window) { return window.showingVideo; }

  static std::vector<int> poseCounts(const trailscope::Tracker& tracker) {
    std::vector<int> counts;
    for (const auto* list : {&tracker.finishedTracks(), &tracker.activeTracks()}) {
      for (const auto& track : *list) counts.push_back(track->poseCount());
    }
    return counts;
  }

 private slots:
  void formBuildsTheWidgetTree();
  void startStateAndSpinBoxes();
  void stopButtonAndViewButtonStates();
  void tickProcessesTheNextFrame();
  void robustTracksAreDrawnInTheirIdColours();
  void playbackLoopsAtTheEnd();
  void longPlaybackKeepsLooping();
  void rewindsAreBounded_data();
  void rewindsAreBounded();
  void stepsShowRawFramesWithoutTracking();
  void stepBackAtTheStartShowsTheFirstFrame();
  void reportsAreWritten_data();
  void reportsAreWritten();
  void reportFailureIsShown_data();
  void reportFailureIsShown();
  void missingVideoStopsPlayback_data();
  void missingVideoStopsPlayback();
  void missingPictureIsReported_data();
  void missingPictureIsReported();
  void showImageCopiesAtTheImageStride();
  void opensARecordingAsTheBatchCommandDoes();
  void opensResultsInAReviewWindow();
};

void AppTest::formBuildsTheWidgetTree() {
  Scene scene(kPictures);
  QVERIFY(scene.ok);
  RecordingTranslator translator;
  QCoreApplication::installTranslator(&translator);
  Trailscope window(scene.folder());
  QCoreApplication::removeTranslator(&translator);

  QCOMPARE(QString(window.metaObject()->className()), QString("Trailscope"));
  QCOMPARE(window.objectName(), QString("TrailscopeClass"));
  QCOMPARE(window.windowTitle(), QString("Trailscope"));

  // The form's thirteen texts, in the order retranslateUi sets them, all in its own context.
  QList<QString> formTexts;
  for (const auto& [context, text] : translator.calls) {
    if (context == "TrailscopeClass") formTexts.append(text);
  }
  QCOMPARE(formTexts, (QList<QString>{"Trailscope", "Close", "Open", "No video loaded", "stop",
                                      "previous frame", "next frame", "save html", "view blobs",
                                      "BG subtraction threshold:", "Track birth area threshold:",
                                      "save btf", "File"}));

  auto* central = window.findChild<QWidget*>("centralWidget");
  QVERIFY(central);
  QCOMPARE(window.centralWidget(), central);
  auto* grid = central->findChild<QGridLayout*>("gridLayout");
  QVERIFY(grid);
  QCOMPARE(central->layout(), static_cast<QLayout*>(grid));
  QCOMPARE(grid->horizontalSpacing(), 6);
  QCOMPARE(grid->verticalSpacing(), 6);
  QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
  QCOMPARE(grid->rowCount(), 7);
  QCOMPARE(grid->columnCount(), 8);
  QCOMPARE(grid->count(), 12);

  struct Cell {
    const char* name;
    const char* className;
    int row, column, rowSpan, columnSpan;
    const char* text;
  };
  const Cell cells[] = {
      {"imageLabel", "QLabel", 0, 0, 6, 6, ""},  // the placeholder picture replaced the text
      {"label", "QLabel", 0, 6, 1, 1, "BG subtraction threshold:"},
      {"bgSubThresholdSpinBox", "QSpinBox", 0, 7, 1, 1, nullptr},
      {"label_2", "QLabel", 1, 6, 1, 1, "Track birth area threshold:"},
      {"blobBirthAreaThresholdSpinBox", "QSpinBox", 1, 7, 1, 1, nullptr},
      {"stopButton", "QPushButton", 6, 0, 1, 1, "stop"},
      {"previousFrameButton", "QPushButton", 6, 1, 1, 1, "previous frame"},
      {"nextFrameButton", "QPushButton", 6, 2, 1, 1, "next frame"},
      {"saveHTMLButton", "QPushButton", 6, 3, 1, 1, "save html"},
      {"saveBTFButton", "QPushButton", 6, 4, 1, 1, "save btf"},
      {"blobsButton", "QPushButton", 6, 5, 1, 1, "view blobs"},
  };
  for (const Cell& cell : cells) {
    auto* widget = window.findChild<QWidget*>(cell.name);
    QVERIFY2(widget, cell.name);
    QCOMPARE(widget->metaObject()->className(), cell.className);
    QCOMPARE(widget->parentWidget(), central);
    const int index = grid->indexOf(widget);
    QVERIFY2(index >= 0, cell.name);
    QVERIFY(grid->itemAt(index)->alignment() == Qt::Alignment());
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    QCOMPARE((QList<int>{row, column, rowSpan, columnSpan}),
             (QList<int>{cell.row, cell.column, cell.rowSpan, cell.columnSpan}));
    if (cell.text == nullptr) continue;
    const QString text = qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                       : qobject_cast<QPushButton*>(widget)->text();
    QCOMPARE(text, QString(cell.text));
  }

  // The spacer: the one item that is no widget.
  QSpacerItem* spacer = nullptr;
  for (int i = 0; i < grid->count(); ++i) {
    if (grid->itemAt(i)->spacerItem() == nullptr) continue;
    QVERIFY(spacer == nullptr);
    spacer = grid->itemAt(i)->spacerItem();
    int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
    grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
    QCOMPARE((QList<int>{row, column, rowSpan, columnSpan}), (QList<int>{2, 6, 1, 1}));
  }
  QVERIFY(spacer);
  QCOMPARE(spacer->sizeHint(), QSize(20, 40));
  QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
  QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

  // File menu: "Open", "Open results..." (a finished run, added by the window, not the form),
  // "Close".
  auto* menuBar = window.findChild<QMenuBar*>("menuBar");
  QVERIFY(menuBar);
  QCOMPARE(window.menuBar(), menuBar);
  QCOMPARE(menuBar->actions().size(), 1);
  auto* menu = menuBar->findChild<QMenu*>("menuHello");
  QVERIFY(menu);
  QCOMPARE(menuBar->actions().first(), menu->menuAction());
  QCOMPARE(menu->title(), QString("File"));
  const QList<QAction*> entries = menu->actions();
  QCOMPARE(entries.size(), 3);
  QCOMPARE(entries[0]->objectName(), QString("actionOpen"));
  QCOMPARE(entries[0]->text(), QString("Open"));
  QCOMPARE(entries[1]->objectName(), QString("actionOpenResults"));
  QCOMPARE(entries[1]->text(), QString("Open results..."));
  QCOMPARE(entries[2]->objectName(), QString("actionClose"));
  QCOMPARE(entries[2]->text(), QString("Close"));
  QCOMPARE(entries[0]->parent(), static_cast<QObject*>(&window));
  QCOMPARE(entries[1]->parent(), static_cast<QObject*>(&window));

  auto* toolBar = window.findChild<QToolBar*>("mainToolBar");
  QVERIFY(toolBar);
  QCOMPARE(window.toolBarArea(toolBar), Qt::TopToolBarArea);
  QVERIFY(toolBar->actions().isEmpty());
  QVERIFY(toolBar->windowTitle().isEmpty());
  QCOMPARE(window.statusBar(), window.findChild<QStatusBar*>("statusBar"));

  // Creation order is the keyboard focus order.
  QStringList focusOrder;
  for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
    if (w->parentWidget() == central && (w->focusPolicy() & Qt::TabFocus)) {
      focusOrder << w->objectName();
    }
  }
  QCOMPARE(focusOrder, (QStringList{"bgSubThresholdSpinBox", "stopButton", "previousFrameButton",
                                    "nextFrameButton", "saveHTMLButton", "blobsButton",
                                    "blobBirthAreaThresholdSpinBox", "saveBTFButton"}));

  // The 720 x 480 black placeholder holds the label open: the window grows past 684 x 400.
  const QPixmap placeholder = ui(window).imageLabel->pixmap();
  QCOMPARE(placeholder.size(), QSize(720, 480));
  QCOMPARE(placeholder.toImage().pixel(359, 239), qRgb(0, 0, 0));
  window.show();
  QVERIFY(window.width() > 720);
  QVERIFY(window.height() > 480);
}

void AppTest::startStateAndSpinBoxes() {
  Scene scene(kPictures);
  QVERIFY(scene.ok);
  Trailscope window(scene.folder());
  Ui_TrailscopeClass& form = ui(window);
  trailscope::Tracker* engine = tracker(window);
  QVERIFY(engine);

  QCOMPARE(form.bgSubThresholdSpinBox->minimum(), 0);
  QCOMPARE(form.bgSubThresholdSpinBox->maximum(), 254);
  QCOMPARE(form.bgSubThresholdSpinBox->value(), 30);
  QCOMPARE(form.blobBirthAreaThresholdSpinBox->minimum(), 0);
  QCOMPARE(form.blobBirthAreaThresholdSpinBox->maximum(), 99);
  // 40 x 30 quarter pixels, 0.001 of them, truncated.
  QCOMPARE(form.blobBirthAreaThresholdSpinBox->value(), 1);
  QCOMPARE(engine->options().birthArea.value(), 1);

  // Changes reach the tracker's options through the slots, which read the spin boxes.
  form.bgSubThresholdSpinBox->setValue(77);
  QCOMPARE(engine->options().threshold, 77);
  form.blobBirthAreaThresholdSpinBox->setValue(5);
  QCOMPARE(engine->options().birthArea.value(), 5);
  form.bgSubThresholdSpinBox->setValue(300);
  QCOMPARE(engine->options().threshold, 254);

  // A birth area above 99: the spin box shows 99, the tracker keeps its own value.
  Scene large(kPictures, cv::Size(1280, 1264));
  QVERIFY(large.ok);
  Trailscope wide(large.folder());
  QCOMPARE(tracker(wide)->options().birthArea.value(), 101);
  QCOMPARE(ui(wide).blobBirthAreaThresholdSpinBox->value(), 99);
}

void AppTest::stopButtonAndViewButtonStates() {
  Scene scene;
  QVERIFY(scene.ok);
  cv::VideoCapture capture(scene.video().string(), cv::CAP_FFMPEG);
  QVERIFY(capture.isOpened());
  Trailscope window(scene.folder());
  window.setCapture(&capture);
  Ui_TrailscopeClass& form = ui(window);
  trailscope::Tracker* engine = tracker(window);

  // The saves only once a frame was tracked: before that there is nothing to save.
  struct PlaybackState {
    QString stopText;
    bool ticked;  // a tick before the click
    bool stepsEnabled;
    bool savesEnabled;
  };
  const PlaybackState playback[] = {
      {"stop", false, false, false}, {"play", false, true, false}, {"stop", false, false, false}};
  const PlaybackState afterTracking[] = {
      {"play", true, true, true}, {"stop", false, false, false}, {"play", false, true, true}};
  const auto check = [&](const PlaybackState* states, int count, bool clickFirst) {
    for (int clicks = 0; clicks < count; ++clicks) {
      const PlaybackState& want = states[clicks];
      if (want.ticked) tick(window);
      if (clicks > 0 || clickFirst) form.stopButton->click();
      QCOMPARE(form.stopButton->text(), want.stopText);
      for (QPushButton* button : {form.nextFrameButton, form.previousFrameButton}) {
        QCOMPARE(button->isEnabled(), want.stepsEnabled);
      }
      for (QPushButton* button : {form.saveHTMLButton, form.saveBTFButton}) {
        QCOMPARE(button->isEnabled(), want.savesEnabled);
      }
      QVERIFY(form.stopButton->isEnabled());
      QVERIFY(form.blobsButton->isEnabled());
    }
  };
  check(playback, 3, false);

  // While stopped a tick does nothing: no fetch, no tracking, no status.
  form.stopButton->click();
  QCOMPARE(form.stopButton->text(), QString("play"));
  tick(window);
  QCOMPARE(capture.get(cv::CAP_PROP_POS_FRAMES), 0.0);
  QCOMPARE(engine->nextTrackId(), 0);
  QVERIFY(status(window).isEmpty());

  // The view changes in either playback state; the button names the other view.
  struct ViewState {
    QString blobsText;
    bool showsVideo;
  };
  const ViewState views[] = {{"view blobs", true}, {"view video", false}, {"view blobs", true}};
  for (bool stopped : {true, false}) {
    if (!stopped) form.stopButton->click();
    for (int clicks = 0; clicks < 3; ++clicks) {
      if (clicks > 0) form.blobsButton->click();
      QCOMPARE(form.blobsButton->text(), views[clicks].blobsText);
      QCOMPARE(showsVideo(window), views[clicks].showsVideo);
    }
  }
  // Playing again: one tracked frame makes the saves available from then on.
  QCOMPARE(form.stopButton->text(), QString("stop"));
  check(afterTracking, 3, true);
}

void AppTest::tickProcessesTheNextFrame() {
  Scene scene;
  QVERIFY(scene.ok);
  cv::VideoCapture capture;
  QVERIFY(openAsTheEntryFunctionDoes(capture, scene));
  Trailscope window(scene.folder());
  window.setCapture(&capture);

  tick(window);
  QCOMPARE(status(window), QString("frame 2 / 20"));
  trailscope::Tracker* engine = tracker(window);
  QCOMPARE(engine->activeTracks().size(), size_t{2});
  for (const auto& track : engine->activeTracks()) QCOMPARE(track->firstFrame(), 2);
  // The label shows exactly the window's picture, the video frame with the overlay.
  cv::Mat expected = readFrames(scene.video())[1];
  trailscope::drawOverlay(expected, engine->activeTracks(), engine->modelPoints());
  QCOMPARE(differingPixels(ui(window).imageLabel, display(window)), 0);
  QCOMPARE(differingPixels(ui(window).imageLabel, expected), 0);
  QVERIFY(differingPixels(ui(window).imageLabel, readFrames(scene.video())[1]) > 0);

  // The blobs view shows the foreground picture from the next processed frame on.
  ui(window).blobsButton->click();
  tick(window);
  QCOMPARE(status(window), QString("frame 3 / 20"));
  const cv::Mat shown = display(window);
  QCOMPARE(shown.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0));
  QCOMPARE(differingPixels(ui(window).imageLabel, shown), 0);
}

void AppTest::robustTracksAreDrawnInTheirIdColours() {
  Scene scene;
  QVERIFY(scene.ok);
  cv::VideoCapture capture;
  QVERIFY(openAsTheEntryFunctionDoes(capture, scene));
  Trailscope window(scene.folder(), trailscope::Method::kRobust);
  window.setCapture(&capture);

  for (int i = 0; i < 3; ++i) tick(window);
  QCOMPARE(status(window), QString("frame 4 / 20"));
  trailscope::Tracker* engine = tracker(window);
  QVERIFY(dynamic_cast<const trailscope::RobustTracker*>(&engine->method()) != nullptr);
  QCOMPARE(engine->activeTracks().size(), size_t{2});
  // Born at the first frame it tracked, one pose per frame since.
  for (const auto& track : engine->activeTracks()) {
    QCOMPARE(track->firstFrame(), 2);
    QCOMPARE(track->poseCount(), 3);
  }
  const cv::Mat frame = readFrames(scene.video())[3];
  cv::Mat expected = frame.clone();
  trailscope::drawOverlay(expected, engine->activeTracks(), engine->modelPoints(),
                          trailscope::OverlayStyle::kTrackColour);
  QCOMPARE(differingPixels(ui(window).imageLabel, expected), 0);
  cv::Mat classicStyle = frame.clone();
  trailscope::drawOverlay(classicStyle, engine->activeTracks(), engine->modelPoints());
  QVERIFY(differingPixels(ui(window).imageLabel, classicStyle) > 0);
}

void AppTest::playbackLoopsAtTheEnd() {
  Scene scene;
  QVERIFY(scene.ok);
  cv::VideoCapture capture;
  QVERIFY(openAsTheEntryFunctionDoes(capture, scene));
  Trailscope window(scene.folder());
  window.setCapture(&capture);

  for (int frame = 2; frame <= kSceneFrames; ++frame) {
    tick(window);
    QCOMPARE(status(window), QString("frame %1 / 20").arg(frame));
  }
  // Position 20 of 20 is past the 0.99 mark: the next fetch rewinds to the first frame, and the
  // tracker receives frame number 1. The animals jumped back, so every track is new.
  tick(window);
  QCOMPARE(status(window), QString("frame 1 / 20"));
  trailscope::Tracker* engine = tracker(window);
  QVERIFY(!engine->activeTracks().empty());
  for (const auto& track : engine->activeTracks()) QCOMPARE(track->firstFrame(), 1);
  tick(window);
  QCOMPARE(status(window), QString("frame 2 / 20"));
}

// A long session: many loops through the file, rewinds included. The sanitizer build runs this
// under LeakSanitizer, which fails the test on any leak at exit.
void AppTest::longPlaybackKeepsLooping() {
  Scene scene;
  QVERIFY(scene.ok);
  cv::VideoCapture capture;
  QVERIFY(openAsTheEntryFunctionDoes(capture, scene));
  Trailscope window(scene.folder());
  window.setCapture(&capture);

  constexpr int kLoops = 25;
  int expected = 2;
  int last = 0;
  for (int tickCount = 0; tickCount < kLoops * kSceneFrames; ++tickCount) {
    tick(window);
    QCOMPARE(status(window), QString("frame %1 / 20").arg(expected));
    last = expected;
    expected = expected == kSceneFrames ? 1 : expected + 1;
  }
  // Every wrap retires the tracks of the loop before; what stays active is up to date.
  trailscope::Tracker* engine = tracker(window);
  QVERIFY(engine->finishedTracks().size() >= static_cast<size_t>(kLoops - 1));
  QVERIFY(!engine->activeTracks().empty());
  for (const auto& track : engine->activeTracks()) {
    QVERIFY(track->firstFrame() <= last);
    QVERIFY(std::abs(track->lastFrame() - last) <= 3);
  }
}

void AppTest::rewindsAreBounded_data() {
  QTest::addColumn<int>("frames");
  QTest::addColumn<double>("reportedCount");
  QTest::addColumn<bool>("canSeek");
  QTest::addColumn<int>("start");
  // One status per tick; "" for a stop with a message naming the video.
  QTest::addColumn<QStringList>("statuses");

  QTest::newRow("rewinds at 99 of 100")
      << 100 << 100.0 << true << 98 << QStringList{"frame 99 / 100", "frame 1 / 100"};
  QTest::newRow("frame count an overestimate")
      << 20 << 30.0 << true << 19 << QStringList{"frame 20 / 30", "frame 1 / 30", "frame 2 / 30"};
  QTest::newRow("unknown frame count loops at the end")
      << 5 << 0.0 << true << 4 << QStringList{"frame 5 / 0", "frame 1 / 0"};
  QTest::newRow("cannot seek: plays on past the mark, stops at the end")
      << 100 << 100.0 << false << 99 << QStringList{"frame 100 / 100", ""};
  QTest::newRow("no frame at all") << 0 << 0.0 << true << 0 << QStringList{""};
}

void AppTest::rewindsAreBounded() {
  QFETCH(int, frames);
  QFETCH(double, reportedCount);
  QFETCH(bool, canSeek);
  QFETCH(int, start);
  QFETCH(QStringList, statuses);

  Scene scene(kPictures);
  QVERIFY(scene.ok);
  FakeCapture capture(frames, reportedCount, canSeek, start);
  Trailscope window(scene.folder());
  window.setCapture(&capture);
  for (const QString& want : statuses) {
    tick(window);
    if (want.isEmpty()) {
      QVERIFY2(status(window).startsWith(QString::fromStdString(scene.video().string()) + ": "),
               qPrintable(status(window)));
      QCOMPARE(ui(window).stopButton->text(), QString("play"));
    } else {
      QCOMPARE(status(window), want);
    }
  }
  // Every fetch gives up after a few rewinds.
  QVERIFY(capture.seeks <= 2 * static_cast<int>(statuses.size()));
}

void AppTest::stepsShowRawFramesWithoutTracking() {
  Scene scene;
  QVERIFY(scene.ok);
  const std::vector<cv::Mat> raw = readFrames(scene.video());
  QCOMPARE(raw.size(), size_t{kSceneFrames});
  cv::VideoCapture capture;
  QVERIFY(openAsTheEntryFunctionDoes(capture, scene));
  Trailscope window(scene.folder());
  window.setCapture(&capture);
  Ui_TrailscopeClass& form = ui(window);
  const trailscope::Tracker& engine = *tracker(window);

  tick(window);
  tick(window);
  QCOMPARE(status(window), QString("frame 3 / 20"));
  const int ids = engine.nextTrackId();
  const std::vector<int> poses = poseCounts(engine);
  QVERIFY(!poses.empty());

  form.stopButton->click();
  form.blobsButton->click();  // steps show the raw frame in the blobs view too
  struct Step {
    QPushButton* button;
    int shownFrame;  // 1-based
  };
  const Step steps[] = {{form.nextFrameButton, 4},
                        {form.nextFrameButton, 5},
                        {form.previousFrameButton, 4},
                        {form.previousFrameButton, 3}};
  for (const Step& step : steps) {
    step.button->click();
    QCOMPARE(status(window), QString("frame %1 / 20").arg(step.shownFrame));
    QCOMPARE(differingPixels(form.imageLabel, raw[step.shownFrame - 1]), 0);
  }
  QCOMPARE(engine.nextTrackId(), ids);
  QCOMPARE(poseCounts(engine), poses);

  // Nothing before the first frame: a step back from position 1 or 0 shows frame 1.
  for (double position : {1.0, 0.0}) {
    capture.set(cv::CAP_PROP_POS_FRAMES, position);
    form.previousFrameButton->click();
    QCOMPARE(status(window), QString("frame 1 / 20"));
    QCOMPARE(differingPixels(form.imageLabel, raw[0]), 0);
  }

  // Playing on, the tracker gets the frame at the capture's position; it is not reset.
  form.stopButton->click();
  tick(window);
  QCOMPARE(status(window), QString("frame 2 / 20"));
  QVERIFY(engine.nextTrackId() >= ids);
  QVERIFY(poseCounts(engine) != poses);
}

void AppTest::stepBackAtTheStartShowsTheFirstFrame() {
  Scene scene(kPictures);
  QVERIFY(scene.ok);
  for (int position : {0, 1}) {
    FakeCapture capture(kSceneFrames, kSceneFrames, true, position);
    Trailscope window(scene.folder());
    window.setCapture(&capture);
    ui(window).stopButton->click();
    ui(window).previousFrameButton->click();
    QCOMPARE(status(window), QString("frame 1 / 20"));
    QCOMPARE(differingPixels(ui(window).imageLabel, sceneFrame(0)), 0);
  }
}

void AppTest::reportsAreWritten_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<std::vector<std::string>>("files");
  QTest::addColumn<QStringList>("messages");
  QTest::newRow("btf") << "saveBTFButton"
                       << std::vector<std::string>{"timestamp.btf", "ximage.btf", "yimage.btf",
                                                   "angle.btf", "id.btf"}
                       << QStringList{"saving BTF report...", "done saving BTF data"};
  QTest::newRow("html") << "saveHTMLButton" << std::vector<std::string>{"interaction_report.html"}
                        << QStringList{"saving interaction report...",
                                       "done saving interaction report"};
}

void AppTest::reportsAreWritten() {
  QFETCH(QString, button);
  QFETCH(std::vector<std::string>, files);
  QFETCH(QStringList, messages);

  Scene scene;
  QVERIFY(scene.ok);
  cv::VideoCapture capture(scene.video().string(), cv::CAP_FFMPEG);
  Trailscope window(scene.folder());
  window.setCapture(&capture);
  for (int i = 0; i < 12; ++i) tick(window);  // long enough for tracks of 10 poses
  ui(window).stopButton->click();

  QStringList shown;
  connect(window.statusBar(), &QStatusBar::messageChanged,
          [&shown](const QString& message) { shown << message; });
  window.findChild<QPushButton*>(button)->click();
  QCOMPARE(shown, messages);
  QCOMPARE(status(window), messages.last());
  for (const std::string& name : files) {
    const std::filesystem::path path = scene.folder() / name;
    QVERIFY2(std::filesystem::is_regular_file(path), name.c_str());
    QVERIFY2(std::filesystem::file_size(path) > 0, name.c_str());
  }
}

void AppTest::reportFailureIsShown_data() { reportsAreWritten_data(); }

void AppTest::reportFailureIsShown() {
  QFETCH(QString, button);
  QFETCH(std::vector<std::string>, files);
  QFETCH(QStringList, messages);

  Scene scene;
  QVERIFY(scene.ok);
  // A folder where a report file should go: the report cannot replace it.
  const std::filesystem::path blocked = scene.folder() / files.back();
  QVERIFY(std::filesystem::create_directory(blocked));
  cv::VideoCapture capture(scene.video().string(), cv::CAP_FFMPEG);
  Trailscope window(scene.folder());
  window.setCapture(&capture);
  for (int i = 0; i < 12; ++i) tick(window);
  ui(window).stopButton->click();

  QStringList shown;
  connect(window.statusBar(), &QStatusBar::messageChanged,
          [&shown](const QString& message) { shown << message; });
  window.findChild<QPushButton*>(button)->click();
  QCOMPARE(shown.size(), 2);
  QCOMPARE(shown[0], messages[0]);
  QVERIFY2(shown[1].contains(QString::fromStdString(blocked.string())), qPrintable(shown[1]));
  QVERIFY(std::filesystem::is_directory(blocked));
  // The window stays usable.
  ui(window).nextFrameButton->click();
  QCOMPARE(status(window), QString("frame 13 / 20"));
}

void AppTest::missingVideoStopsPlayback_data() {
  QTest::addColumn<bool>("garbageFile");
  QTest::addColumn<bool>("handCapture");
  QTest::addColumn<QString>("cause");
  QTest::addColumn<bool>("fifo");
  QTest::newRow("no video file") << false << true << "file not found" << false;
  QTest::newRow("not a video") << true << true << "the video cannot be opened" << false;
  QTest::newRow("no capture handed in") << false << false << "file not found" << false;
  // Opening a FIFO would wait for a writer: the window says what it is instead.
  QTest::newRow("video is a FIFO") << false << false << "is a FIFO, not a regular file" << true;
}

void AppTest::missingVideoStopsPlayback() {
  QFETCH(bool, garbageFile);
  QFETCH(bool, handCapture);
  QFETCH(QString, cause);
  QFETCH(bool, fifo);

  Scene scene(kPictures);
  QVERIFY(scene.ok);
  if (garbageFile) std::ofstream(scene.video()) << "not a video at all";
  if (fifo) QCOMPARE(::mkfifo(scene.video().c_str(), 0644), 0);
  const std::map<std::string, std::string> earlier = {
      {"id.btf", "1\n2\n"}, {"timestamp.btf", "3\n4\n"}, {"interaction_report.html", "<p>"}};
  for (const auto& [name, content] : earlier) {
    std::ofstream(scene.folder() / name, std::ios::binary) << content;
  }
  cv::VideoCapture capture;
  if (!fifo) capture.open(scene.video().string(), cv::CAP_FFMPEG);
  QVERIFY(!capture.isOpened());
  Trailscope window(scene.folder());
  if (handCapture) window.setCapture(&capture);
  const QString expected = QString::fromStdString(scene.video().string()) + ": " + cause;

  tick(window);
  QCOMPARE(status(window), expected);
  QCOMPARE(ui(window).stopButton->text(), QString("play"));
  // Everything else still answers without a crash.
  tick(window);
  ui(window).nextFrameButton->click();
  ui(window).previousFrameButton->click();
  QCOMPARE(status(window), expected);
  QCOMPARE(ui(window).imageLabel->pixmap().size(), QSize(720, 480));
  // Nothing was tracked: nothing to save, and the earlier reports stay.
  for (QPushButton* save : {ui(window).saveBTFButton, ui(window).saveHTMLButton}) {
    QVERIFY(!save->isEnabled());
    save->click();
  }
  QCOMPARE(status(window), expected);
  for (const auto& [name, content] : earlier) {
    std::ifstream in(scene.folder() / name, std::ios::binary);
    QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), content);
  }
}

void AppTest::missingPictureIsReported_data() {
  QTest::addColumn<int>("parts");
  QTest::addColumn<QString>("picture");
  QTest::addColumn<bool>("garbage");
  QTest::addColumn<bool>("fifo");
  QTest::newRow("no background") << (kAll & ~kBackground) << "bg.png" << false << false;
  QTest::newRow("no template") << (kAll & ~kTemplate) << "modelsmall.png" << false << false;
  QTest::newRow("background not a picture") << (kAll & ~kBackground) << "bg.png" << true << false;
  QTest::newRow("background a FIFO") << (kAll & ~kBackground) << "bg.png" << false << true;
  QTest::newRow("template a FIFO") << (kAll & ~kTemplate) << "modelsmall.png" << false << true;
}

void AppTest::missingPictureIsReported() {
  QFETCH(int, parts);
  QFETCH(QString, picture);
  QFETCH(bool, garbage);
  QFETCH(bool, fifo);

  Scene scene(parts);
  QVERIFY(scene.ok);
  const std::filesystem::path file = scene.folder() / picture.toStdString();
  if (garbage) std::ofstream(file) << "not a picture";
  if (fifo) QCOMPARE(::mkfifo(file.c_str(), 0644), 0);
  cv::VideoCapture capture(scene.video().string(), cv::CAP_FFMPEG);
  QVERIFY(capture.isOpened());
  Trailscope window(scene.folder());
  window.setCapture(&capture);
  QVERIFY(tracker(window) == nullptr);

  const QString message = status(window);
  QVERIFY2(message.contains(picture), qPrintable(message));
  QCOMPARE(ui(window).imageLabel->text(), message);
  for (QWidget* control : window.findChild<QWidget*>("centralWidget")->findChildren<QWidget*>()) {
    if (qobject_cast<QPushButton*>(control) || qobject_cast<QSpinBox*>(control)) {
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    }
  }
  // Ticks do nothing: no fetch, and the message stays.
  tick(window);
  tick(window);
  QCOMPARE(capture.get(cv::CAP_PROP_POS_FRAMES), 0.0);
  QCOMPARE(status(window), message);
}

// The window finds a recording as trailscope-track does: trailscope.ini names the video and sets
// the threshold; without mask.png the whole frame is the arena, and the status bar says so.
void AppTest::opensARecordingAsTheBatchCommandDoes() {
  Scene scene(kAll & ~kMask);
  QVERIFY(scene.ok);
  const std::filesystem::path renamed = scene.folder() / "colony.avi";
  std::filesystem::rename(scene.video(), renamed);
  std::ofstream(scene.folder() / "trailscope.ini") << "video = colony.avi\nthreshold = 41\n";

  // As the entry function starts it on a folder (or, with no argument, on the working one).
  Trailscope window(scene.folder());
  QVERIFY(window.openRecording(scene.folder()));
  QVERIFY(tracker(window) != nullptr);
  QCOMPARE(tracker(window)->options().threshold, 41);
  QCOMPARE(window.maskNote->text(), QString("no mask.png: the whole frame is the arena"));
  QCOMPARE(window.windowTitle(), QString("Trailscope - colony.avi"));
  tick(window);
  tick(window);
  QCOMPARE(status(window), QString("frame 3 / 20"));

  // A video the folder's settings name but that is not there: the message names it.
  std::filesystem::remove(renamed);
  Trailscope missing(scene.folder());
  QVERIFY(!missing.openRecording(scene.folder()));
  QVERIFY2(status(missing).contains("colony.avi: file not found"), qPrintable(status(missing)));
  // Nothing to play or track: no control is left that could act.
  for (QWidget* control : missing.findChild<QWidget*>("centralWidget")->findChildren<QWidget*>()) {
    if (qobject_cast<QPushButton*>(control) || qobject_cast<QSpinBox*>(control)) {
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    }
  }
  tick(missing);
  QVERIFY2(status(missing).contains("colony.avi"), qPrintable(status(missing)));
}

void AppTest::opensResultsInAReviewWindow() {
  Scene scene;
  QVERIFY(scene.ok);
  const std::filesystem::path run = scene.folder() / "run";
  trailscope::JobSettings settings;
  settings.recording.path = scene.folder();
  settings.out = run;
  trailscope::runTrackingJob(settings, {});

  Trailscope window(scene.folder());
  QCOMPARE(ui(window).stopButton->text(), QString("stop"));
  trailscope::ReviewWindow* review = window.openResults(run);
  QVERIFY(review);
  // The live view pauses while the run is reviewed.
  QCOMPARE(ui(window).stopButton->text(), QString("play"));
  QVERIFY(review->isVisible());
  QVERIFY(review->isWindow());
  QCOMPARE(review->windowTitle(), QString::fromStdString("Trailscope review: " + run.string()));
  review->close();

  // Bad folders: the message `trailscope --review` prints (the review window's own), in the
  // status bar, and no window.
  const auto refusal = [](const std::filesystem::path& folder) {
    try {
      trailscope::ReviewWindow opened(folder);
    } catch (const trailscope::Error& e) {
      return QString::fromStdString(e.what());
    }
    return QString();
  };
  const std::filesystem::path copy = scene.folder() / "copy";
  std::filesystem::copy(run, copy);
  std::ofstream(copy / "corrections.txt") << "swap 1 2 from\n";
  std::filesystem::create_directory(scene.folder() / "empty");
  const std::vector<std::pair<std::filesystem::path, QString>> bad = {
      {scene.folder() / "empty", "run.json"},
      {scene.folder() / "missing", "run.json"},
      {copy, "corrections.txt:1: 'swap' takes the form"}};
  for (const auto& [folder, names] : bad) {
    const int windows = static_cast<int>(window.findChildren<trailscope::ReviewWindow*>().size());
    const QString expected = refusal(folder);
    QVERIFY2(expected.contains(names), qPrintable(expected));
    QVERIFY(window.openResults(folder) == nullptr);
    QCOMPARE(status(window), expected);
    QCOMPARE(static_cast<int>(window.findChildren<trailscope::ReviewWindow*>().size()), windows);
  }
}

void AppTest::showImageCopiesAtTheImageStride() {
  Scene scene(kPictures);
  QVERIFY(scene.ok);
  Trailscope window(scene.folder());
  const QLabel* label = ui(window).imageLabel;

  // Width 10: rows of 30 bytes inside rows of 48, as a region of a larger picture.
  cv::Mat canvas(9, 16, CV_8UC3);
  cv::randu(canvas, 0, 256);
  const cv::Mat picture = canvas(cv::Rect(3, 1, 10, 7));
  QVERIFY(picture.step[0] != 3 * static_cast<size_t>(picture.cols));
  window.showImage(picture);
  QCOMPARE(differingPixels(label, picture), 0);
  const uchar* buffer = window.displayBuffer.get();

  // The first picture fixes the display: a smaller one fills its top left on black, a larger
  // one shows its top left part; the buffer is kept.
  cv::Mat smaller(4, 6, CV_8UC3);
  cv::randu(smaller, 0, 256);
  window.showImage(smaller);
  cv::Mat expected(7, 10, CV_8UC3, cv::Scalar(0, 0, 0));
  smaller.copyTo(expected(cv::Rect(0, 0, 6, 4)));
  QCOMPARE(differingPixels(label, expected), 0);

  cv::Mat larger(12, 14, CV_8UC3);
  cv::randu(larger, 0, 256);
  window.showImage(larger);
  QCOMPARE(differingPixels(label, larger(cv::Rect(0, 0, 10, 7))), 0);
  QCOMPARE(static_cast<const uchar*>(window.displayBuffer.get()), buffer);
}

QTEST_MAIN(AppTest)
#include "app_test.moc"
