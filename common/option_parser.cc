/*
 * Turns a command line into values stored where the program declared them. Declarations come first
 * and record each option's spellings and target; parse then walks the arguments once, looking
 * options up by spelling and filling positional arguments in the order declared. A wrong
 * declaration throws std::logic_error, a wrong command line UsageError, which run turns into a
 * message, the usage text and status 2. Values are stored as they are met, so some targets may
 * have changed when a later argument is refused.
 */
#include "common/option_parser.h"

#include <algorithm>
#include <stdexcept>

namespace trailscope {

// The built-in options go through the same table as the program's own, so declaring --help, -h or
// --version again throws.
OptionParser::OptionParser(std::string program, std::string version, std::string usage)
    : program_(std::move(program)), versionText_(std::move(version)), usage_(std::move(usage)) {
  flag("--help", help_);
  alias("-h", "--help");
  flag("--version", version_);
}

OptionParser::Option& OptionParser::declare(const std::string& name) {
  // Declaring a name twice is a mistake in the program, not on the command line.
  if (name.size() < 2 || name[0] != '-' || find(name) != nullptr) {
    throw std::logic_error("option '" + name + "' declared twice or misspelt");
  }
  Option& option = options_.emplace_back();
  option.name = name;
  // The name is also the first spelling, so find treats names and aliases alike.
  option.spellings.push_back(name);
  return option;
}

OptionParser& OptionParser::flag(const std::string& name, bool& target) {
  Option& option = declare(name);
  option.isFlag = true;
  // Only the address is kept and parse writes through it, so the target must still exist then.
  option.flagTarget = &target;
  return *this;
}

OptionParser& OptionParser::option(const std::string& name, Store store) {
  declare(name).store = std::move(store);
  return *this;
}

OptionParser& OptionParser::alias(const std::string& alias, const std::string& name) {
  Option* option = find(name);
  if (option == nullptr || alias.size() < 2 || alias[0] != '-' || find(alias) != nullptr) {
    throw std::logic_error("alias '" + alias + "' of '" + name + "' cannot be declared");
  }
  // An alias shares the Option and its given mark: "-h --help" counts as --help given twice.
  option->spellings.push_back(alias);
  return *this;
}

OptionParser& OptionParser::positional(Store store, std::string missing, std::string emptyMessage) {
  // An empty missing message marks an optional argument. Slots fill in order, so a required one
  // after it could not be given alone, and the final check in parse relies on this order.
  if (!missing.empty() && !positionals_.empty() && positionals_.back().missing.empty()) {
    throw std::logic_error("a required positional argument after an optional one");
  }
  positionals_.push_back({std::move(store), std::move(missing), std::move(emptyMessage)});
  return *this;
}

OptionParser& OptionParser::surplus(std::function<std::string(const std::string&)> message) {
  surplus_ = std::move(message);
  return *this;
}

UsageError OptionParser::refusedChoice(const std::string& name,
                                       const std::vector<std::string>& words,
                                       const std::string& text) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    // Joins the words as in "median, dark-animals or light-animals": " or " before the last, a
    // comma before the others in between.
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += words[i];
  }
  return UsageError(name + " takes " + list + ", not '" + text + "'");
}

OptionParser::Option* OptionParser::find(const std::string& spelling) {
  for (Option& option : options_) {
    if (std::find(option.spellings.begin(), option.spellings.end(), spelling) !=
        option.spellings.end()) {
      return &option;
    }
  }
  return nullptr;
}

bool OptionParser::given(const std::string& name) const {
  for (const Option& option : options_) {
    // Only the declared name is compared; asking by an alias ends in the logic_error below.
    if (option.name == name) return option.given;
  }
  throw std::logic_error("option '" + name + "' was never declared");
}

void OptionParser::parse(const std::vector<std::string>& args) {
  size_t positional = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" alone is a name (standard input, say), not an option.
    if (arg.size() < 2 || arg[0] != '-') {
      if (positional >= positionals_.size()) {
        throw UsageError(surplus_ ? surplus_(arg) : "unknown argument '" + arg + "'");
      }
      const Positional& slot = positionals_[positional++];
      if (arg.empty() && !slot.emptyMessage.empty()) throw UsageError(slot.emptyMessage);
      slot.store(arg);
      continue;
    }

    std::string name = arg;
    std::optional<std::string> attached;
    // Only names with two dashes are split, at the first '=': "--out=a=b" gives --out the value
    // "a=b", while "-o=x" is looked up whole.
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      attached = arg.substr(eq + 1);
    }
    Option* option = find(name);
    if (option == nullptr) throw UsageError("unknown argument '" + arg + "'");
    // A second value would silently replace the first: a typing slip in a long command line.
    if (option->given) throw UsageError(option->name + " is given twice");
    option->given = true;

    if (option->isFlag) {
      // Even "--force=" is refused, because attached is then set, though empty.
      if (attached) throw UsageError(option->name + " takes no value");
      *option->flagTarget = true;
      continue;
    }
    std::string value;
    if (attached) {
      value = *attached;
    } else if (i + 1 < args.size()) {
      // The next argument is the value even when it starts with '-'. Advancing i keeps it from
      // being parsed again as an argument of its own.
      value = args[++i];
    }
    // Catches an option at the end of the line with nothing after it as well as "--out=" and an
    // empty argument.
    if (value.empty()) throw UsageError(option->name + " needs a value");
    option->store(value);
  }

  // Asking for help or the version needs no positional arguments, but a mistake found in the loop
  // above has already thrown.
  if (help_ || version_) return;
  if (positional < positionals_.size() && !positionals_[positional].missing.empty()) {
    throw UsageError(positionals_[positional].missing);
  }
}

std::optional<int> OptionParser::run(int argc, const char* const argv[], std::FILE* out,
                                     std::FILE* errors) {
  try {
    // Skips the program's name; with an argc of 0 the minimum keeps the range empty instead of
    // starting past its end.
    parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const UsageError& e) {
    std::fprintf(errors, "%s: %s\n%s", program_.c_str(), e.what(), usage_.c_str());
    return 2;
  }
  if (help_) {
    std::fputs(usage_.c_str(), out);
    return 0;
  }
  if (version_) {
    std::fprintf(out, "%s %s\n", program_.c_str(), versionText_.c_str());
    return 0;
  }
  return std::nullopt;
}

}  // namespace trailscope
