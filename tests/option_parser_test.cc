// The command-line parser every program shares, in-process: the forms of an option, repeats,
// unknown options, missing values, ranges, flags, choices and positional arguments.
#include "common/option_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace trailscope {
namespace {

// Feeds argument lists to a sample program's parser and compares the outcome with tables of
// expected text. Declaring an option ties it to a field of Probe, parse() writes the fields, and
// state() flattens them into one line, so a stray change to any listed field shows up as well as a
// missing one. Refusals are compared by their whole message. The later tests build bare parsers to
// probe declarations, then send Probe through run() with temporary files in place of the output
// streams.
const char kUsage[] = "usage: probe VIDEO [EXTRA] [--count N] ...\n";

// A program with one option of every kind and two positional arguments, one of them optional.
struct Probe {
  bool quiet = false;
  std::optional<std::filesystem::path> out;
  // The default lies inside the declared range of 1 to 10 and must agree with kDefaults, which
  // expects count=5 when the option is absent.
  int count = 5;
  std::optional<double> rate;
  // The enumerators' order matters: state() uses their values as indexes into its array of names.
  enum class Mode { kClassic, kRobust, kBoth } mode = Mode::kClassic;
  std::string video;
  std::optional<std::string> extra;
  OptionParser parser{"probe", "9.8.7", kUsage};

  // The parser keeps hold of the fields named here and writes them later, during parse(). A copied
  // Probe would therefore have a parser that still fills the original's fields; each test builds
  // its own in place. The order of the chain counts too: an alias must follow the option it names,
  // and a required positional must precede an optional one.
  Probe() {
    parser.flag("--quiet", quiet)
        .alias("-q", "--quiet")
        .value("--out", out)
        .number("--count", count, 1, 10)
        .number("--rate", rate, 0.5, 2.0)
        .choice<Mode>(
            "--mode", mode,
            {{"classic", Mode::kClassic}, {"robust", Mode::kRobust}, {"both", Mode::kBoth}})
        .positional(video, "no video given", "the video name is empty")
        .positional(extra)
        .surplus([](const std::string& arg) { return "one video only, not also '" + arg + "'"; });
  }

  // Everything the parse stored, as one line to compare.
  std::string state() const {
    // Must list the names in the order of Mode's enumerators, so that kBoth, value 2, reads
    // "both".
    const char* modes[] = {"classic", "robust", "both"};
    std::string text = "video=" + video;
    // An absent name shows as "-", while one given as an empty string shows as nothing, which
    // keeps the two apart.
    text += " extra=" + extra.value_or("-");
    text += " quiet=" + std::to_string(quiet);
    text += " out=" + (out ? out->string() : "-");
    text += " count=" + std::to_string(count);
    // std::to_string writes a double with six decimals, so a rate of 0.5 has to be expected as
    // "0.500000".
    text += " rate=" + (rate ? std::to_string(*rate) : "-");
    text += std::string(" mode=") + modes[static_cast<int>(mode)];
    text += " help=" + std::to_string(parser.helpAsked());
    text += " version=" + std::to_string(parser.versionAsked());
    return text;
  }
};

// Begins with a space because it is appended directly after the value of extra: "video=v extra=-"
// + kDefaults. It has to follow the defaults in Probe and the field order in state().
const std::string kDefaults = " quiet=0 out=- count=5 rate=- mode=classic help=0 version=0";

// One row of the tables below. An empty refusal means that the parse must succeed and stored is
// compared; otherwise stored is left empty and the message decides.
struct ParseCase {
  std::vector<std::string> args;
  // What the parse stored (Probe::state), or the UsageError's message.
  std::string stored;
  std::string refusal;
};

// The brackets keep empty arguments visible in a failure report: {"v", ""} prints as [v][].
void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << "[" << arg << "]";
}

class OptionParserCase : public ::testing::TestWithParam<ParseCase> {};

