// The review window (offscreen) on a run tracked here, driven by key presses as a user would:
// the doubtful list, swap, undo, accept, stepping, and the corrections file it keeps.
#include "app/review_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "common/error.h"
#include "demo/scene_generator.h"
#include "jobs/tracking_job.h"
#include "tests/test_support.h"

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A small scene tracked with the robust method, and a contacts.csv of our own: two contacts of
// ids 0 and 1 (the more doubtful second) and one of three ids, so that the list's order and the
// swap are known.
class ReviewWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "review_window_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    dir_ = new TempDir;
    SceneOptions scene;
    scene.ants = 4;
    scene.frames = 60;
    scene.seed = 3;
    generateScene(*dir_ / "scene", scene);
    JobSettings settings;
    settings.recording.path = *dir_ / "scene";
    settings.recording.tracker.method = Method::kRobust;
    settings.recording.methodGiven = true;
    settings.out = *dir_ / "run";
    runTrackingJob(settings, {});
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete app_;
  }
  void SetUp() override {
    writeFile(run() / "contacts.csv",
              "first_frame,last_frame,ids,margin,changed\n"
              "10,20,0 1,7.50,0\n"
              "30,40,0 1,0.40,1\n"
              "42,50,0 1 2,,0\n");
    fs::remove(run() / "corrections.txt");
  }
  static fs::path run() { return *dir_ / "run"; }
  static QApplication* app_;
  static TempDir* dir_;
};

QApplication* ReviewWindowTest::app_ = nullptr;
TempDir* ReviewWindowTest::dir_ = nullptr;

TEST_F(ReviewWindowTest, KeysWalkTheDoubtfulContactsAndKeepTheCorrections) {
  ReviewWindow window(run());
  window.show();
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
  ASSERT_EQ(window.corrections().size(), 1u);
  const Correction& swap = window.corrections()[0];
  EXPECT_EQ(swap.kind, Correction::Kind::kSwap);
  EXPECT_EQ(swap.id, 0);
  EXPECT_EQ(swap.other, 1);
  EXPECT_GE(swap.from, 30);
  EXPECT_LE(swap.from, 40);
  EXPECT_EQ(readFile(run() / "corrections.txt"), correctionText(swap) + "\n") << "saved at once";

  QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(window.corrections().empty());
  EXPECT_EQ(readFile(run() / "corrections.txt"), "");

  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_EQ(window.accepted(), (std::set<int>{1}));
  EXPECT_EQ(window.selectedContact(), 0) << "accept moves on to the next doubtful";
  QTest::keyClick(&window, Qt::Key_N);
  EXPECT_EQ(window.selectedContact(), 2);
  QTest::keyClick(&window, Qt::Key_S);
  EXPECT_TRUE(window.corrections().empty()) << "three animals: no single swap";
  QTest::keyClick(&window, Qt::Key_N);
  EXPECT_EQ(window.selectedContact(), 0) << "accepted contacts are skipped, round the list";
}

TEST_F(ReviewWindowTest, ASwapAfterAnEarlierOneSwapsTheIdsNowHoldingTheContactsRows) {
  // Ids 0 and 1 swapped from frame 25: in the contact at 30-40 the run's 0 is now 1 and its 1 is
  // now 0, so the swap that undoes the pass's decision there names them that way round.
  writeFile(run() / "corrections.txt", "swap 0 1 from 25\n");
  ReviewWindow window(run());
  QTest::keyClick(&window, Qt::Key_N);
  ASSERT_EQ(window.selectedContact(), 1);
  QTest::keyClick(&window, Qt::Key_S);
  ASSERT_EQ(window.corrections().size(), 2u);
  EXPECT_EQ(window.corrections()[1].id, 1);
  EXPECT_EQ(window.corrections()[1].other, 0);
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

}  // namespace
}  // namespace trailscope
