/*
 * Plays a finished run's video with its tracks drawn over it, and turns the user's commands into
 * corrections that are saved at once. The constructor loads the run and its corrections, builds
 * the corrected tracks in shown_ and ranks the contacts in order_. Buttons, menus and dialogs make
 * Correction values and hand them to addCorrections, which updates shown_, writes the file and
 * redraws; undoCorrection drops the last step and rebuilds shown_ from run_.tracks. The timer, the
 * slider and the frame box all go through showFrame, which alone sets frame_. The sizes in steps_
 * must add up to the size of corrections_, or undo would cut at the wrong line.
 */
#include "app/review_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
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
#include "review/correction_choices.h"
#include "review/doubt_ranking.h"

namespace trailscope {

namespace {

constexpr int kTrailFrames = 30;  // frames of trail drawn behind each animal
constexpr int kLeadFrames = 15;   // frames shown before and after a contact when looping
constexpr int kFrameMs = 33;      // one frame at normal speed
constexpr char kCorrectedFolder[] = "corrected";
constexpr double kPickReach = 25.0;  // pixels from an animal's centre that a click picks it

// One line of the contact list. Ids 3 and 7 over frames 40 to 52 with margin 0.42 read "frames
// 40-52  ids 3 7  margin 0.42", with a tick in front once the contact is accepted.
QString contactText(const ContactEvent& c, bool accepted) {
  QString ids;
  for (int id : c.ids) ids += QString::number(id) + ' ';
  // A margin that is infinite or not a number has no useful digits, so a dash stands for it.
  const QString margin = std::isfinite(c.margin) ? QString::number(c.margin, 'f', 2) : "-";
  return QString("%1frames %2-%3  ids %4 margin %5%6")
      .arg(accepted ? "\u2713 " : "", QString::number(c.firstFrame), QString::number(c.lastFrame),
           ids, margin, c.changed ? "  changed" : "");
}

}  // namespace

// The initialisers depend on each other in the order the members are declared: the corrections are
// applied to the tracks of run_, and frames_ opens the video that run_ names. Moving run_ or
// corrections_ below shown_ in the class would read them before they are built.
ReviewWindow::ReviewWindow(const std::filesystem::path& folder, QWidget* parent)
    : QMainWindow(parent),
      run_(loadRunResults(folder)),
      correctionsFile_(folder / kCorrectionsFileName),
      corrections_(readCorrections(correctionsFile_)),
      shown_(applyCorrections(run_.tracks, corrections_, static_cast<int>(run_.info.framesRead),
                              correctionsFile_)),
      frames_(run_.video) {
  // The namespace is spelled out because the member function doubtfulOrder() would otherwise hide
  // the free function of that name.
  order_ = trailscope::doubtfulOrder(run_.contacts);

  setWindowTitle(QString("Trailscope review: %1").arg(QString::fromStdString(folder.string())));
  auto* central = new QWidget(this);
  auto* columns = new QHBoxLayout(central);
  auto* left = new QVBoxLayout;
  picture_ = new QLabel(central);
  picture_->setObjectName("picture");
  picture_->installEventFilter(this);
  // The label is at least as large as the recording, so the whole picture shows without scaling.
  picture_->setMinimumSize(run_.info.width, run_.info.height);
  // The top left alignment lets eventFilter take a click's position in the label as a pixel of the
  // picture, with no offset to subtract.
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
  right->addWidget(new QLabel(
      "Doubtful contacts, most doubtful first (N next, A accept, S swap); a click on the "
      "picture picks an id for M merge, X split, D delete, L label",
      central));
  // The layout item gives back a plain QWidget, so word wrap is set through the property system
  // instead of a cast to QLabel.
  right->itemAt(right->count() - 1)->widget()->setProperty("wordWrap", true);
  doubtful_ = new QListWidget(central);
  right->addWidget(doubtful_, 2);
  right->addWidget(new QLabel("Corrections (Ctrl+Z undo; saved at once)", central));
  correctionList_ = new QListWidget(central);
  correctionList_->setObjectName("corrections");
  right->addWidget(correctionList_, 1);
  auto* buttons = new QHBoxLayout;
  auto* next = new QPushButton("next", central);
  auto* accept = new QPushButton("accept", central);
  auto* swap = new QPushButton("swap", central);
  auto* undo = new QPushButton("undo", central);
  auto* exportButton = new QPushButton("export", central);
  for (QPushButton* b : {next, accept, swap, undo, exportButton}) {
    // A focused button would take Space for itself, which is the key for play and pause.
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
  // Connected only after the range is set, so the slider's first move from 0 to 1 draws nothing.
  // The test skips a value that is already shown.
  connect(slider_, &QSlider::valueChanged, this, [this](int f) {
    if (f != frame_) showFrame(f);
  });
  // editingFinished comes on Enter or when the box loses focus, not at each digit, so typing 250
  // does not first show frames 2 and 25.
  connect(jump_, &QSpinBox::editingFinished, this, [this] {
    showFrame(jump_->value());
    setFocus();
  });
  // The interval shrinks as the speed grows: 3300 / percent gives 33 ms at 100 %, 8 ms at 400 %
  // and 330 ms at 10 %. The box's lower limit of 10 keeps the divisor away from zero.
  connect(speed_, &QSpinBox::valueChanged, this,
          [this](int percent) { timer_->setInterval(kFrameMs * 100 / percent); });
  // A list row is a position in order_, not a contact's index, so it is translated here. Row -1
  // means no current row and is passed over.
  connect(doubtful_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && order_[row] != selected_) selectContact(order_[row]);
  });
  // The speed box got its 100 before it was connected, so the first interval has to be set by
  // hand.
  timer_->setInterval(kFrameMs);
  // Each correction read from the file becomes a step of its own, so undo also reaches back into
  // earlier sessions, one line at a time. A swap and its acceptance, once reloaded, therefore take
  // two undos.
  steps_.assign(corrections_.size(), 1);
  // Must come before refreshLists, which takes the ticks in the list from accepted_.
  accepted_ = reviewedContacts();
  buildMenus();

