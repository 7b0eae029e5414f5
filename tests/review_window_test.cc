// The review window (offscreen) on a run tracked here, driven by key presses as a user would:
// the doubtful list, swap, undo, accept, stepping, and the corrections file it keeps.
#include "app/review_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include "common/error.h"
#include "demo/scene_generator.h"
#include "jobs/tracking_job.h"
#include "tests/shared_inputs.h"
#include "tests/test_support.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A small scene tracked with the robust method.
void makeTrackedScene(const fs::path& folder) {
  SceneOptions scene;
  scene.ants = 4;
  scene.frames = 60;
  scene.seed = 3;
  generateScene(folder / "scene", scene);
  JobSettings settings;
  settings.recording.path = folder / "scene";
  settings.recording.tracker.method = Method::kRobust;
  settings.recording.methodGiven = true;
  settings.out = folder / "run";
  runTrackingJob(settings, {});
}

TEST(SharedInputs, Make) { testing::makeSharedInput("tracked-scene", makeTrackedScene); }

// A copy of the tracked run for each test (the window saves its corrections beside the run), and
// a contacts.csv of our own: two contacts of ids 0 and 1 (the more doubtful second) and one of
// three ids, so that the list's order and the swap are known.
class ReviewWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "review_window_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() { delete app_; }
  void SetUp() override {
    const fs::path tracked = testing::sharedInput("tracked-scene", makeTrackedScene) / "run";
    fs::create_directories(run());
    for (const auto& entry : fs::directory_iterator(tracked)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), run() / entry.path().filename());
    }
    writeFile(run() / "contacts.csv",
              "first_frame,last_frame,ids,margin,changed\n"
              "10,20,0 1,7.50,0\n"
              "30,40,0 1,0.40,1\n"
              "42,50,0 1 2,,0\n");
    fs::remove(run() / "corrections.txt");
  }
  fs::path run() const { return work_ / "run"; }
  // Shown and active, as a user's window is: the menus' keys work then.
  static void activate(ReviewWindow& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  static QApplication* app_;
  TempDir work_;
};

QApplication* ReviewWindowTest::app_ = nullptr;

TEST_F(ReviewWindowTest, KeysWalkTheDoubtfulContactsAndKeepTheCorrections) {
  ReviewWindow window(run());
  activate(window);
  EXPECT_EQ(window.doubtfulOrder(), (std::vector<int>{1, 0, 2})) << "least margin first";
  EXPECT_EQ(window.selectedContact(), -1);

  QTest::keyClick(&window, Qt::Key_N);
  EXPECT_EQ(window.selectedContact(), 1);
  EXPECT_EQ(window.frame(), 30 - 15) << "a few frames before the contact";
  QTest::keyClick(&window, Qt::Key_Space);  // pause the loop, to step by hand
  QTest::keyClick(&window, Qt::Key_Right);
  EXPECT_EQ(window.frame(), 16);
  QTest::keyClick(&window, Qt::Key_Left);
  EXPECT_EQ(window.frame(), 15);

  QTest::keyClick(&window, Qt::Key_S);
  ASSERT_EQ(window.corrections().size(), 2u) << "the swap and the contact's acceptance";
  const Correction& swap = window.corrections()[0];
  EXPECT_EQ(swap.kind, Correction::Kind::kSwap);
  EXPECT_EQ(swap.id, 0);
  EXPECT_EQ(swap.other, 1);
  EXPECT_GE(swap.from, 30);
  EXPECT_LE(swap.from, 40);
  EXPECT_EQ(readFile(run() / "corrections.txt"), correctionText(swap) + "\naccept 30 0 1\n")
      << "saved at once";
  EXPECT_EQ(window.accepted(), (std::set<int>{1}));

  QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(window.corrections().empty()) << "one undo takes back the swap and its acceptance";
  EXPECT_TRUE(window.accepted().empty());
  EXPECT_EQ(readFile(run() / "corrections.txt"), "");

  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_EQ(window.accepted(), (std::set<int>{1}));
  EXPECT_EQ(readFile(run() / "corrections.txt"), "accept 30 0 1\n");
  EXPECT_EQ(window.selectedContact(), 0) << "accept moves on to the next doubtful";
  QTest::keyClick(&window, Qt::Key_N);
  EXPECT_EQ(window.selectedContact(), 2);
  QTest::keyClick(&window, Qt::Key_S);
  EXPECT_EQ(window.corrections().size(), 1u) << "three animals: no single swap";
  QTest::keyClick(&window, Qt::Key_N);
  EXPECT_EQ(window.selectedContact(), 0) << "accepted contacts are skipped, round the list";
}

