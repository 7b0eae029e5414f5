#pragma once

// Inputs that many cases of one test program read and none changes: a generated scene, a tracked
// run. Every case is its own process under ctest, so an input made in the case (or in
// SetUpTestSuite) is made again by every case, seconds each under the sanitizers.
//
// Under ctest the program's SharedInputs.Make case runs first, alone (a CTest fixture, see
// trailscope_gtest's SHARED_INPUTS in tests/CMakeLists.txt): it makes every input into the folder
// that TRAILSCOPE_SHARED_INPUTS names, the other cases only read them there, and the fixture's
// cleanup removes the folder. Run without ctest, a program makes each input on first use, once,
// in a temporary folder of its own.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/test_support.h"

namespace trailscope::testing {

// Writes one input into a fresh, empty folder (GoogleTest assertions report what failed).
using MakeInput = void (*)(const std::filesystem::path& folder);

// The folder ctest's setup case fills, or nullptr when the program runs without it.
inline const char* sharedInputsFolder() { return std::getenv("TRAILSCOPE_SHARED_INPUTS"); }

// The folder holding input `name`, made by `make`.
inline std::filesystem::path sharedInput(const std::string& name, MakeInput make) {
  if (const char* shared = sharedInputsFolder()) {
    const std::filesystem::path folder = std::filesystem::path(shared) / name;
    if (!std::filesystem::is_directory(folder)) {
      throw std::runtime_error(folder.string() +
                               ": not made; ctest makes it in the program's _inputs test first");
    }
    return folder;
  }
  static std::map<std::string, std::unique_ptr<TempDir>> made;
  std::unique_ptr<TempDir>& folder = made[name];
  if (!folder) {
    folder = std::make_unique<TempDir>();
    make(folder->path());
  }
  return folder->path();
}

// What SharedInputs.Make does for each input: under ctest, makes it afresh into the shared folder
// (the programs it was made with may have changed since the last run); otherwise as sharedInput.
inline void makeSharedInput(const std::string& name, MakeInput make) {
  if (const char* shared = sharedInputsFolder()) {
    const std::filesystem::path folder = std::filesystem::path(shared) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    make(folder);
    return;
  }
  sharedInput(name, make);
}

}  // namespace trailscope::testing
