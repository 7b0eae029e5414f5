#pragma once

#include <QMainWindow>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <set>
#include <vector>

#include "review/corrections.h"
#include "review/recording_frames.h"
#include "review/run_results.h"

class QComboBox;
class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace trailscope {

// A finished run over its recording: plays the video with the run's tracks drawn from its
// tables (no tracking), lists its contacts least confident first, and keeps the corrections the
// user makes in the corrections file beside the run, saved after each one.
//
// Its menus hold every command with its key: N the next doubtful contact not yet reviewed (jumps
// a few frames before it and loops over it), A accept it as it is, S swap its two ids from the
// frame where they came closest, M merge two ids, X split an id at the frame shown, D delete an
// id's rows over frames, L label an id, Ctrl+Z undo the last correction, E export the corrected
// reports into the run's folder "corrected"; Space play or pause, Left / Right one frame. A click
// on the picture picks the id nearest it, which the dialogs of M, X, D and L offer first.
class ReviewWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Loads the run in `folder` (see loadRunResults) and its corrections file. Throws Error naming
  // the file and the cause when the run or the corrections cannot be used.
  explicit ReviewWindow(const std::filesystem::path& folder, QWidget* parent = nullptr);
  ~ReviewWindow() override;

  int frame() const { return frame_; }
  // The contact shown, as an index into the run's contacts; -1 when none.
  int selectedContact() const { return selected_; }
  const std::vector<Correction>& corrections() const { return corrections_; }
  const std::set<int>& accepted() const { return accepted_; }
  // The contacts in the order of the list: least margin first.
  const std::vector<int>& doubtfulOrder() const { return order_; }
  // The id picked by a click on the picture; -1 when none.
  int pickedId() const { return picked_; }
  // The tracks as the corrections leave them.
  const RunTracks& correctedTracks() const { return shown_.tracks; }

  // Shows a frame of the run, 1 to the frames it read (clamped).
  void showFrame(int frame);

 public slots:
  void nextDoubtful();
  void acceptContact();
  void swapContact();
  // Each opens a small dialog (named "merge", "split", "delete", "label") whose OK adds the
  // correction.
  void mergeIds();
  void splitId();
  void deleteRows();
  void labelId();
  void undoCorrection();
  void togglePlay();
  void exportCorrected();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void selectContact(int contact);
  // The accept line for a contact: its first frame and the run's ids, as contacts.csv has them.
  Correction acceptance(int contact) const;
  // The contacts that accept lines among the corrections name.
  std::set<int> reviewedContacts() const;
  // The ids that now hold the rows the contact's ids (the run's) had in it; -1 for one gone.
  std::vector<int> currentIds(const ContactEvent& contact) const;
  void tick();
  void buildMenus();
  // Applies corrections to the tracks shown, saves every line and redraws, as one step of undo;
  // on a refusal or a failed save, nothing changes and the status bar says why.
  void addCorrections(std::vector<Correction> added);
  // The id the dialogs offer first: the picked one, else one of the selected contact's, else one
  // in the frame shown.
  int defaultId() const;
  // A choice of ids, those in the frame shown first, `selected` chosen.
  QComboBox* idChoice(QWidget* parent, const QString& name, int selected) const;
  QString idText(int id) const;
  // A dialog named `name` with OK and Cancel, deleted when closed, not yet shown.
  QDialog* correctionDialog(const QString& name, const QString& title);
  void refreshLists();
  cv::Mat readFrame(int frame);

  RunResults run_;
  std::filesystem::path correctionsFile_;
  std::vector<Correction> corrections_;
  CorrectedTracks shown_;
  std::vector<int> order_;  // contacts, most doubtful first (doubtfulOrder)
  std::vector<int> steps_;  // corrections added by each step of undo, oldest first
  std::set<int> accepted_;  // contacts reviewed: always reviewedContacts()
  int picked_ = -1;
  int selected_ = -1;
  int frame_ = 1;
  RecordingFrames frames_;

  QLabel* picture_;
  QSlider* slider_;
  QSpinBox* jump_;
  QSpinBox* speed_;
  QPushButton* play_;
  QListWidget* doubtful_;
  QListWidget* correctionList_;
  QTimer* timer_;
};

}  // namespace trailscope
