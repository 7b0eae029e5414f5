// The report set through the batch command, as processes: a crash at each rename (strace's
// fault injection), SIGKILLs at random moments of the writing phase, two runs into one folder at
// once, earlier runs' leftovers, a folder in a report's place, and exFAT, where hard links fail.
// After each, the folder holds one whole set from one run and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <cstring>
#include <deque>
#include <random>

#include "common/error.h"
#include "common/file_names.h"
#include "demo/scene_generator.h"
#include "io/folder_lock.h"
#include "io/report_set.h"
#include "tests/test_support.h"

extern char** environ;

namespace trailscope {
namespace {

namespace fs = std::filesystem;
using testing::binary;
using testing::CommandResult;
using testing::folderContents;
using testing::readFile;
using testing::runCommand;
using testing::TempDir;
using testing::writeFile;
using Contents = std::map<std::string, std::string>;
using Clock = std::chrono::steady_clock;

// Every file of a run's set.
std::vector<std::string> reportNames() {
  std::vector<std::string> all(kBtfFileNames.begin(), kBtfFileNames.end());
  for (const char* name : {kInteractionReportFileName, kTrajectoriesFileName, kTracksFileName,
                           kTrackMapFileName, kRunRecordFileName}) {
    all.push_back(name);
  }
  std::sort(all.begin(), all.end());
  return all;
}

// A set's files by name; run.json, which records times and paths, only by the frames it says
// were read, which tell the runs apart.
Contents setContents(const fs::path& folder) {
  Contents contents = folderContents(folder);
  if (const auto run = contents.find(kRunRecordFileName); run != contents.end()) {
    const std::string key = "\"frames_read\":";
    const size_t at = run->second.find(key);
    run->second = at == std::string::npos
                      ? "no frames_read"
                      : "frames_read " + std::to_string(std::atoll(
                                             run->second.c_str() + at + key.size()));
  }
  return contents;
}

// A small scene: 20 ants, 40 frames of 320x240. The earlier set comes from its first 30 frames,
// the new one from all 40, so the two differ in every file but the (empty) interaction report.
// Made once for all tests (ctest runs each in a process of its own) in the build folder, under
// a lock, and put in place by one rename.
const fs::path& fixture() {
  static const fs::path folder = [] {
    const fs::path root = fs::path(TRAILSCOPE_BINARY_DIR) / "tests";
    // Named after both programs' build times, so that a rebuild makes a fresh one.
    const auto stamp = [](const fs::path& program) {
      return std::to_string(fs::last_write_time(program).time_since_epoch().count());
    };
    const fs::path ready = root / ("report-set-fixture-" + stamp("/proc/self/exe") + "-" +
                                   stamp(binary("cli/trailscope-track")));
    const int fd = ::open((root / "report-set-fixture.lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ::flock(fd, LOCK_EX);
    if (!fs::exists(ready)) {
      const fs::path making = root / ("report-set-fixture.making-" + std::to_string(getpid()));
      fs::remove_all(making);
      generateScene(making / "scene", SceneOptions{20, 40, 3, 320, 240});
      for (const char* frames : {"30", "40"}) {
        const fs::path out = making / frames;
        fs::create_directories(out);
        const CommandResult r = runCommand(
            binary("cli/trailscope-track"),
            {"--dir", (making / "scene").string(), "--out", out.string(), "--frames", frames,
             "--quiet"});
        if (r.exitCode != 0) ADD_FAILURE() << r.errors;
      }
      fs::rename(making, ready);
    }
    ::close(fd);
    return ready;
  }();
  return folder;
}

std::vector<std::string> trackArgs(const fs::path& out, const std::string& frames) {
  return {"--dir",  (fixture() / "scene").string(), "--out", out.string(), "--frames", frames,
          "--quiet"};
}

const std::string kOld = "30";
const std::string kNew = "40";

// The set one run of that many frames writes into an empty folder.
const Contents& setOf(const std::string& frames) {
  static std::map<std::string, Contents> sets;
  if (!sets.count(frames)) sets[frames] = setContents(fixture() / frames);
  return sets[frames];
}

// Every name in a folder, of any type.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> all;
  for (const auto& entry : fs::directory_iterator(folder)) {
    all.push_back(entry.path().filename().string());
  }
  std::sort(all.begin(), all.end());
  return all;
}


// What a reader's check (or the next run, first thing) finds: the folder repaired under its
// lock. "old", "new", or what else it holds.
std::string repairedSet(const fs::path& folder) {
  {
    const FolderLock lock(folder);
    ReportSet::repair(lock);
  }
  const Contents found = setContents(folder);
  if (names(folder) != reportNames()) {
    std::string listed = "other files:";
    for (const std::string& name : names(folder)) listed += " " + name;
    return listed;
  }
  if (found == setOf(kOld)) return "old";
  if (found == setOf(kNew)) return "new";
  std::string mixed = "a mixed set:";
  for (const auto& [name, content] : found) {
    mixed += " " + name + "=" +
             (content == setOf(kOld).at(name)   ? "old"
              : content == setOf(kNew).at(name) ? "new"
                                                : "other");
  }
  return mixed;
}

void seedOld(const fs::path& folder) {
  for (const std::string& name : reportNames()) fs::copy_file(fixture() / kOld / name, folder / name);
}

bool haveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// ---------------------------------------------------------------------------------------------
// A crash, or a failing rename, at each rename and removal of the commit: strace stops the
// process at exactly that system call. Renames: 1 the journal, then per file its earlier
// version aside and the new one into place. Removals: the earlier versions, the journal, the
// lock file.

struct StopCase {
  std::string name;
  std::string call;    // "rename" or "unlink"
  int when;            // the how-many-th such call
  std::string action;  // "signal=KILL" or "error=EIO"
  std::string expect;  // the set found afterwards
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::vector<StopCase> stopCases() {
  std::vector<StopCase> cases;
  const int members = static_cast<int>(reportNames().size());
  for (int k = 1; k <= 1 + 2 * members; ++k) {
    // Until the journal is in place nothing was renamed; after it, the set rolls forward.
    cases.push_back({"KillAtRename" + std::to_string(k), "rename", k, "signal=KILL",
                     k == 1 ? "old" : "new"});
    // In process, a failed rename puts every earlier version back.
    cases.push_back({"EioAtRename" + std::to_string(k), "rename", k, "error=EIO", "old"});
  }
  for (int k = 1; k <= members + 2; ++k) {
    cases.push_back({"KillAtUnlink" + std::to_string(k), "unlink", k, "signal=KILL", "new"});
  }
  return cases;
}

class StoppedCommit : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedCommit, LeavesOneWholeSet) {
  if (!haveProgram("strace")) GTEST_SKIP() << "strace is not installed";
  const StopCase& c = GetParam();
  TempDir out;
  seedOld(out.path());
  std::vector<std::string> args = {"-qq", "-o", "/dev/null", "-e", "trace=" + c.call,
                                   "-e", "inject=" + c.call + ":" + c.action + ":when=" +
                                             std::to_string(c.when),
                                   binary("cli/trailscope-track").string()};
  for (const std::string& a : trackArgs(out.path(), kNew)) args.push_back(a);
  const CommandResult r = runCommand("strace", args);
  if (c.action == "signal=KILL") {
    EXPECT_EQ(r.exitCode, -1) << "not killed: " << r.errors;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_NE(r.errors.find(std::strerror(EIO)), std::string::npos) << r.errors;
    // Nothing is left to repair: the failed run put everything back itself.
    EXPECT_EQ(setContents(out.path()), setOf(kOld));
    EXPECT_EQ(names(out.path()), reportNames());
  }
  EXPECT_EQ(repairedSet(out.path()), c.expect);
}

INSTANTIATE_TEST_SUITE_P(EachCall, StoppedCommit, ::testing::ValuesIn(stopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// SIGKILL at random moments of the writing phase, in real time.

pid_t spawn(const std::vector<std::string>& args, const fs::path& errors) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  return error == 0 ? pid : -1;
}

// Watches a folder for a name to appear (created or renamed into it).
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
  }
  ~FolderWatch() { ::close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Waits until an event whose name contains `part` (of the given mask); false after timeout.
  // Events read past the one waited for are kept for the next call.
  bool await(const std::string& part, uint32_t mask, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (!pending_.empty()) {
        const auto [eventMask, name] = pending_.front();
        pending_.pop_front();
        if ((eventMask & mask) && name.find(part) != std::string::npos) return true;
      }
      if (Clock::now() >= end) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      alignas(inotify_event) char buffer[8192];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        pending_.emplace_back(e->mask, e->len > 0 ? std::string(e->name) : std::string());
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_;
  std::deque<std::pair<uint32_t, std::string>> pending_;
};

void spinFor(std::chrono::nanoseconds delay) {
  const auto end = Clock::now() + delay;
  while (Clock::now() < end) {
  }
}

TEST(KilledWhileWriting, NextRunFindsOneWholeSetAndNoStrayFile) {
  const std::vector<std::string> run = {binary("cli/trailscope-track").string()};
  TempDir errors;
  const fs::path errorFile = errors / "stderr";

  // How long the writing phase takes here: from the first temporary to the journal's removal,
  // and from the journal to its removal (the renames).
  std::chrono::nanoseconds writing{0}, renaming{0};
  for (int i = 0; i < 3; ++i) {
    TempDir out;
    seedOld(out.path());
    FolderWatch watch(out.path());
    std::vector<std::string> args = run;
    for (const std::string& a : trackArgs(out.path(), kNew)) args.push_back(a);
    const pid_t pid = spawn(args, errorFile);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(watch.await(".tmp-", IN_CREATE, 20000));
    const auto written = Clock::now();
    ASSERT_TRUE(watch.await(ReportSet::kJournalName, IN_MOVED_TO, 20000));
    const auto journal = Clock::now();
    ASSERT_TRUE(watch.await(ReportSet::kJournalName, IN_DELETE, 20000));
    const auto done = Clock::now();
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(errorFile);
    writing = std::max(writing, std::chrono::nanoseconds(done - written));
    renaming = std::max(renaming, std::chrono::nanoseconds(done - journal));
  }

  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::map<std::string, int> outcomes;  // set found after a kill -> count
  int kills = 0, finished = 0, attempts = 0;
  const int kWantedKills = 60;
  TempDir out;
  while (kills < kWantedKills && attempts < 4 * kWantedKills) {
    ++attempts;
    for (const std::string& name : names(out.path())) fs::remove_all(out / name);
    seedOld(out.path());
    FolderWatch watch(out.path());
    std::vector<std::string> args = run;
    for (const std::string& a : trackArgs(out.path(), kNew)) args.push_back(a);
    const pid_t pid = spawn(args, errorFile);
    ASSERT_GT(pid, 0);
    // Every other kill aims at the renames, the short stretch where a set could mix.
    const bool atRenames = attempts % 2 == 0;
    const bool seen = atRenames ? watch.await(ReportSet::kJournalName, IN_MOVED_TO, 20000)
                                : watch.await(".tmp-", IN_CREATE, 20000);
    const auto range = atRenames ? renaming : writing;
    if (seen) {
      spinFor(std::chrono::nanoseconds(std::uniform_int_distribution<long long>(
          0, static_cast<long long>(range.count()))(random)));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ASSERT_TRUE(seen) << "killed before the writing phase was seen (seed " << seed << ")";
      ++kills;
      const std::string found = repairedSet(out.path());
      ++outcomes[found];
      ASSERT_TRUE(found == "old" || found == "new")
          << "after kill " << kills << " (seed " << seed << "): " << found;
    } else {
      // The run ended before the kill: it must have finished properly.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(errorFile);
      ++finished;
      EXPECT_EQ(repairedSet(out.path()), "new");
    }
  }
  std::cout << "seed " << seed << ": " << attempts << " runs, " << kills << " killed while "
            << "writing (" << outcomes["old"] << " left the earlier set, " << outcomes["new"]
            << " the new one), " << finished << " finished first; writing phase "
            << writing.count() / 1000 << " us, renames " << renaming.count() / 1000 << " us\n";
  EXPECT_GE(kills, kWantedKills) << "too few kills landed in the writing phase";

  // And the next real run works in the folder a kill left.
  const CommandResult next = runCommand(binary("cli/trailscope-track"), trackArgs(out.path(), kNew));
  EXPECT_EQ(next.exitCode, 0) << next.errors;
  EXPECT_EQ(setContents(out.path()), setOf(kNew));
  EXPECT_EQ(names(out.path()), reportNames());
}

// ---------------------------------------------------------------------------------------------
// Two runs into one folder at once: one of them may be refused, at once and naming the other;
// the folder holds the set of a run that succeeded.

TEST(TwoWritersAtOnce, OneSetFromOneRunAndTheOtherRefusedNamingIt) {
  TempDir out, errors;
  const std::string program = binary("cli/trailscope-track").string();
  const std::string frames[2] = {kOld, kNew};
  int refused = 0, bothRan = 0;
  for (int pair = 0; pair < 100; ++pair) {
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> args = {program};
      for (const std::string& a : trackArgs(out.path(), frames[i])) args.push_back(a);
      pids[i] = spawn(args, errors / ("stderr" + std::to_string(i)));
      ASSERT_GT(pids[i], 0);
    }
    int codes[2];
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      waitpid(pids[i], &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << "pair " << pair;
      codes[i] = WEXITSTATUS(status);
    }
    ASSERT_TRUE(codes[0] == 0 || codes[1] == 0) << "pair " << pair << ": neither run succeeded";
    for (int i = 0; i < 2; ++i) {
      const std::string err = readFile(errors / ("stderr" + std::to_string(i)));
      if (codes[i] == 0) {
        EXPECT_EQ(err, "") << "pair " << pair;
        continue;
      }
      ASSERT_EQ(codes[i], 1) << err;
      EXPECT_EQ(err, "trailscope-track: " + out.path().string() +
                         ": another Trailscope process (PID " + std::to_string(pids[1 - i]) +
                         ") is writing into this output folder; wait until it has finished or "
                         "choose another folder\n")
          << "pair " << pair;
      ++refused;
    }
    if (codes[0] == 0 && codes[1] == 0) ++bothRan;
    ASSERT_EQ(names(out.path()), reportNames()) << "pair " << pair;
    const Contents found = setContents(out.path());
    const bool fromA = codes[0] == 0 && found == setOf(frames[0]);
    const bool fromB = codes[1] == 0 && found == setOf(frames[1]);
    ASSERT_TRUE(fromA || fromB) << "pair " << pair << ": the set is not one successful run's";
  }
  std::cout << "100 pairs: " << refused << " runs refused, " << bothRan
            << " pairs where both ran one after the other\n";
}

// ---------------------------------------------------------------------------------------------
// Leftovers of earlier runs.

// A PID that no process has now: a child that has already ended.
pid_t endedPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(Leftovers, TemporariesOfEndedProcessesAreRemovedOthersKept) {
  TempDir out;
  seedOld(out.path());
  const std::string ended = std::to_string(endedPid());
  const std::string alive = std::to_string(getppid());  // the test's parent runs on
  const std::vector<std::string> stale = {
      ".timestamp.btf.tmp-" + ended + "-0", ".id.btf.old-" + ended + "-7",
      "..trailscope-journal.tmp-" + ended + "-12"};
  const std::vector<std::string> kept = {".angle.btf.tmp-" + alive + "-3", ".notes",
                                         "results.tmp-" + ended + "-1", ".x.tmp-12"};
  for (const auto& name : stale) writeFile(out / name, "left over\n");
  for (const auto& name : kept) writeFile(out / name, "someone's\n");

  const CommandResult r = runCommand(binary("cli/trailscope-track"), trackArgs(out.path(), kNew));
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::vector<std::string> expected = reportNames();
  for (const auto& name : kept) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(out.path()), expected);
}

// A folder in the place of one report: refused before any report is replaced.
class BlockedReport : public ::testing::TestWithParam<std::string> {};

TEST_P(BlockedReport, RunFailsAndNoReportChanges) {
  TempDir out;
  seedOld(out.path());
  fs::remove(out / GetParam());
  fs::create_directory(out / GetParam());
  const Contents before = folderContents(out.path());
  const CommandResult r = runCommand(binary("cli/trailscope-track"), trackArgs(out.path(), kNew));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errors, "trailscope-track: " + (out / GetParam()).string() +
                          ": cannot be replaced (a folder of that name is in the way)\n");
  EXPECT_EQ(folderContents(out.path()), before);
  EXPECT_EQ(names(out.path()), reportNames());
}

INSTANTIATE_TEST_SUITE_P(Reports, BlockedReport, ::testing::ValuesIn(reportNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// ---------------------------------------------------------------------------------------------
// exFAT (USB disks) has no hard links: a second run into such a folder replaces the first's set.

class ExfatFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
      if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "cannot make a mount namespace: " << std::strerror(errno);
    }
    const fs::path image = root / "exfat.img";
    writeFile(image, "");
    fs::resize_file(image, 16 << 20);
    ASSERT_EQ(std::system(("mkfs.exfat " + image.string() + " >/dev/null 2>&1").c_str()), 0);
    const CommandResult loop = runCommand("losetup", {"-f", "--show", image.string()});
    if (loop.exitCode != 0) GTEST_SKIP() << "no loop device: " << loop.errors;
    device = loop.output.substr(0, loop.output.find('\n'));
    fs::create_directory(disk());
    const CommandResult mounted = runCommand("mount.exfat-fuse", {device, disk().string()});
    if (mounted.exitCode != 0) GTEST_SKIP() << "cannot mount exFAT: " << mounted.errors;
    this->mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(disk().c_str(), MNT_DETACH);
    if (!device.empty()) runCommand("losetup", {"-d", device});
  }
  fs::path disk() const { return root / "disk"; }

