#include "io/report_set.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/error.h"

namespace trailscope {

namespace fs = std::filesystem;

namespace {

const char kJournalHeader[] = "trailscope report set";
const char kForward[] = "forward";
const char kBack[] = "back";

// One member as the journal names it: file names within the folder.
struct Entry {
  std::string target;
  std::string temporary;
  std::string earlier;  // where the earlier version is moved aside; empty when there is none
};

struct Journal {
  bool forward = true;  // false: the writer was putting the earlier versions back
  std::vector<Entry> entries;
};

bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\t\n") == std::string::npos;
}

bool present(const fs::path& path) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

Error failure(const fs::path& path, const std::string& what, int error) {
  return Error(path.string() + ": " + what + " (" + std::strerror(error) + ")");
}

void renameOrThrow(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw failure(to, "cannot be replaced", errno);
}

// Makes the renames and removals so far durable before the next step depends on them. File
// systems that cannot sync a folder (some FUSE ones) say so with EINVAL and similar; only an
// I/O error is worth stopping for.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error == EIO) throw failure(folder, "cannot be synced", error);
}

void writeJournal(const fs::path& folder, const Journal& journal) {
  OutputFile file(folder / ReportSet::kJournalName);
  std::string text = kJournalHeader;
  text += '\n';
  text += journal.forward ? kForward : kBack;
  text += '\n';
  for (const Entry& e : journal.entries) {
    text += e.target + '\t' + e.temporary + '\t' + e.earlier + '\n';
  }
  file.write(text);
  file.finish();
  file.commit();
  syncFolder(folder);
}

Journal readJournal(const fs::path& path) {
  const auto unreadable = [&] {
    return Error(path.string() +
                 ": the journal of an interrupted report set cannot be read; the reports in this "
                 "folder may be mixed from two runs");
  };
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kJournalHeader) throw unreadable();
  Journal journal;
  if (!std::getline(in, line) || (line != kForward && line != kBack)) throw unreadable();
  journal.forward = line == kForward;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry e;
    if (!std::getline(fields, e.target, '\t') || !std::getline(fields, e.temporary, '\t')) {
      throw unreadable();
    }
    std::getline(fields, e.earlier);
    if (!plainName(e.target) || !plainName(e.temporary) ||
        (!e.earlier.empty() && !plainName(e.earlier))) {
      throw unreadable();
    }
    journal.entries.push_back(e);
  }
  return journal;
}

// Moves every temporary still there into place, the earlier version aside first. Each step
// checks what is already done, so a repeat after a crash in the middle carries on.
void rollForward(const fs::path& folder, const Journal& journal) {
  for (const Entry& e : journal.entries) {
    const fs::path target = folder / e.target;
    const fs::path temporary = folder / e.temporary;
    if (!present(temporary)) continue;  // already in place
    if (!e.earlier.empty() && !present(folder / e.earlier) && present(target)) {
      renameOrThrow(target, folder / e.earlier);
    }
    renameOrThrow(temporary, target);
  }
}

// Puts every earlier version back and removes what the set added; repeatable like rollForward.
// Returns false when something could not be undone.
bool rollBack(const fs::path& folder, const Journal& journal) {
  bool complete = true;
  for (auto e = journal.entries.rbegin(); e != journal.entries.rend(); ++e) {
    const fs::path target = folder / e->target;
    const fs::path temporary = folder / e->temporary;
    if (!e->earlier.empty()) {
      if (present(folder / e->earlier) &&
          std::rename((folder / e->earlier).c_str(), target.c_str()) != 0) {
        complete = false;
      }
    } else if (!present(temporary)) {
      // There was no earlier version and the temporary was moved in: the target is new.
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) complete = false;
    }
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) complete = false;
  }
  return complete;
}

void removeEarlier(const fs::path& folder, const Journal& journal) {
  for (const Entry& e : journal.entries) {
    if (!e.earlier.empty()) ::unlink((folder / e.earlier).c_str());
  }
}