  refreshLists();
  showFrame(1);
  statusBar()->showMessage(QString("%1 tracks, %2 contacts, %3 corrections from %4")
                               .arg(run_.tracks.byId().size())
                               .arg(run_.contacts.size())
                               .arg(corrections_.size())
                               .arg(QString::fromStdString(correctionsFile_.string())));
}

ReviewWindow::~ReviewWindow() = default;

// Fills the menu bar. The commands that are slots go through the helper below, which ties a menu
// text, a key and a slot together.
void ReviewWindow::buildMenus() {
  // The menus hold every command with its key, so the keys are written where a user looks.
  const auto add = [this](QMenu* menu, const QString& text, const QKeySequence& key,
                          void (ReviewWindow::*slot)()) {
    QAction* action = menu->addAction(text);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, slot);
  };
  QMenu* review = menuBar()->addMenu("Review");
  add(review, "Next doubtful contact", Qt::Key_N, &ReviewWindow::nextDoubtful);
  add(review, "Accept contact", Qt::Key_A, &ReviewWindow::acceptContact);
  add(review, "Swap contact's ids", Qt::Key_S, &ReviewWindow::swapContact);
  review->addSeparator();
  add(review, "Merge ids...", Qt::Key_M, &ReviewWindow::mergeIds);
  add(review, "Split id at this frame...", Qt::Key_X, &ReviewWindow::splitId);
  add(review, "Delete id's rows...", Qt::Key_D, &ReviewWindow::deleteRows);
  add(review, "Label id...", Qt::Key_L, &ReviewWindow::labelId);
  review->addSeparator();
  add(review, "Undo", QKeySequence::Undo, &ReviewWindow::undoCorrection);
  add(review, "Export corrected reports", Qt::Key_E, &ReviewWindow::exportCorrected);
  QMenu* play = menuBar()->addMenu("Play");
  add(play, "Play / pause", Qt::Key_Space, &ReviewWindow::togglePlay);
  // The frame steps need an argument, so they are lambdas and not slots. At either end of the run
  // showFrame clamps the number, and the picture stays where it is.
  play->addAction("Frame back", QKeySequence(Qt::Key_Left), this,
                  [this] { showFrame(frame_ - 1); });
  play->addAction("Frame on", QKeySequence(Qt::Key_Right), this, [this] { showFrame(frame_ + 1); });
}

// Gives a picture for a frame even when the video yields none: a black one of the run's size, in
// the three 8-bit channels that the drawing and the colour conversion in showFrame expect.
cv::Mat ReviewWindow::readFrame(int frame) {
  cv::Mat picture = frames_.read(frame);
  if (picture.empty()) picture = cv::Mat(run_.info.height, run_.info.width, CV_8UC3, cv::Scalar());
  return picture;
}