  TempDir root;
  std::string device;
  bool mounted = false;
};

TEST_F(ExfatFolder, SecondRunReplacesTheFirstsSet) {
  // The premise: this file system refuses hard links.
  writeFile(disk() / "probe", "x");
  ASSERT_NE(::link((disk() / "probe").c_str(), (disk() / "probe2").c_str()), 0);
  fs::remove(disk() / "probe");

  for (const std::string& frames : {kOld, kNew}) {
    const CommandResult r = runCommand(binary("cli/trailscope-track"), trackArgs(disk(), frames));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(setContents(disk()), setOf(frames));
    EXPECT_EQ(names(disk()), reportNames());
  }
}

// An overlay video's hidden temporary left by a SIGKILL during the tracking: the next run that
// writes an overlay into that folder removes it, whether or not the reports go there too.
class OverlayKilled : public ::testing::TestWithParam<bool> {};

std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST_P(OverlayKilled, NextRunRemovesItsTemporary) {
  const bool besideReports = GetParam();
  TempDir out, elsewhere, logs;
  const fs::path folder = besideReports ? out.path() : elsewhere.path();
  const fs::path video = folder / "overlay.avi";
  const auto args = [&](const char* frames) {
    return std::vector<std::string>{binary("cli/trailscope-track").string(),
                                    "--dir",
                                    testing::testData("golden/scene").string(),
                                    "--out",
                                    out.path().string(),
                                    "--overlay-video",
                                    video.string(),
                                    "--frames",
                                    frames,
                                    "--quiet"};
  };
  FolderWatch watch(folder);
  const pid_t pid = spawn(args("150"), logs / "errors");
  ASSERT_GT(pid, 0);
  const bool seen = watch.await(".overlay.tmp-", IN_CREATE, 30000);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(seen) << readFile(logs / "errors");
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill";
  ASSERT_EQ(temporaries(folder).size(), 1u);

  std::vector<std::string> again = args("5");
  again.erase(again.begin());
  const CommandResult result = runCommand(binary("cli/trailscope-track").string(), again);
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_TRUE(temporaries(folder).empty()) << temporaries(folder)[0];
  EXPECT_TRUE(fs::is_regular_file(video));
}

INSTANTIATE_TEST_SUITE_P(Folders, OverlayKilled, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "BesideTheReports" : "Elsewhere");
                         });

}  // namespace
}  // namespace trailscope