TEST_F(ReviewWindowTest, ASwapAfterAnEarlierOneSwapsTheIdsNowHoldingTheContactsRows) {
  // Ids 0 and 1 swapped from frame 25: in the contact at 30-40 the run's 0 is now 1 and its 1 is
  // now 0, so the swap that undoes the pass's decision there names them that way round.
  writeFile(run() / "corrections.txt", "swap 0 1 from 25\n");
  ReviewWindow window(run());
  activate(window);
  QTest::keyClick(&window, Qt::Key_N);
  ASSERT_EQ(window.selectedContact(), 1);
  QTest::keyClick(&window, Qt::Key_S);
  ASSERT_EQ(window.corrections().size(), 3u) << "the earlier line, the swap and its acceptance";
  EXPECT_EQ(window.corrections()[1].id, 1);
  EXPECT_EQ(window.corrections()[1].other, 0);
}

// Accepted contacts are kept in the corrections file, so the next session does not ask again; an
// old file without accept lines still reads.
TEST_F(ReviewWindowTest, AcceptedContactsAreRememberedBetweenSessionsAndUndoable) {
  {
    ReviewWindow first(run());
    activate(first);
    QTest::keyClick(&first, Qt::Key_N);
    ASSERT_EQ(first.selectedContact(), 1);
    QTest::keyClick(&first, Qt::Key_A);
    QTest::keyClick(&first, Qt::Key_A);
    EXPECT_EQ(first.accepted(), (std::set<int>{0, 1}));
  }
  EXPECT_EQ(readFile(run() / "corrections.txt"), "accept 30 0 1\naccept 10 0 1\n");
  ReviewWindow second(run());
  activate(second);
  EXPECT_EQ(second.accepted(), (std::set<int>{0, 1}));
  QTest::keyClick(&second, Qt::Key_N);
  EXPECT_EQ(second.selectedContact(), 2) << "only the contact not reviewed is asked";
  QTest::keyClick(&second, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(second.accepted(), (std::set<int>{1}));
  QTest::keyClick(&second, Qt::Key_N);
  EXPECT_EQ(second.selectedContact(), 0) << "undone: asked again";
  EXPECT_EQ(readFile(run() / "corrections.txt"), "accept 30 0 1\n");
  // An accept line of no contact of this run (say, of an earlier run's contacts.csv) marks none.
  writeFile(run() / "corrections.txt", "accept 31 0 1\n");
  ReviewWindow third(run());
  EXPECT_TRUE(third.accepted().empty());
}

// The identity pass names every track it paired in contacts.csv, the tables only those long
// enough to be exported: such a contact is listed, can be accepted, and cannot be swapped.
TEST_F(ReviewWindowTest, AContactNamingATrackTooShortForTheTablesIsListedAndCanBeAccepted) {
  writeFile(run() / "contacts.csv",
            "first_frame,last_frame,ids,margin,changed\n"
            "10,20,0 1,7.50,0\n"
            "55,55,1 999,0.10,1\n");
  ReviewWindow window(run());
  activate(window);
  QTest::keyClick(&window, Qt::Key_N);
  ASSERT_EQ(window.selectedContact(), 1);
  QTest::keyClick(&window, Qt::Key_S);
  EXPECT_TRUE(window.corrections().empty());
  EXPECT_EQ(
      window.statusBar()->currentMessage(),
      QString(
          "an id of this contact has no rows (a track too short to be exported, or one deleted)"));
  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_EQ(readFile(run() / "corrections.txt"), "accept 55 1 999\n");
  EXPECT_EQ(window.accepted(), (std::set<int>{1}));
}

TEST_F(ReviewWindowTest, CorrectionsKeptBesideTheRunAreShownAgain) {
  writeFile(run() / "corrections.txt", "swap 0 1 from 35\nname 2 \"red\"\n");
  ReviewWindow window(run());
  EXPECT_EQ(window.corrections().size(), 2u);
  writeFile(run() / "corrections.txt", "swap 0 1 from 35\nswap 0 77 from 3\n");
  try {
    ReviewWindow refused(run());
    ADD_FAILURE() << "a corrections file naming an unknown id opened";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              (run() / "corrections.txt").string() + ":2: there is no id 77 (any more)");
  }
}