// Draws one frame with its trails, ids and names, then moves the slider and the frame box to it.
// It reads selected_, picked_ and shown_, so code that changes one of these calls it afterwards to
// make the change visible.
void ReviewWindow::showFrame(int frame) {
  frame_ = std::clamp(frame, 1, static_cast<int>(run_.info.framesRead));
  cv::Mat picture = readFrame(frame_);
  const ContactEvent* contact = selected_ >= 0 ? &run_.contacts[selected_] : nullptr;
  // The highlight follows the rows, not the numbers: after a swap or a merge the ids to mark may
  // differ from those the contact lists.
  const std::vector<int> highlighted = contact ? currentIds(*contact) : std::vector<int>{};
  for (int id : shown_.tracks.idsAt(frame_)) {
    // The pointer is used without a test because idsAt has just listed this id for the frame.
    const TrackRows& rows = *shown_.tracks.find(id);
    const cv::Scalar colour = trackColour(id);
    std::vector<cv::Point> trail;
    // The trail starts at the id's first row or 30 frames back, whichever is later. At frame 100 a
    // track that began at 85 starts there, an older one at 70. The frame itself is included, so
    // the trail has at least one point and trail.back() is the animal's present place.
    for (int f = std::max(rows.firstFrame, frame_ - kTrailFrames); f <= frame_; ++f) {
      trail.emplace_back(static_cast<int>(rows.at(f).x), static_cast<int>(rows.at(f).y));
    }
    cv::polylines(picture, trail, false, colour, 1, cv::LINE_AA);
    const bool inContact =
        std::find(highlighted.begin(), highlighted.end(), id) != highlighted.end();
    cv::circle(picture, trail.back(), inContact ? 9 : 5, colour, inContact ? 2 : 1, cv::LINE_AA);
    if (id == picked_) cv::circle(picture, trail.back(), 14, {255, 255, 255}, 1, cv::LINE_AA);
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
  // OpenCV draws in blue, green, red order, while the QImage below reads red first. The conversion
  // comes after the drawing so that the track colours are turned round with the picture.
  cv::cvtColor(picture, picture, cv::COLOR_BGR2RGB);
  const QImage image(picture.data, picture.cols, picture.rows, static_cast<qsizetype>(picture.step),
                     QImage::Format_RGB888);
  // The QImage only borrows the matrix's memory, which this function gives up on return; the copy
  // has its own pixels.
  picture_->setPixmap(QPixmap::fromImage(image.copy()));
  // The controls follow the frame here, and their signals are held back so that this is not taken
  // for a move by the user.
  const QSignalBlocker blockSlider(slider_);
  const QSignalBlocker blockJump(jump_);
  slider_->setValue(frame_);
  jump_->setValue(frame_);
}

// Gives one entry for each of the contact's ids, in the same order, so swapContact can use
// positions 0 and 1 once it knows the contact has two.
std::vector<int> ReviewWindow::currentIds(const ContactEvent& contact) const {
  // The contact names the run's ids; corrections before it may have moved their rows to others.
  std::vector<int> ids;
  for (int id : contact.ids) {
    // The last frame is asked first, so a correction made inside the contact counts. If id 3 is
    // split at frame 45 into a new id 9, a contact over frames 40 to 50 finds 9. The first frame
    // helps when the rows at the end are gone.
    int now = shown_.tracks.idOf(id, contact.lastFrame);
    if (now < 0) now = shown_.tracks.idOf(id, contact.firstFrame);
    ids.push_back(now);
  }
  return ids;
}

// Called by the timer for each step of play. With a contact selected it loops around that contact,
// otherwise it runs through the recording.
void ReviewWindow::tick() {
  int next = frame_ + 1;
  if (selected_ >= 0) {
    // Over and over the selected contact, from a little before it to a little after.
    const ContactEvent& c = run_.contacts[selected_];
    // A contact over frames 40 to 50 plays from 25 to 65. One that starts at frame 5 would begin
    // at -10, so the start is held at 1.
    const int start = std::max(1, c.firstFrame - kLeadFrames);
    // The second test brings play forward to the loop when the user has moved to a frame before
    // it.
    if (next > c.lastFrame + kLeadFrames || next < start) next = start;
  }
  // Past the last frame read, play goes on from frame 1.
  if (next > run_.info.framesRead) next = 1;
  showFrame(next);
}

// The timer itself holds the playing state; the button's text only mirrors it, so both change
// together here.
void ReviewWindow::togglePlay() {
  if (timer_->isActive()) {
    timer_->stop();
    play_->setText("play");
  } else {
    timer_->start();
    play_->setText("pause");
  }
}

// Takes an index into the run's contacts, not a list row. selected_ is set first because showFrame
// and tick read it.
void ReviewWindow::selectContact(int contact) {
  selected_ = contact;
  const int row =
      static_cast<int>(std::find(order_.begin(), order_.end(), contact) - order_.begin());
  // Without the blocker, moving the current row would call back through currentRowChanged.
  const QSignalBlocker block(doubtful_);
  doubtful_->setCurrentRow(row);
  // May ask for a frame below 1, for example 5 - 15 = -10, which showFrame raises to 1.
  showFrame(run_.contacts[contact].firstFrame - kLeadFrames);
  // togglePlay would stop a running timer, so it is called only when play is paused.
  if (!timer_->isActive()) togglePlay();
}

// Searches from the place after the selected contact and wraps round. With the order 4, 2, 7 and
// contact 2 selected it tries 7, 4 and then 2 itself. With nothing selected it starts at the top,
// and an empty list goes straight to the message.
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

Correction ReviewWindow::acceptance(int contact) const {
  Correction accept;
  accept.kind = Correction::Kind::kAccept;
  accept.from = run_.contacts[contact].firstFrame;
  accept.ids = run_.contacts[contact].ids;
  // Sorted so that the comparison in reviewedContacts does not depend on the order in which a
  // contact lists its ids.
  std::sort(accept.ids.begin(), accept.ids.end());
  return accept;
}

// Builds the accept line of each contact and compares it with those among the corrections. An
// accept line that fits no contact is ignored, and two contacts with the same first frame and ids
// would both count as reviewed.
std::set<int> ReviewWindow::reviewedContacts() const {
  std::set<int> reviewed;
  for (const Correction& c : corrections_) {
    if (c.kind != Correction::Kind::kAccept) continue;
    for (size_t k = 0; k < run_.contacts.size(); ++k) {
      if (acceptance(static_cast<int>(k)) == c) reviewed.insert(static_cast<int>(k));
    }
  }
  return reviewed;
}

void ReviewWindow::acceptContact() {
  if (selected_ < 0) return;
  // A contact already accepted gets no second line, but the key still moves on to the next one.
  if (!accepted_.count(selected_)) addCorrections({acceptance(selected_)});
  nextDoubtful();
}

// Swaps the two ids that hold the contact's rows now. Contacts of more or fewer than two animals
// are turned away, since there is no single pair to swap.
void ReviewWindow::swapContact() {
  if (selected_ < 0) return;
  const ContactEvent& c = run_.contacts[selected_];
  const std::vector<int> ids = currentIds(c);
  if (c.ids.size() != 2) {
    statusBar()->showMessage(
        QString("a contact of %1 animals: split and merge its ids (X, M), or write its swaps in %2")
            .arg(c.ids.size())
            .arg(QString::fromStdString(correctionsFile_.string())));
    return;
  }
  // From the frame where the two came closest, where the identity pass hands poses over too.
  const TrackRows* a = shown_.tracks.find(ids[0]);
  const TrackRows* b = shown_.tracks.find(ids[1]);
  // Either id may have no track left, and the distances below need rows from both.
  if (!a || !b) {
    statusBar()->showMessage(
        "an id of this contact has no rows (a track too short to be exported, or one deleted)");
    return;
  }
  int closest = c.firstFrame;
  // Starting from infinity lets the first frame that both ids cover win, and the strict comparison
  // keeps the earliest of equals: distances 12, 7, 7, 10 from frame 40 give frame 41. If they
  // share no frame, the contact's first frame stands.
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
  // The swap names the present ids, while the acceptance added with it names the run's own, by
  // which reviewedContacts finds the contact again.
  swap.id = ids[0];
  swap.other = ids[1];
  swap.from = closest;
  // The swap and the contact's acceptance are one step: undo takes back both.
  addCorrections({swap, acceptance(selected_)});
}

int ReviewWindow::defaultId() const {
  // The picked id is looked up again because a later correction, such as a merge or a delete, may
  // have removed it.
  if (picked_ >= 0 && shown_.tracks.find(picked_)) return picked_;
  if (selected_ >= 0) {
    for (int id : currentIds(run_.contacts[selected_])) {
      // An entry below zero stands for rows that are gone and cannot be offered.
      if (id >= 0) return id;
    }
  }
  if (!shown_.tracks.idsAt(frame_).empty()) return shown_.tracks.idsAt(frame_).front();
  return shown_.tracks.byId().empty() ? -1 : shown_.tracks.byId().begin()->first;
}

// The id must be in the corrected tracks, as it is looked up without a test. A named id reads like
// 7 "blue"  (frames 12-340).
QString ReviewWindow::idText(int id) const {
  const TrackRows& rows = *shown_.tracks.find(id);
  QString text = QString::number(id);
  for (const auto& [named, name] : shown_.names) {
    if (named == id) text += " \"" + QString::fromStdString(name) + "\"";
  }
  return text + QString("  (frames %1-%2)").arg(rows.firstFrame).arg(rows.lastFrame());
}

// Each entry carries its id as item data, so the dialogs read currentData and need not parse the
// text.
QComboBox* ReviewWindow::idChoice(QWidget* parent, const QString& name, int selected) const {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  const std::vector<int>& here = shown_.tracks.idsAt(frame_);
  for (int id : here) box->addItem(idText(id), id);
  for (const auto& [id, rows] : shown_.tracks.byId()) {
    // Leaves out the ids already added from this frame. The binary search needs idsAt to give them
    // in ascending order.
    if (!std::binary_search(here.begin(), here.end(), id)) box->addItem(idText(id), id);
  }
  // findData gives -1 for an id that is not in the box; the first entry is then chosen instead.
  box->setCurrentIndex(std::max(0, box->findData(selected)));
  return box;
}

// Builds the frame shared by the four correction dialogs. The caller adds its fields with addRow,
// connects accepted and opens it.
QDialog* ReviewWindow::correctionDialog(const QString& name, const QString& title) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(name);
  dialog->setWindowTitle(title);
  // The dialog frees itself and its fields on closing, so a field must not be used after its
  // handlers have run.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* form = new QFormLayout(dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The keys belong to the window again once the dialog is done.
  connect(dialog, &QDialog::finished, this, [this] {
    activateWindow();
    setFocus();
  });
  // Added first and kept last: addRow puts each field just above this row.
  form->addRow(buttons);
  return dialog;
}

