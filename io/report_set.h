#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/folder_lock.h"
#include "io/output_file.h"

namespace trailscope {

// The files of one run, replaced in their folder as one unit. After commit() every member holds
// the new content; after a failure (trailscope::Error) every member holds what it held before;
// after a crash or a kill, the next writer (or a reader's repair()) finds either the earlier set
// or the new one, never a mix of two runs.
//
// How: every member is written to a hidden temporary beside its target. commit() finishes and
// syncs all temporaries and checks that every target can be replaced; only then it writes and
// syncs a small journal (".trailscope-journal") that names the members, moves each earlier
// version aside (renamed to ".NAME.old-PID-N") and the temporary into place, and finally removes
// the earlier versions and the journal. Renames only, no hard links: FAT and exFAT work too.
//
// A journal left behind means a writer stopped between its renames. Its temporaries were
// complete and synced before the journal was written, so repair() rolls the set forward: the
// remaining temporaries are moved into place. The run that wrote them had finished its work, and
// rolling forward never needs a file that might be gone. Only a writer that failed in process
// and was putting the earlier versions back marks its journal for rolling back; repair() then
// finishes putting them back.
//
// The folder's lock is held throughout (the constructor asks for it): with no other writer in
// the folder, a temporary of a process that no longer exists is left over from a crash.
class ReportSet {
 public:
  // Repairs the folder first (see repair()).
  explicit ReportSet(const FolderLock& lock);
  ~ReportSet();
  ReportSet(const ReportSet&) = delete;
  ReportSet& operator=(const ReportSet&) = delete;

  // A new member: the file `name` (a plain file name) in the folder. Its content goes to a
  // temporary until commit(); an uncommitted set removes its temporaries on destruction.
  OutputFile& add(const std::string& name);

  // Replaces every member's target, or, on Error, none.
  void commit();

  // What the constructor found and repaired; empty when the folder was in order.
  const std::string& repaired() const { return repaired_; }

  // Completes or undoes a set that a stopped writer left half replaced, then removes the
  // temporaries and earlier versions left by processes that no longer exist. Returns a sentence
  // saying what it did, or "" when there was nothing to do. Throws Error when a journal cannot
  // be read or carried out; the journal then stays for the next attempt.
  static std::string repair(const FolderLock& lock);

  static constexpr const char* kJournalName = ".trailscope-journal";

 private:
  std::filesystem::path folder_;
  std::vector<std::unique_ptr<OutputFile>> members_;
  std::string repaired_;
};

}  // namespace trailscope