// The dialog a key opened, shown and waiting.
QDialog* dialogOf(ReviewWindow& window, Qt::Key key, const char* name) {
  QTest::keyClick(&window, key);
  for (QDialog* dialog : window.findChildren<QDialog*>(name)) {
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}

void pressOk(QDialog* dialog) {
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

int chosenId(QDialog* dialog, const char* name) {
  return dialog->findChild<QComboBox*>(name)->currentData().toInt();
}

void choose(QDialog* dialog, const char* name, int id) {
  auto* box = dialog->findChild<QComboBox*>(name);
  box->setCurrentIndex(box->findData(id));
  ASSERT_EQ(box->currentData().toInt(), id);
}

std::string fileOf(const std::vector<Correction>& corrections) {
  std::string text;
  for (const Correction& c : corrections) text += correctionText(c) + "\n";
  return text;
}

// Split, merge, delete and label through their keys and dialogs, the id picked by a click: each
// saved at once, listed, undone one by one back to the run's own tracks.
TEST_F(ReviewWindowTest, DialogsSplitMergeDeleteAndLabelThePickedIdAndUndoRestoresTheRun) {
  ReviewWindow window(run());
  activate(window);
  const RunTracks original = window.correctedTracks();
  window.showFrame(20);
  const std::vector<int>& here = original.idsAt(20);
  ASSERT_GE(here.size(), 2u);
  const int id = here[1];
  const TrackRows& rows = *original.find(id);
  ASSERT_LT(rows.firstFrame, 20);
  ASSERT_GT(rows.lastFrame(), 21);
  int largest = 0;
  for (const auto& [any, ignored] : original.byId()) largest = std::max(largest, any);

  auto* picture = window.findChild<QLabel*>("picture");
  QTest::mouseClick(
      picture, Qt::LeftButton, {},
      QPoint(static_cast<int>(rows.at(20).x) + 3, static_cast<int>(rows.at(20).y) - 2));
  EXPECT_EQ(window.pickedId(), id);

  // X: split the picked id at the frame shown.
  QDialog* split = dialogOf(window, Qt::Key_X, "split");
  ASSERT_TRUE(split);
  EXPECT_EQ(chosenId(split, "id"), id);
  EXPECT_EQ(split->findChild<QSpinBox*>("frame")->value(), 20);
  pressOk(split);
  ASSERT_EQ(window.corrections().size(), 1u);
  EXPECT_EQ(correctionText(window.corrections()[0]), "split " + std::to_string(id) + " at 20");
  const int tail = largest + 1;
  ASSERT_TRUE(window.correctedTracks().find(tail));
  EXPECT_EQ(window.correctedTracks().find(tail)->firstFrame, 20);
  EXPECT_EQ(window.correctedTracks().find(id)->lastFrame(), 19);

  // M: the picked id's nearest partner in time is the part just split off.
  QDialog* merge = dialogOf(window, Qt::Key_M, "merge");
  ASSERT_TRUE(merge);
  EXPECT_EQ(chosenId(merge, "id"), id);
  EXPECT_EQ(chosenId(merge, "into"), tail);
  pressOk(merge);
  ASSERT_EQ(window.corrections().size(), 2u);
  EXPECT_FALSE(window.correctedTracks().find(id));
  ASSERT_TRUE(window.correctedTracks().find(tail));
  EXPECT_EQ(window.correctedTracks().find(tail)->firstFrame, rows.firstFrame);
  EXPECT_EQ(window.correctedTracks().find(tail)->lastFrame(), rows.lastFrame());

  // D: from the frame shown to the id's end, prefilled.
  window.showFrame(30);
  QDialog* erase = dialogOf(window, Qt::Key_D, "delete");
  ASSERT_TRUE(erase);
  choose(erase, "id", tail);
  EXPECT_EQ(erase->findChild<QSpinBox*>("first")->value(), 30);
  EXPECT_EQ(erase->findChild<QSpinBox*>("last")->value(), rows.lastFrame());
  pressOk(erase);
  ASSERT_EQ(window.corrections().size(), 3u);
  EXPECT_EQ(correctionText(window.corrections()[2]),
            "delete " + std::to_string(tail) + " frames 30-" + std::to_string(rows.lastFrame()));
  EXPECT_EQ(window.correctedTracks().find(tail)->lastFrame(), 29);

  // L: a label; one with a double quote would not read back, so it is not added.
  QDialog* label = dialogOf(window, Qt::Key_L, "label");
  ASSERT_TRUE(label);
  choose(label, "id", tail);
  label->findChild<QLineEdit*>("label")->setText("blue \"dot\"");
  pressOk(label);
  EXPECT_EQ(window.corrections().size(), 3u);
  EXPECT_NE(window.statusBar()->currentMessage().indexOf("double quote"), -1);
  label = dialogOf(window, Qt::Key_L, "label");
  choose(label, "id", tail);
  label->findChild<QLineEdit*>("label")->setText("blue # dot");
  pressOk(label);
  ASSERT_EQ(window.corrections().size(), 4u);
  EXPECT_EQ(readFile(run() / "corrections.txt"), fileOf(window.corrections())) << "saved at once";
  EXPECT_EQ(readCorrections(run() / "corrections.txt"), window.corrections()) << "reads back";
  auto* list = window.findChild<QListWidget*>("corrections");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(3)->text().toStdString(),
            "name " + std::to_string(tail) + " \"blue # dot\"");

  // A cancelled dialog adds nothing.
  QDialog* cancelled = dialogOf(window, Qt::Key_M, "merge");
  ASSERT_TRUE(cancelled);
  cancelled->reject();
  EXPECT_EQ(window.corrections().size(), 4u);

  for (size_t left = 3; left + 1 > 0; --left) {
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window.corrections().size(), left);
    EXPECT_EQ(readFile(run() / "corrections.txt"), fileOf(window.corrections()));
  }
  EXPECT_EQ(window.correctedTracks().byId().size(), original.byId().size());
  EXPECT_EQ(window.correctedTracks().rowCount(), original.rowCount());
  EXPECT_EQ(list->count(), 0);
}

// A correction that does not apply is refused where it is made: the reason with its line, nothing
// added, the file as it was.
TEST_F(ReviewWindowTest, ADeletionThatLeavesAGapIsRefusedAndNothingIsSaved) {
  writeFile(run() / "corrections.txt", "name 0 \"red\"\n");
  ReviewWindow window(run());
  activate(window);
  const TrackRows& rows = *window.correctedTracks().find(0);
  window.showFrame(rows.firstFrame + 5);
  QDialog* erase = dialogOf(window, Qt::Key_D, "delete");
  ASSERT_TRUE(erase);
  choose(erase, "id", 0);
  erase->findChild<QSpinBox*>("last")->setValue(rows.firstFrame + 8);
  pressOk(erase);
  EXPECT_EQ(window.corrections().size(), 1u);
  EXPECT_EQ(readFile(run() / "corrections.txt"), "name 0 \"red\"\n");
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
            (run() / "corrections.txt").string() + ":2: id 0 would skip frames " +
                std::to_string(rows.firstFrame + 5) + " to " + std::to_string(rows.firstFrame + 8) +
                "; split it first");
}

}  // namespace
}  // namespace trailscope