namespace {

// Adds a row above the dialog's buttons.
void addRow(QDialog* dialog, const QString& label, QWidget* field) {
  // The cast holds only for dialogs made by correctionDialog, which gives them a form layout.
  auto* form = static_cast<QFormLayout*>(dialog->layout());
  form->insertRow(form->rowCount() - 1, label, field);
}

QSpinBox* frameChoice(QWidget* parent, const QString& name, int first, int last, int value) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  // The range goes before the value, because a spin box clamps what it is given: with its default
  // range up to 99, frame 250 would become 99.
  box->setRange(first, last);
  box->setValue(value);
  return box;
}

}  // namespace

// Needs at least two ids. The second box depends on the first and is filled again when the choice
// there changes.
void ReviewWindow::mergeIds() {
  if (shown_.tracks.byId().size() < 2) return;
  QDialog* dialog = correctionDialog("merge", "Merge ids (a track that broke)");
  QComboBox* id = idChoice(dialog, "id", defaultId());
  auto* into = new QComboBox(dialog);
  into->setObjectName("into");
  // Those that share no frame with the id, nearest in time first.
  const auto offerPartners = [this, id, into] {
    into->clear();
    for (int other : mergePartners(shown_.tracks, id->currentData().toInt())) {
      into->addItem(idText(other), other);
    }
  };
  // The id was chosen before the signal was connected, so the first list of partners has to be
  // filled here.
  offerPartners();
  connect(id, &QComboBox::currentIndexChanged, dialog, offerPartners);
  addRow(dialog, "merge id", id);
  addRow(dialog, "into id", into);
  connect(dialog, &QDialog::accepted, this, [this, id, into] {
    // With no partner on offer the second box is empty and its index is -1; its data would then be
    // no real id.
    if (into->currentIndex() < 0) {
      statusBar()->showMessage("no id shares no frame with the one to merge");
      return;
    }
    Correction merge;
    merge.kind = Correction::Kind::kMerge;
    merge.id = id->currentData().toInt();
    merge.other = into->currentData().toInt();
    addCorrections({merge});
  });
  // open() returns at once, so the correction is made in the accepted handler above and not after
  // this line.
  dialog->open();
}

