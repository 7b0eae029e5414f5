#include "app/review_window.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

#include "common/error.h"
#include "draw/overlay.h"
#include "review/corrected_export.h"

namespace trailscope {

namespace {

constexpr int kTrailFrames = 30;  // frames of trail drawn behind each animal
constexpr int kLeadFrames = 15;   // frames shown before and after a contact when looping
constexpr int kFrameMs = 33;      // one frame at normal speed
constexpr char kCorrectedFolder[] = "corrected";

QString contactText(const ContactEvent& c, bool accepted) {
  QString ids;
  for (int id : c.ids) ids += QString::number(id) + ' ';
  const QString margin = std::isfinite(c.margin) ? QString::number(c.margin, 'f', 2) : "-";
  return QString("%1frames %2-%3  ids %4 margin %5%6")
      .arg(accepted ? "\u2713 " : "", QString::number(c.firstFrame), QString::number(c.lastFrame),
           ids, margin, c.changed ? "  changed" : "");
}

}  // namespace

ReviewWindow::ReviewWindow(const std::filesystem::path& folder, QWidget* parent)
    : QMainWindow(parent),
      run_(loadRunResults(folder)),
      correctionsFile_(folder / kCorrectionsFileName),
      corrections_(readCorrections(correctionsFile_)),
      shown_(applyCorrections(run_.tracks, corrections_, static_cast<int>(run_.info.framesRead),
                              correctionsFile_)),
      frames_(run_.video) {
  order_.resize(run_.contacts.size());
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
  std::stable_sort(order_.begin(), order_.end(),
                   [&](int a, int b) { return run_.contacts[a].margin < run_.contacts[b].margin; });

  setWindowTitle(QString("Trailscope review: %1").arg(QString::fromStdString(folder.string())));
  auto* central = new QWidget(this);
  auto* columns = new QHBoxLayout(central);
  auto* left = new QVBoxLayout;
  picture_ = new QLabel(central);
  picture_->setMinimumSize(run_.info.width, run_.info.height);
  picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  left->addWidget(picture_, 1);
  auto* controls = new QHBoxLayout;
  play_ = new QPushButton("play", central);
  slider_ = new QSlider(Qt::Horizontal, central);
  slider_->setRange(1, static_cast<int>(run_.info.framesRead));
  jump_ = new QSpinBox(central);
  jump_->setRange(1, static_cast<int>(run_.info.framesRead));
  jump_->setPrefix("frame ");
  speed_ = new QSpinBox(central);
  speed_->setRange(10, 400);
  speed_->setValue(100);
  speed_->setSuffix(" % speed");
  controls->addWidget(play_);
  controls->addWidget(slider_, 1);
  controls->addWidget(jump_);
  controls->addWidget(speed_);
  left->addLayout(controls);
  columns->addLayout(left, 3);

  auto* right = new QVBoxLayout;
  right->addWidget(
      new QLabel("Doubtful contacts, least confident first (N next, A accept, S swap)", central));
  doubtful_ = new QListWidget(central);
  right->addWidget(doubtful_, 2);
  right->addWidget(new QLabel("Corrections (Ctrl+Z undo; saved at once)", central));
  correctionList_ = new QListWidget(central);
  right->addWidget(correctionList_, 1);
  auto* buttons = new QHBoxLayout;
  auto* next = new QPushButton("next", central);
  auto* accept = new QPushButton("accept", central);
  auto* swap = new QPushButton("swap", central);
  auto* undo = new QPushButton("undo", central);
  auto* exportButton = new QPushButton("export", central);
  for (QPushButton* b : {next, accept, swap, undo, exportButton}) {
    b->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(b);
  }
  // The keys belong to the window: the spin boxes take the focus only when clicked, and give
  // it back once a value is entered.
  jump_->setFocusPolicy(Qt::ClickFocus);
  speed_->setFocusPolicy(Qt::ClickFocus);
  play_->setFocusPolicy(Qt::NoFocus);
  doubtful_->setFocusPolicy(Qt::NoFocus);
  correctionList_->setFocusPolicy(Qt::NoFocus);
  slider_->setFocusPolicy(Qt::NoFocus);
  right->addLayout(buttons);
  columns->addLayout(right, 2);
  setCentralWidget(central);
  setFocusPolicy(Qt::StrongFocus);
  setFocus();

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &ReviewWindow::tick);
  connect(play_, &QPushButton::clicked, this, &ReviewWindow::togglePlay);
  connect(next, &QPushButton::clicked, this, &ReviewWindow::nextDoubtful);
  connect(accept, &QPushButton::clicked, this, &ReviewWindow::acceptContact);
  connect(swap, &QPushButton::clicked, this, &ReviewWindow::swapContact);
  connect(undo, &QPushButton::clicked, this, &ReviewWindow::undoCorrection);
  connect(exportButton, &QPushButton::clicked, this, &ReviewWindow::exportCorrected);
  connect(slider_, &QSlider::valueChanged, this, [this](int f) {
    if (f != frame_) showFrame(f);
  });
  connect(jump_, &QSpinBox::editingFinished, this, [this] {
    showFrame(jump_->value());
    setFocus();
  });
  connect(speed_, &QSpinBox::valueChanged, this,
          [this](int percent) { timer_->setInterval(kFrameMs * 100 / percent); });
  connect(doubtful_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && order_[row] != selected_) selectContact(order_[row]);
  });
  timer_->setInterval(kFrameMs);

  refreshLists();
  showFrame(1);
  statusBar()->showMessage(QString("%1 tracks, %2 contacts, %3 corrections from %4")
                               .arg(run_.tracks.byId().size())
                               .arg(run_.contacts.size())
                               .arg(corrections_.size())
                               .arg(QString::fromStdString(correctionsFile_.string())));
}

