#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/parse_number.h"

namespace trailscope {

// The command line of every Trailscope program, read one way: each program declares its options
// once (a flag, or an option with a value stored into its target, numbers checked against a
// range), its positional arguments, and gets the same rules everywhere:
//
// - `--name value` and `--name=value`; a value may start with '-' (`--threshold -1` is a range
//   error, not a missing value); an empty value is missing;
// - a flag takes no value: `--quiet=yes` is refused;
// - every option at most once: a second value would silently replace the first;
// - an unknown option, or any argument starting with '-' other than "-" itself, is refused;
// - `--help` (also `-h`) and `--version` are declared by the parser for every program.
//
// Every refusal is a UsageError whose message names the option or the argument.
class OptionParser {
 public:
  // Stores an option's value (or a positional argument); throws UsageError to refuse it.
  using Store = std::function<void(const std::string& text)>;

  // `program` names the program in messages and in --version; `version` is what --version prints
  // after it (kTrailscopeVersion: the one run.json records); `usage` is printed for --help and
  // after a usage error.
  OptionParser(std::string program, std::string version, std::string usage);
  // The declarations point into the parser (--help, --version): it stays where it was made.
  OptionParser(const OptionParser&) = delete;
  OptionParser& operator=(const OptionParser&) = delete;

  // A switch without a value: `target` becomes true when it is given.
  OptionParser& flag(const std::string& name, bool& target);
  // An option with a value, converted by `store`.
  OptionParser& option(const std::string& name, Store store);
  // An option whose value is stored as it is: std::string, std::filesystem::path, or optional
  // ones of these.
  template <typename Target>
  OptionParser& value(const std::string& name, Target& target) {
    return option(name, [&target](const std::string& text) { target = Target(text); });
  }
  // A number from `low` to `high` (see parseNumber; T is int, unsigned, long long or double); the
  // target is T or std::optional<T>.
  template <typename T, typename Target>
  OptionParser& number(const std::string& name, Target& target, T low, T high) {
    return option(name, [&target, name, low, high](const std::string& text) {
      target = parseNumber<T>(name, text, low, high);
    });
  }
  // One of a few names, each standing for a value of the target: `--method robust`. Anything
  // else is refused with "NAME takes A, B or C, not 'X'".
  template <typename T>
  OptionParser& choice(const std::string& name, T& target,
                       std::vector<std::pair<std::string, T>> choices) {
    return option(name, [&target, name, choices = std::move(choices)](const std::string& text) {
      for (const auto& [word, value] : choices) {
        if (text == word) {
          target = value;
          return;
        }
      }
      std::vector<std::string> words;
      for (const auto& choice : choices) words.push_back(choice.first);
      throw refusedChoice(name, words, text);
    });
  }
  // Another spelling of a declared option or flag, such as "-q" for "--quiet".
  OptionParser& alias(const std::string& alias, const std::string& name);

  // The next positional argument, in order of declaration. `missing` is the message when it is
  // not given (not checked when --help or --version is); empty: it may be left out, and so may
  // every later one. A non-empty `emptyMessage` refuses an empty argument with that message.
  OptionParser& positional(Store store, std::string missing = {}, std::string emptyMessage = {});
  template <typename Target>
  OptionParser& positional(Target& target, std::string missing = {},
                           std::string emptyMessage = {}) {
    return positional([&target](const std::string& text) { target = Target(text); },
                      std::move(missing), std::move(emptyMessage));
  }
  // The message for an argument beyond the declared positionals; by default
  // "unknown argument 'ARG'".
  OptionParser& surplus(std::function<std::string(const std::string& arg)> message);

  // Reads the arguments after the program's name into the declared targets. Throws UsageError
  // for the first argument it cannot take.
  void parse(const std::vector<std::string>& args);

  // Parses argv and answers what every program answers alike: --help prints the usage on
  // `out`, --version prints "PROGRAM VERSION" on `out`, both exit 0; a usage error prints
  // "PROGRAM: message" and the usage on `errors`, exit 2. Returns that exit status, or nullopt
  // when the program should go on with its work.
  std::optional<int> run(int argc, const char* const argv[], std::FILE* out = stdout,
                         std::FILE* errors = stderr);

  bool helpAsked() const { return help_; }
  bool versionAsked() const { return version_; }
  // Whether the option (by its declared name) was on the command line.
  bool given(const std::string& name) const;

  const std::string& program() const { return program_; }
  const std::string& usage() const { return usage_; }

 private:
  struct Option {
    std::string name;
    std::vector<std::string> spellings;  // the name and its aliases
    bool isFlag = false;
    bool* flagTarget = nullptr;
    Store store;
    bool given = false;
  };
  struct Positional {
    Store store;
    std::string missing;
    std::string emptyMessage;
  };

  static UsageError refusedChoice(const std::string& name, const std::vector<std::string>& words,
                                  const std::string& text);
  Option& declare(const std::string& name);
  Option* find(const std::string& spelling);

  std::string program_, versionText_, usage_;
  std::vector<Option> options_;
  std::vector<Positional> positionals_;
  std::function<std::string(const std::string&)> surplus_;
  bool help_ = false;
  bool version_ = false;
};

}  // namespace trailscope