void ReviewWindow::splitId() {
  if (shown_.tracks.idsAt(frame_).empty()) return;
  QDialog* dialog = correctionDialog("split", "Split an id into a new one");
  const int framesRead = static_cast<int>(run_.info.framesRead);
  QComboBox* id = idChoice(dialog, "id", defaultId());
  // Takes the frame shown when the dialog opens. Play may run on behind it, but the value stays
  // until the user changes it.
  QSpinBox* at = frameChoice(dialog, "frame", 1, framesRead, frame_);
  addRow(dialog, "split id", id);
  addRow(dialog, "from frame (its rows from there get a new id)", at);
  connect(dialog, &QDialog::accepted, this, [this, id, at] {
    Correction split;
    split.kind = Correction::Kind::kSplit;
    split.id = id->currentData().toInt();
    split.from = at->value();
    addCorrections({split});
  });
  dialog->open();
}

void ReviewWindow::deleteRows() {
  if (shown_.tracks.byId().empty()) return;
  QDialog* dialog = correctionDialog("delete", "Delete an id's rows (a false track)");
  const int framesRead = static_cast<int>(run_.info.framesRead);
  QComboBox* id = idChoice(dialog, "id", defaultId());
  QSpinBox* first = frameChoice(dialog, "first", 1, framesRead, frame_);
  QSpinBox* last = frameChoice(dialog, "last", 1, framesRead, framesRead);
  auto* every = new QCheckBox("every row of the id", dialog);
  every->setObjectName("every");
  // From the frame shown to the id's end: a range must reach one end of the id.
  const auto toEnd = [this, id, last] {
    if (const TrackRows* rows = shown_.tracks.find(id->currentData().toInt())) {
      last->setValue(rows->lastFrame());
    }
  };
  toEnd();
  // Choosing another id moves only the end of the range, to that id's last row; the first frame
  // stays as it was set.
  connect(id, &QComboBox::currentIndexChanged, dialog, toEnd);
  connect(every, &QCheckBox::toggled, dialog, [first, last](bool all) {
    first->setEnabled(!all);
    last->setEnabled(!all);
  });
  addRow(dialog, "delete id", id);
  addRow(dialog, "from frame", first);
  addRow(dialog, "to frame", last);
  addRow(dialog, "", every);
  connect(dialog, &QDialog::accepted, this, [this, id, first, last, every] {
    Correction erase;
    erase.kind = Correction::Kind::kDelete;
    erase.id = id->currentData().toInt();
    // For the whole id, from and to keep the values a new Correction has, and the two frame boxes,
    // disabled meanwhile, are not read.
    if (!every->isChecked()) {
      erase.from = first->value();
      erase.to = last->value();
    }
    addCorrections({erase});
  });
  dialog->open();
}