ReviewWindow::~ReviewWindow() = default;

cv::Mat ReviewWindow::readFrame(int frame) {
  cv::Mat picture = frames_.read(frame);
  if (picture.empty()) picture = cv::Mat(run_.info.height, run_.info.width, CV_8UC3, cv::Scalar());
  return picture;
}

void ReviewWindow::showFrame(int frame) {
  frame_ = std::clamp(frame, 1, static_cast<int>(run_.info.framesRead));
  cv::Mat picture = readFrame(frame_);
  const ContactEvent* contact = selected_ >= 0 ? &run_.contacts[selected_] : nullptr;
  const std::vector<int> highlighted = contact ? currentIds(*contact) : std::vector<int>{};
  for (int id : shown_.tracks.idsAt(frame_)) {
    const TrackRows& rows = *shown_.tracks.find(id);
    const cv::Scalar colour = trackColour(id);
    std::vector<cv::Point> trail;
    for (int f = std::max(rows.firstFrame, frame_ - kTrailFrames); f <= frame_; ++f) {
      trail.emplace_back(static_cast<int>(rows.at(f).x), static_cast<int>(rows.at(f).y));
    }
    cv::polylines(picture, trail, false, colour, 1, cv::LINE_AA);
    const bool inContact =
        std::find(highlighted.begin(), highlighted.end(), id) != highlighted.end();
    cv::circle(picture, trail.back(), inContact ? 9 : 5, colour, inContact ? 2 : 1, cv::LINE_AA);
    std::string label = std::to_string(id);
    for (const auto& [named, name] : shown_.names) {
      if (named == id) label += " " + name;
    }
    cv::putText(picture, label, trail.back() + cv::Point(7, -7), cv::FONT_HERSHEY_PLAIN, 1.0,
                colour, 1, cv::LINE_AA);
  }
  std::string caption = "frame " + std::to_string(frame_);
  if (contact && frame_ >= contact->firstFrame && frame_ <= contact->lastFrame) {
    caption += "  in contact";
  }
  cv::putText(picture, caption, {8, 20}, cv::FONT_HERSHEY_PLAIN, 1.2, {0, 255, 255}, 1,
              cv::LINE_AA);
  cv::cvtColor(picture, picture, cv::COLOR_BGR2RGB);
  const QImage image(picture.data, picture.cols, picture.rows, static_cast<qsizetype>(picture.step),
                     QImage::Format_RGB888);
  picture_->setPixmap(QPixmap::fromImage(image.copy()));
  const QSignalBlocker blockSlider(slider_);
  const QSignalBlocker blockJump(jump_);
  slider_->setValue(frame_);
  jump_->setValue(frame_);
}

std::vector<int> ReviewWindow::currentIds(const ContactEvent& contact) const {
  // The contact names the run's ids; corrections before it may have moved their rows to others.
  std::vector<int> ids;
  for (int id : contact.ids) {
    int now = shown_.tracks.idOf(id, contact.lastFrame);
    if (now < 0) now = shown_.tracks.idOf(id, contact.firstFrame);
    ids.push_back(now);
  }
  return ids;
}

void ReviewWindow::tick() {
  int next = frame_ + 1;
  if (selected_ >= 0) {
    // Over and over the selected contact, from a little before it to a little after.
    const ContactEvent& c = run_.contacts[selected_];
    const int start = std::max(1, c.firstFrame - kLeadFrames);
    if (next > c.lastFrame + kLeadFrames || next < start) next = start;
  }
  if (next > run_.info.framesRead) next = 1;
  showFrame(next);
}

void ReviewWindow::togglePlay() {
  if (timer_->isActive()) {
    timer_->stop();
    play_->setText("play");
  } else {
    timer_->start();
    play_->setText("pause");
  }
}

void ReviewWindow::selectContact(int contact) {
  selected_ = contact;
  const int row =
      static_cast<int>(std::find(order_.begin(), order_.end(), contact) - order_.begin());
  const QSignalBlocker block(doubtful_);
  doubtful_->setCurrentRow(row);
  showFrame(run_.contacts[contact].firstFrame - kLeadFrames);
  if (!timer_->isActive()) togglePlay();
}