TEST_P(OptionParserCase, StoresOrRefusesNamingTheArgument) {
  const ParseCase& c = GetParam();
  Probe probe;
  try {
    // Nothing after this call runs when it throws, so a row is judged either by its state or by
    // its message, not by both.
    probe.parser.parse(c.args);
    EXPECT_TRUE(c.refusal.empty()) << "taken, but should be refused: " << c.refusal;
    EXPECT_EQ(probe.state(), c.stored);
  } catch (const UsageError& e) {
    // One side is a std::string, so this compares text, not pointers. A row that should have been
    // accepted has an empty refusal, so an unexpected UsageError fails here and shows its message.
    EXPECT_EQ(e.what(), c.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OptionParserCase,
    ::testing::Values(
        ParseCase{{"v"}, "video=v extra=-" + kDefaults, ""},
        ParseCase{{"v", "--count", "3", "--out", "o"},
                  "video=v extra=- quiet=0 out=o count=3 rate=- mode=classic help=0 version=0",
                  ""},
        // Options and positionals in any order; only the first '=' separates the value.
        ParseCase{{"--count=3", "v", "--out=a=b", "e"},
                  "video=v extra=e quiet=0 out=a=b count=3 rate=- mode=classic help=0 version=0",
                  ""},
        ParseCase{{"-q", "v", "--rate=0.5", "--mode", "both"},
                  "video=v extra=- quiet=1 out=- count=5 rate=0.500000 mode=both help=0 version=0",
                  ""},
        // "-" alone is a name, and a value may start with '-'.
        ParseCase{{"-", "--out", "-o"},
                  "video=- extra=- quiet=0 out=-o count=5 rate=- mode=classic help=0 version=0",
                  ""}));

// A repeat is refused even with the same value, and whichever form each occurrence takes. An alias
// counts as its option and is reported under the long name: "--quiet" followed by "-q" gives
// "--quiet is given twice".
INSTANTIATE_TEST_SUITE_P(
    Repeats, OptionParserCase,
    ::testing::Values(
        ParseCase{{"v", "--count", "3", "--count", "3"}, "", "--count is given twice"},
        ParseCase{{"v", "--out=a", "--out", "b"}, "", "--out is given twice"},
        ParseCase{{"v", "--quiet", "-q"}, "", "--quiet is given twice"},
        ParseCase{{"--help", "-h"}, "", "--help is given twice"},
        ParseCase{{"--version", "--version"}, "", "--version is given twice"}));

// The message quotes the argument whole, with any "=1" attached. Short names are not split at '=',
// so "-q=1" is unknown, whereas "--quiet=1" is recognised and refused as a flag with a value. "--"
// does not end the options here.
INSTANTIATE_TEST_SUITE_P(
    Unknown, OptionParserCase,
    ::testing::Values(ParseCase{{"v", "--bogus"}, "", "unknown argument '--bogus'"},
                      ParseCase{{"v", "--bogus=1"}, "", "unknown argument '--bogus=1'"},
                      // No abbreviations: a prefix is not the option.
                      ParseCase{{"v", "--coun", "3"}, "", "unknown argument '--coun'"},
                      ParseCase{{"v", "-x"}, "", "unknown argument '-x'"},
                      ParseCase{{"v", "-q=1"}, "", "unknown argument '-q=1'"},
                      ParseCase{{"--", "v"}, "", "unknown argument '--'"}));

// The value can be missing in three ways: the arguments end, nothing follows the '=', or the next
// argument is empty. An empty value is thus not stored as an empty path.
INSTANTIATE_TEST_SUITE_P(MissingValues, OptionParserCase,
                         ::testing::Values(ParseCase{{"v", "--count"}, "", "--count needs a value"},
                                           ParseCase{{"v", "--out="}, "", "--out needs a value"},
                                           ParseCase{
                                               {"v", "--out", ""}, "", "--out needs a value"}));

// The limits themselves are allowed, as 10 shows. "-1" is read as the value of --count and fails
// on its range, not as an unknown option. The whole text must be a number, so "3x" is refused
// rather than cut to 3. NaN needs its own row because it compares false with both limits, so a
// test for "below or above" would let it through.
INSTANTIATE_TEST_SUITE_P(
    Ranges, OptionParserCase,
    ::testing::Values(
        ParseCase{{"v", "--count", "10"},
                  "video=v extra=- quiet=0 out=- count=10 rate=- mode=classic help=0 version=0",
                  ""},
        ParseCase{
            {"v", "--count", "11"}, "", "--count takes a whole number from 1 to 10, not '11'"},
        ParseCase{
            {"v", "--count", "-1"}, "", "--count takes a whole number from 1 to 10, not '-1'"},
        ParseCase{{"v", "--count=3x"}, "", "--count takes a whole number from 1 to 10, not '3x'"},
        ParseCase{
            {"v", "--count", "2.0"}, "", "--count takes a whole number from 1 to 10, not '2.0'"},
        ParseCase{{"v", "--rate", "2.5"}, "", "--rate takes a number from 0.5 to 2, not '2.5'"},
        ParseCase{{"v", "--rate", "nan"}, "", "--rate takes a number from 0.5 to 2, not 'nan'"},
        ParseCase{
            {"v", "--mode", "fast"}, "", "--mode takes classic, robust or both, not 'fast'"}));

// The '=' alone makes it a value: "--quiet=" is refused like "--quiet=1", not taken as a bare
// flag.
INSTANTIATE_TEST_SUITE_P(
    Flags, OptionParserCase,
    ::testing::Values(ParseCase{{"v", "--quiet=1"}, "", "--quiet takes no value"},
                      ParseCase{{"v", "--quiet="}, "", "--quiet takes no value"},
                      ParseCase{{"--help=yes"}, "", "--help takes no value"},
                      ParseCase{{"--version=1"}, "", "--version takes no value"}));

// In {"--count", "3"} the 3 is used up as the option's value, so no name is left for the video.
// With three names, the first two fill video and extra, and "f" goes to the surplus handler, which
// words the refusal.
INSTANTIATE_TEST_SUITE_P(
    Positionals, OptionParserCase,
    ::testing::Values(
        ParseCase{{}, "", "no video given"}, ParseCase{{"--count", "3"}, "", "no video given"},
        ParseCase{{""}, "", "the video name is empty"},
        ParseCase{
            {"v", ""}, "video=v extra=" + kDefaults, ""},  // the optional one takes an empty name
        ParseCase{{"v", "e", "f"}, "", "one video only, not also 'f'"},
        // A required positional is not asked for with --help or --version ...
        ParseCase{{"--help"},
                  "video= extra=- quiet=0 out=- count=5 rate=- mode=classic help=1 version=0",
                  ""},
        ParseCase{{"--version"},
                  "video= extra=- quiet=0 out=- count=5 rate=- mode=classic help=0 version=1",
                  ""},
        // ... but every other argument is still checked.
        ParseCase{
            {"--help", "--count", "0"}, "", "--count takes a whole number from 1 to 10, not '0'"}));

// Without positionals declared, any name is an unknown argument.
TEST(OptionParser, ANameWithoutPositionalsIsUnknown) {
  bool flag = false;
  OptionParser parser("probe", "1", kUsage);
  parser.flag("--flag", flag);
  try {
    parser.parse({"--flag", "scene"});
    FAIL() << "a name taken without positionals";
  } catch (const UsageError& e) {
    // Both sides are C strings, so EXPECT_STREQ is needed; EXPECT_EQ would compare their
    // addresses.
    EXPECT_STREQ(e.what(), "unknown argument 'scene'");
  }
  // Values are stored as the arguments are read: "--flag" came before the refused name and its
  // effect stays after the throw. A caller that catches UsageError cannot assume untouched fields.
  EXPECT_TRUE(flag);
  EXPECT_TRUE(parser.given("--flag"));
  // --version can be asked about although this program never declared it, since the parser brings
  // it along.
  EXPECT_FALSE(parser.given("--version"));
}

// A program's own mistake in declaring its options is found when it declares them.
TEST(OptionParser, RefusesDeclarationsThatCannotWork) {
  bool flag = false;
  std::string text;
  std::optional<std::string> optional;
  // Each entry pairs a label for the failure report with a declaration that must throw. The
  // lambdas refer to the locals above, which is sound because they run within this test. "-h"
  // counts as taken from the start, being the parser's own alias of --help.
  const std::vector<std::pair<std::string, std::function<void(OptionParser&)>>> mistakes = {
      {"a name twice", [&](OptionParser& p) { p.flag("--flag", flag).value("--flag", text); }},
      {"--help again", [&](OptionParser& p) { p.flag("--help", flag); }},
      {"no dash", [&](OptionParser& p) { p.flag("flag", flag); }},
      {"an alias taken", [&](OptionParser& p) { p.flag("--flag", flag).alias("-h", "--flag"); }},
      {"an alias of nothing", [&](OptionParser& p) { p.alias("-f", "--flag"); }},
      {"required after optional",
       [&](OptionParser& p) { p.positional(optional).positional(text, "no text given"); }},
  };
  for (const auto& [what, declare] : mistakes) {
    // A fresh parser for each mistake, so that names declared by one entry cannot cause the throw
    // expected of the next.
    OptionParser parser("probe", "1", kUsage);
    EXPECT_THROW(declare(parser), std::logic_error) << what;
  }
}

// What run() prints where, and the exit status it answers.
struct RunCase {
  // Starts with the program's name, as main's argv does; the arguments proper begin at index 1.
  std::vector<const char*> argv;
  // No value means that the program should carry on, 0 that the requested text was printed, and 2
  // that the command line was refused.
  std::optional<int> status;
  std::string out, errors;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  for (const char* arg : c.argv) *os << "[" << arg << "]";
}

class OptionParserRun : public ::testing::TestWithParam<RunCase> {};

std::string contents(std::FILE* file) {
  // The stream has just been written to; C requires a repositioning before reading from it, and
  // the text is wanted from its start.
  std::rewind(file);
  std::string text;
  // The character is held as an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST_P(OptionParserRun, PrintsAndAnswersTheExitStatus) {
  const RunCase& c = GetParam();
  Probe probe;
  std::FILE* out = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  // Stops here if either file could not be created, since run() and contents() would otherwise be
  // handed a null stream.
  ASSERT_TRUE(out && errors);
  // Unlike main's argv, this array has no null pointer at its end, so the count passed is its only
  // bound.
  const std::optional<int> status =
      probe.parser.run(static_cast<int>(c.argv.size()), c.argv.data(), out, errors);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(contents(out), c.out);
  EXPECT_EQ(contents(errors), c.errors);
  std::fclose(out);
  std::fclose(errors);
}

// Requested text goes to the first stream and leaves the second empty; a refusal does the reverse,
// printing the program's name, the message and then the usage. An accepted command line prints
// nothing on either.
INSTANTIATE_TEST_SUITE_P(
    Answers, OptionParserRun,
    ::testing::Values(RunCase{{"probe", "v"}, std::nullopt, "", ""},
                      RunCase{{"probe", "--help"}, 0, kUsage, ""},
                      RunCase{{"probe", "-h", "v"}, 0, kUsage, ""},
                      RunCase{{"probe", "--version"}, 0, "probe 9.8.7\n", ""},
                      // --help wins over --version, as the usage names --version too.
                      RunCase{{"probe", "--version", "--help"}, 0, kUsage, ""},
                      RunCase{{"probe", "v", "--bogus"},
                              2,
                              "",
                              std::string("probe: unknown argument '--bogus'\n") + kUsage},
                      RunCase{{"probe"}, 2, "", std::string("probe: no video given\n") + kUsage},
                      // A refusal wins over --help: the command line is wrong either way.
                      RunCase{{"probe", "--help", "--count", "0"},
                              2,
                              "",
                              std::string("probe: --count takes a whole number from 1 to 10, "
                                          "not '0'\n") +
                                  kUsage}));

}  // namespace
}  // namespace trailscope