void ReviewWindow::labelId() {
  if (shown_.tracks.byId().empty()) return;
  QDialog* dialog = correctionDialog("label", "Label an id (e.g. a paint mark's code)");
  QComboBox* id = idChoice(dialog, "id", defaultId());
  auto* label = new QLineEdit(dialog);
  label->setObjectName("label");
  // Shows the name the id has now, so the user can edit it; an id without a name gets an empty
  // field.
  const auto currentLabel = [this, id, label] {
    label->clear();
    for (const auto& [named, name] : shown_.names) {
      if (named == id->currentData().toInt()) label->setText(QString::fromStdString(name));
    }
  };
  currentLabel();
  connect(id, &QComboBox::currentIndexChanged, dialog, currentLabel);
  addRow(dialog, "id", id);
  addRow(dialog, "label", label);
  label->setFocus();  // the id is usually the picked one: type the label, Enter
  connect(dialog, &QDialog::accepted, this, [this, id, label] {
    Correction name;
    name.kind = Correction::Kind::kName;
    name.id = id->currentData().toInt();
    name.name = label->text().trimmed().toStdString();
    // The dialog is already closing at this point, so a refused label is reported in the status
    // bar and has to be entered anew.
    if (const std::string problem = labelProblem(name.name); !problem.empty()) {
      statusBar()->showMessage(QString::fromStdString(problem) + ": not added");
      return;
    }
    addCorrections({name});
  });
  dialog->open();
}