void ReviewWindow::nextDoubtful() {
  const auto at = std::find(order_.begin(), order_.end(), selected_);
  const size_t start = at == order_.end() ? 0 : static_cast<size_t>(at - order_.begin()) + 1;
  for (size_t k = 0; k < order_.size(); ++k) {
    const int contact = order_[(start + k) % order_.size()];
    if (!accepted_.count(contact)) {
      selectContact(contact);
      return;
    }
  }
  statusBar()->showMessage("every contact is reviewed");
}

void ReviewWindow::acceptContact() {
  if (selected_ < 0) return;
  accepted_.insert(selected_);
  refreshLists();
  nextDoubtful();
}

void ReviewWindow::swapContact() {
  if (selected_ < 0) return;
  const ContactEvent& c = run_.contacts[selected_];
  const std::vector<int> ids = currentIds(c);
  if (c.ids.size() != 2) {
    statusBar()->showMessage(QString("a contact of %1 animals: write its swaps in %2")
                                 .arg(c.ids.size())
                                 .arg(QString::fromStdString(correctionsFile_.string())));
    return;
  }
  // From the frame where the two came closest, where the identity pass hands poses over too.
  const TrackRows* a = shown_.tracks.find(ids[0]);
  const TrackRows* b = shown_.tracks.find(ids[1]);
  if (!a || !b) {
    statusBar()->showMessage("an id of this contact is gone after the corrections");
    return;
  }
  int closest = c.firstFrame;
  double nearest = INFINITY;
  for (int f = c.firstFrame; f <= c.lastFrame; ++f) {
    if (!a->covers(f) || !b->covers(f)) continue;
    const double d = std::hypot(a->at(f).x - b->at(f).x, a->at(f).y - b->at(f).y);
    if (d < nearest) {
      nearest = d;
      closest = f;
    }
  }
  Correction swap;
  swap.kind = Correction::Kind::kSwap;
  swap.id = ids[0];
  swap.other = ids[1];
  swap.from = closest;
  corrections_.push_back(swap);
  accepted_.insert(selected_);
  commitCorrections();
}

void ReviewWindow::undoCorrection() {
  if (corrections_.empty()) return;
  corrections_.pop_back();
  commitCorrections();
}

void ReviewWindow::commitCorrections() {
  for (size_t i = 0; i < corrections_.size(); ++i) corrections_[i].line = static_cast<int>(i) + 1;
  try {
    shown_ = applyCorrections(run_.tracks, corrections_, static_cast<int>(run_.info.framesRead),
                              correctionsFile_);
    writeCorrections(corrections_, correctionsFile_);
    statusBar()->showMessage(QString("%1 corrections saved in %2")
                                 .arg(corrections_.size())
                                 .arg(QString::fromStdString(correctionsFile_.string())));
  } catch (const Error& e) {
    corrections_.pop_back();
    statusBar()->showMessage(QString::fromStdString(e.what()));
  }
  refreshLists();
  showFrame(frame_);
}

void ReviewWindow::refreshLists() {
  const QSignalBlocker block(doubtful_);
  const int row = doubtful_->currentRow();
  doubtful_->clear();
  for (int contact : order_) {
    doubtful_->addItem(contactText(run_.contacts[contact], accepted_.count(contact) > 0));
  }
  doubtful_->setCurrentRow(row);
  correctionList_->clear();
  for (const Correction& c : corrections_) {
    correctionList_->addItem(QString::fromStdString(correctionText(c)));
  }
}

void ReviewWindow::exportCorrected() {
  CorrectedExportSettings settings;
  settings.corrections = correctionsFile_;
  settings.out = run_.folder / kCorrectedFolder;
  settings.program = "trailscope";
  settings.commandLine = {"trailscope", "--review", run_.folder.string()};
  try {
    const CorrectedExportSummary summary = writeCorrectedRun(run_, corrections_, settings);
    statusBar()->showMessage(QString("%1 corrections applied; reports in %2")
                                 .arg(summary.applied)
                                 .arg(QString::fromStdString(settings.out.string())));
  } catch (const Error& e) {
    statusBar()->showMessage(QString::fromStdString(e.what()));
  }
}

void ReviewWindow::keyPressEvent(QKeyEvent* event) {
  const bool undo = event->matches(QKeySequence::Undo);
  switch (undo ? -1 : event->key()) {
    case -1:
      undoCorrection();
      break;
    case Qt::Key_N:
      nextDoubtful();
      break;
    case Qt::Key_A:
      acceptContact();
      break;
    case Qt::Key_S:
      swapContact();
      break;
    case Qt::Key_E:
      exportCorrected();
      break;
    case Qt::Key_Space:
      togglePlay();
      break;
    case Qt::Key_Right:
      showFrame(frame_ + 1);
      break;
    case Qt::Key_Left:
      showFrame(frame_ - 1);
      break;
    default:
      QMainWindow::keyPressEvent(event);
  }
}

}  // namespace trailscope