// The PID in a name of the form ".NAME.tmp-PID-N" or ".NAME.old-PID-N"; 0 when it is not one.
pid_t ownerOf(const std::string& name) {
  if (name.empty() || name[0] != '.') return 0;
  size_t at = std::string::npos;
  for (const char* kind : {".tmp-", ".old-"}) {
    const size_t found = name.rfind(kind);
    if (found != std::string::npos && (at == std::string::npos || found > at)) at = found;
  }
  if (at == std::string::npos) return 0;
  const std::string rest = name.substr(at + 5);
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) return 0;
  if (rest.find_first_not_of("0123456789-") != std::string::npos) return 0;
  if (rest.find('-', dash + 1) != std::string::npos) return 0;
  const long long pid = std::stoll(rest.substr(0, dash));
  return pid > 0 && pid < (1LL << 31) ? static_cast<pid_t>(pid) : 0;
}

// Our own names count too: while the lock is held and no set of ours is open, none of them is
// in use (they were left by an earlier process that had our PID).
bool gone(pid_t pid) { return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH); }

int removeStale(const fs::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const pid_t pid = ownerOf(entry.path().filename().string());
    if (pid == 0 || !gone(pid)) continue;
    std::error_code type;
    if (!entry.is_regular_file(type)) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace

ReportSet::ReportSet(const FolderLock& lock) : folder_(lock.folder()), repaired_(repair(lock)) {}

ReportSet::~ReportSet() = default;

OutputFile& ReportSet::add(const std::string& name) {
  if (!plainName(name) || name[0] == '.') {
    throw std::invalid_argument("report set member '" + name + "' is not a plain file name");
  }
  for (const auto& m : members_) {
    if (m->target().filename() == name) {
      throw std::invalid_argument("report set member '" + name + "' added twice");
    }
  }
  members_.push_back(std::make_unique<OutputFile>(folder_ / name));
  return *members_.back();
}

void ReportSet::commit() {
  for (const auto& m : members_) m->finish();

  Journal journal;
  for (const auto& m : members_) {
    const fs::path& target = m->target();
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(target, ec).type();
    if (type == fs::file_type::directory) {
      throw Error(target.string() + ": cannot be replaced (a folder of that name is in the way)");
    }
    Entry e{target.filename().string(), m->temporary_.filename().string(), ""};
    if (type != fs::file_type::not_found) {
      e.earlier = OutputFile::siblingName(target, ".old-").filename().string();
    }
    journal.entries.push_back(e);
  }

  writeJournal(folder_, journal);
  try {
    rollForward(folder_, journal);
    syncFolder(folder_);
  } catch (const Error&) {
    // The journal says "back" before anything is put back, so that a crash now still ends in
    // the earlier set.
    journal.forward = false;
    try {
      writeJournal(folder_, journal);
    } catch (const Error&) {
    }
    if (rollBack(folder_, journal)) ::unlink((folder_ / kJournalName).c_str());
    for (const auto& m : members_) m->committed_ = true;  // rollBack removed the temporaries
    throw;
  }
  for (const auto& m : members_) m->committed_ = true;
  removeEarlier(folder_, journal);
  ::unlink((folder_ / kJournalName).c_str());
  syncFolder(folder_);
}

std::string ReportSet::repair(const FolderLock& lock) {
  const fs::path& folder = lock.folder();
  const fs::path journalPath = folder / kJournalName;
  std::string said;
  if (present(journalPath)) {
    const Journal journal = readJournal(journalPath);
    if (journal.forward) {
      rollForward(folder, journal);
      syncFolder(folder);
      removeEarlier(folder, journal);
      said = "completed the report set of a run that was stopped while replacing it";
    } else {
      if (!rollBack(folder, journal)) {
        throw Error(journalPath.string() +
                    ": the earlier reports of a failed run cannot all be put back");
      }
      said = "put back the earlier report set of a run that failed while replacing it";
    }
    ::unlink(journalPath.c_str());
    syncFolder(folder);
  }
  const int removed = removeStale(folder);
  if (removed > 0) {
    if (!said.empty()) said += "; ";
    said += "removed " + std::to_string(removed) + " temporary file" + (removed > 1 ? "s" : "") +
            " of stopped runs";
  }
  return said;
}

}  // namespace trailscope