// Takes back the whole last step. With steps 1, 1, 2 and four corrections, the first two are kept.
void ReviewWindow::undoCorrection() {
  if (steps_.empty()) return;
  const std::vector<Correction> kept(corrections_.begin(), corrections_.end() - steps_.back());
  try {
    // The rows the undone lines moved are not kept: every line is applied again to the run's.
    CorrectedTracks shown = applyCorrections(
        run_.tracks, kept, static_cast<int>(run_.info.framesRead), correctionsFile_);
    // The file is written before the members change. If applying or saving throws, corrections_,
    // steps_ and shown_ still hold what they held before.
    writeCorrections(kept, correctionsFile_);
    corrections_ = kept;
    steps_.pop_back();
    shown_ = std::move(shown);
    statusBar()->showMessage(QString("undone; %1 corrections saved in %2")
                                 .arg(corrections_.size())
                                 .arg(QString::fromStdString(correctionsFile_.string())));
  } catch (const Error& e) {
    statusBar()->showMessage(QString::fromStdString(e.what()));
  }
  // Runs after a failure too, so the list and the picture are redrawn from whatever state now
  // holds.
  accepted_ = reviewedContacts();
  refreshLists();
  showFrame(frame_);
}

void ReviewWindow::addCorrections(std::vector<Correction> added) {
  const int framesRead = static_cast<int>(run_.info.framesRead);
  for (size_t i = 0; i < added.size(); ++i) {
    added[i].line = static_cast<int>(corrections_.size() + i) + 1;
  }
  try {
    // Only the rows of the ids the new lines touch move: fast on a long run.
    applyMoreCorrections(shown_, added, framesRead, correctionsFile_);
  } catch (const Error& e) {
    statusBar()->showMessage(QString::fromStdString(e.what()));
    return;
  }
  // The new lines join the list only after they have been applied without an error.
  corrections_.insert(corrections_.end(), added.begin(), added.end());
  try {
    writeCorrections(corrections_, correctionsFile_);
    // The step is recorded only once the save has succeeded, so the failure branch below has no
    // entry in steps_ to remove.
    steps_.push_back(static_cast<int>(added.size()));
    QString text;
    for (const Correction& c : added) text += QString::fromStdString(correctionText(c)) + "; ";
    statusBar()->showMessage(QString("%1%2 corrections saved in %3")
                                 .arg(text)
                                 .arg(corrections_.size())
                                 .arg(QString::fromStdString(correctionsFile_.string())));
  } catch (const Error& e) {
    // Not saved, so not made: back to the lines in the file.
    corrections_.resize(corrections_.size() - added.size());
    // shown_ already contains the new corrections and applying them has no reverse here, so the
    // tracks are built again from the run's own.
    shown_ = applyCorrections(run_.tracks, corrections_, framesRead, correctionsFile_);
    statusBar()->showMessage(QString::fromStdString(e.what()));
  }
  accepted_ = reviewedContacts();
  refreshLists();
  showFrame(frame_);
}

// Fills both lists afresh. The contacts keep the order of order_, which the row handler and
// selectContact rely on.
void ReviewWindow::refreshLists() {
  const QSignalBlocker block(doubtful_);
  // Clearing the list loses the current row, so it is kept and set again below. The blocker stops
  // both changes from selecting a contact.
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

// Hands over the run and the list of corrections, not the tracks in shown_, and writes into a
// folder inside the run's own.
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

// Picks an id from a mouse press on the picture; other events go on to the base class.
bool ReviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == picture_ && event->type() == QEvent::MouseButtonPress) {
    // The picture is drawn at full size from the label's top left corner.
    const QPointF at = static_cast<QMouseEvent*>(event)->position();
    // Looks among the corrected tracks in the frame shown. A click with no animal within 25 pixels
    // clears the earlier pick.
    picked_ = idNear(shown_.tracks, frame_, at.x(), at.y(), kPickReach);
    statusBar()->showMessage(picked_ >= 0 ? "picked id " + idText(picked_) : "no id picked");
    // Redraws at once so that the white ring moves even while play is paused.
    showFrame(frame_);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace trailscope
