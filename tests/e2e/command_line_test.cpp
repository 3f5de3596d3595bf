// The converter's command line without a terminal: --help and --version print and end, and
// every other argument is refused with one line and the hint, touching nothing.
#include "tests/e2e/checks.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {
namespace {

using CommandLine = ConverterTest;

// Ends with its own newline, so a refusal's whole standard error can be compared as first line,
// newline and this text.
constexpr const char* Hint = "Try 'wdconv --help' for more information.\n";

TEST_F(CommandLine, HelpGivesTheUsageOnStandardOutput) {
  Ran r = RunWithoutTerminal(Converter, {"--help"}, Dir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // and the rest of the text stays free.
  EXPECT_EQ(r.out.rfind("Usage: wdconv\n", 0), 0u) << r.out;
  for (const char* part :
       {"wdconv --batch OLDDIR NEWDIR [--overwrite] [--quiet] [--dos-paths]", "--version",
        "WDCONV_DRIVE_X", "Exit status", "--dos-paths", "3  all four new files"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  // Walks the text newline by newline. The length end - start leaves the newline out, so a line of
  // 79 characters passes and one of 80 fails.
  for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LT(end - start, 80u) << "wider than a terminal: " << r.out.substr(start, end - start);
  }
}

TEST_F(CommandLine, VersionIsOneLine) {
  Ran r = RunWithoutTerminal(Converter, {"--version"}, Dir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("wdconv ", 0), 0u) << r.out;
  // One newline in all, and that one at the very end, means exactly one complete line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
}

struct BadArguments {
  const char* name;
  std::vector<std::string> args;
  const char* firstLine;
};

// GoogleTest finds this by argument type and shows the case by its name instead of a dump of the
// struct.
void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

class RefusedArguments : public ConverterTest,
                         public ::testing::WithParamInterface<BadArguments> {};

TEST_P(RefusedArguments, OneLineAndTheHintOnStandardErrorAndNothingTouched) {
  // The old files lie in the start folder itself, so a run that went on despite its bad arguments
  // would have something to work on.
  Sample("", "--records 20 --seed 2");
  std::vector<std::string> before = Listing();
  Ran r = RunWithoutTerminal(Converter, GetParam().args, Dir());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Whole-text equality: a second message, or a missing hint, fails as well.
  EXPECT_EQ(r.err, std::string(GetParam().firstLine) + "\n" + Hint);
  EXPECT_EQ(Listing(), before);
}

// The first offending argument decides: with --x before --help, the refusal names --x and no usage
// is printed. With --batch the operands are counted: one is too few, and of three the third is the
// one named. Case names become part of the test names, so they must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedArguments,
    ::testing::Values(
        BadArguments{"UnknownOption", {"--bogus"}, "wdconv: unrecognized option '--bogus'"},
        BadArguments{"ShortOption", {"-h"}, "wdconv: unrecognized option '-h'"},
        BadArguments{"UnknownBeforeHelp", {"--x", "--help"}, "wdconv: unrecognized option '--x'"},
        BadArguments{"OperandWithoutBatch",
                     {"old"},
                     "wdconv: unexpected operand 'old' (the paths are asked for; --batch takes "
                     "them on the command line)"},
        BadArguments{
            "OverwriteWithoutBatch", {"--overwrite"}, "wdconv: --overwrite goes only with --batch"},
        BadArguments{"BatchWithoutPaths", {"--batch"}, "wdconv: --batch needs OLDDIR and NEWDIR"},
        BadArguments{
            "BatchWithOnePath", {"--batch", ""}, "wdconv: --batch needs OLDDIR and NEWDIR"},
        BadArguments{
            "BatchWithThreePaths", {"--batch", "", "", "c:"}, "wdconv: extra operand 'c:'"}),
    [](const ::testing::TestParamInfo<BadArguments>& i) { return std::string(i.param.name); });

TEST_F(CommandLine, ADoubleDashLetsAPathBeginWithADash) {
  OldSet old = Sample("-old", "--records 30 --seed 4");
  fs::create_directory(Dir("new"));
  // Without the "--", an argument that begins with a dash is taken for an option and refused, as
  // -h is in the cases above.
  Ran r = RunWithoutTerminal(Converter, {"--batch", "--", "-old", "new"}, Dir());
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectConverted(Dir("-old"), Dir("new"), old);
}

}  // namespace
}  // namespace e2e
