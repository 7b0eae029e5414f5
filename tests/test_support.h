#pragma once

// Small helpers shared by the tests that run the command-line programs on files.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace trailscope::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    // Built piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
    std::string name = "trailscope-test-";
    name += std::to_string(random());
    name += std::to_string(random());
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Every regular file of a folder by name, with its content.
inline std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry.path());
  }
  return files;
}

// Every file a run of trailscope-track writes into its output folder.
inline const char* const kRunFiles[] = {
    "timestamp.btf",  "ximage.btf", "yimage.btf", "angle.btf", "id.btf", "interaction_report.html",
    "trajectories.csv", "tracks.csv", "tracks.png", "run.json"};

// The names of a run's files: kRunFiles, and contacts.csv when the identity pass ran (robust).
inline std::set<std::string> runFileNames(bool identityPass) {
  std::set<std::string> names(std::begin(kRunFiles), std::end(kRunFiles));
  if (identityPass) names.insert("contacts.csv");
  return names;
}

inline std::set<std::string> fileNames(const std::map<std::string, std::string>& contents) {
  std::set<std::string> names;
  for (const auto& entry : contents) names.insert(entry.first);
  return names;
}

// The contents without run.json, which records what differs between two equal runs: the command
// line and the wall time.
inline std::map<std::string, std::string> withoutRunRecord(
    std::map<std::string, std::string> contents) {
  contents.erase("run.json");
  return contents;
}

struct CommandResult {
  int exitCode = -1;  // -1 when the process did not exit normally (a signal)
  std::string output;  // standard output
  std::string errors;  // standard error
};

inline std::string shellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a program with arguments and collects its exit code and both output streams.
inline CommandResult runCommand(const std::string& program, const std::vector<std::string>& args) {
  TempDir streams;
  std::string command = shellQuote(program);
  for (const std::string& arg : args) {
    command += ' ';
    command += shellQuote(arg);
  }
  command += " >";
  command += shellQuote((streams / "out").string());
  command += " 2>";
  command += shellQuote((streams / "err").string());
  command += " </dev/null";
  const int status = std::system(command.c_str());
  CommandResult result;
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // The shell reports a child killed by a signal as 128 + the signal number.
  if (result.exitCode > 128) result.exitCode = -1;
  result.output = readFile(streams / "out");
  result.errors = readFile(streams / "err");
  return result;
}

inline std::filesystem::path binary(const std::string& relative) {
  return std::filesystem::path(TRAILSCOPE_BINARY_DIR) / relative;
}

inline std::filesystem::path testData(const std::string& relative) {
  return std::filesystem::path(TRAILSCOPE_TEST_DATA) / relative;
}

}  // namespace trailscope::testing
