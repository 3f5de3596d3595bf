// The programs as a user installs them: the manual pages format without a warning, they and the
// bash completions name every option --help gives, `cmake --install` puts exactly the programs,
// pages and completions under a prefix, and --version shows the source revision the programs
// were built from, taken by the build's revision script (tested on its own on scratch trees).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/common.h"

namespace {

namespace fs = std::filesystem;

const std::string BuildDir = WD_BUILD_DIR;
const std::string SourceDir = WD_SOURCE_DIR;
const std::string CMake = WD_CMAKE_COMMAND;
const char* const Programs[] = {"wdconv", "wdcheck", "wdsample"};

// A shell command's exit status and its two output streams.
struct Shell {
  int status = -1;
  std::string out, err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string FileText(const fs::path& p) {
  Bytes b = ReadBytes(p);
  return std::string(b.begin(), b.end());
}

// Runs the command with sh, its output streams caught in files of a scratch folder.
Shell RunShell(const std::string& command) {
  TempFolder scratch("wdshell");
  std::string out = scratch.Below("out"), err = scratch.Below("err");
  int raw = std::system(("(" + command + ") >" + Quoted(out) + " 2>" + Quoted(err)).c_str());
  Shell r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = FileText(out);
  r.err = FileText(err);
  return r;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Every long option ("--name") a text names.
std::set<std::string> LongOptions(const std::string& text) {
  std::set<std::string> options;
  static const std::regex option("--[a-z][a-z-]*[a-z]");
  for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
    options.insert(i->str());
  return options;
}

// --- Manual pages ---------------------------------------------------------------------------

class ManualPage : public ::testing::TestWithParam<const char*> {};

TEST_P(ManualPage, FormatsWithoutAWarning) {
  ASSERT_EQ(RunShell("command -v groff").status, 0) << "groff is missing: scripts/install-deps";
  std::string page = SourceDir + "/man/" + GetParam() + ".1";
  ASSERT_TRUE(fs::exists(page)) << page;
  Shell r = RunShell("groff -man -ww -z " + Quoted(page));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// The page names every option the program's --help gives (as the page writes a dash, \-).
TEST_P(ManualPage, NamesEveryOptionOfTheHelp) {
  Shell help = RunShell(Quoted(BuildDir + "/" + GetParam()) + " --help");
  ASSERT_EQ(help.status, 0);
  std::string page = FileText(SourceDir + "/man/" + GetParam() + ".1");
  std::set<std::string> options = LongOptions(help.out);
  ASSERT_FALSE(options.empty()) << help.out;
  for (const std::string& o : options) {
    std::string written = std::regex_replace(o, std::regex("-"), "\\-");
    EXPECT_NE(page.find(written), std::string::npos) << o << " is not in the manual page";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param);
                         });

// --- Bash completion ------------------------------------------------------------------------

// What the program's completion offers for the words typed so far (the last one being
// completed), run by bash on its own without the bash-completion package.
std::set<std::string> Completions(const std::string& program, const std::string& words) {
  std::string script = "source " + Quoted(SourceDir + "/completions/" + program) +
                       "; COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _" +
                       program + "; printf '%s\\n' \"${COMPREPLY[@]}\"";
  Shell r = RunShell("bash -c " + Quoted(script));
  EXPECT_EQ(r.err, "") << words;
  std::set<std::string> offered;
  size_t start = 0;
  for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    if (end > start) offered.insert(r.out.substr(start, end - start));
  return offered;
}

struct CompletionCase {
  const char* program;
  std::vector<std::string> contexts;  // the words typed, the last one "--" being completed
};

void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.program; }

class Completion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, OffersEveryOptionOfTheHelp) {
  const CompletionCase& c = GetParam();
  Shell help = RunShell(Quoted(BuildDir + "/" + c.program) + " --help");
  ASSERT_EQ(help.status, 0);
  std::set<std::string> offered;
  for (const std::string& words : c.contexts) {
    std::set<std::string> here = Completions(c.program, words);
    offered.insert(here.begin(), here.end());
  }
  for (const std::string& o : LongOptions(help.out))
    EXPECT_EQ(offered.count(o), 1u) << o << " is not completed";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Completion,
    ::testing::Values(CompletionCase{"wdconv", {"wdconv --", "wdconv --batch old new --"}},
                      CompletionCase{"wdcheck", {"wdcheck --"}},
                      CompletionCase{"wdsample", {"wdsample --"}}),
    [](const ::testing::TestParamInfo<CompletionCase>& i) { return std::string(i.param.program); });

// Operands: the batch run's two folders (a space in a name kept whole), wdcheck's file to
// dump, and nothing after an option that takes a number.
TEST(CompletionOperands, FoldersAndFilesWhereTheyAreTaken) {
  TempFolder dir("wdcomplete");
  fs::create_directory(dir.Below("old lists"));
  WriteBytes(dir.Below("old file"), Bytes{1});
  std::string at = Quoted(dir.Path() + "/old");
  EXPECT_EQ(Completions("wdconv", "wdconv --batch " + at),
            std::set<std::string>{dir.Path() + "/old lists"});
  EXPECT_EQ(Completions("wdconv", "wdconv " + at), std::set<std::string>{})
      << "without --batch the program takes no operands";
  EXPECT_EQ(Completions("wdcheck", "wdcheck --old " + at),
            std::set<std::string>{dir.Path() + "/old lists"});
  EXPECT_EQ(Completions("wdcheck", "wdcheck --dump " + at),
            (std::set<std::string>{dir.Path() + "/old lists", dir.Path() + "/old file"}));
  EXPECT_EQ(Completions("wdsample", "wdsample --records ''"), std::set<std::string>{});
}

// --- Installing -----------------------------------------------------------------------------

// Every regular file below a folder, by its path relative to the folder.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
  return files;
}

TEST(Install, PutsTheProgramsPagesAndCompletionsUnderThePrefix) {
  TempFolder prefix("wdinstall");
  Shell r = RunShell(Quoted(CMake) + " --install " + Quoted(BuildDir) + " --prefix " +
                     Quoted(prefix.Path()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::set<std::string> expected;
  for (std::string p : Programs) {
    expected.insert("bin/" + p);
    expected.insert("share/man/man1/" + p + ".1");
    expected.insert("share/bash-completion/completions/" + p);
  }
  EXPECT_EQ(FilesBelow(prefix.Path()), expected);
  for (std::string p : Programs) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ReadBytes(prefix.Below("share/man/man1/" + p + ".1")),
              ReadBytes(SourceDir + "/man/" + p + ".1"));
    EXPECT_EQ(ReadBytes(prefix.Below("share/bash-completion/completions/" + p)),
              ReadBytes(SourceDir + "/completions/" + p));
    Shell installed = RunShell(Quoted(prefix.Below("bin/" + p)) + " --version");
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(installed.out, RunShell(Quoted(BuildDir + "/" + p) + " --version").out);
  }
}

// --- The version and the source revision ----------------------------------------------------

std::string Git(const std::string& tree, const std::string& args) {
  return Trimmed(RunShell("git -C " + Quoted(tree) + " " + args).out);
}

class Version : public ::testing::TestWithParam<const char*> {};

// One line: the name, the version and the revision; the revision names the commit the sources
// are at (with "-dirty" when tracked files differ from it).
TEST_P(Version, ShowsTheRevisionOfTheSources) {
  Shell r = RunShell(Quoted(BuildDir + "/" + GetParam()) + " --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.out, m,
      std::regex(std::string("^") + GetParam() + " [0-9]+\\.[0-9]+ \\(revision ([^ ()]+)\\)")))
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  std::string revision = m[1];
  std::string head = Git(SourceDir, "rev-parse HEAD");
  ASSERT_FALSE(head.empty()) << "the sources are not a git work tree";
  ASSERT_NE(revision, "unknown");
  std::string commit = std::regex_replace(revision, std::regex("-dirty$"), "");
  EXPECT_EQ(Git(SourceDir, "rev-parse --verify -q " + Quoted(commit + "^{commit}")), head)
      << revision << " is not the commit the sources are at: rebuild";
}

INSTANTIATE_TEST_SUITE_P(Programs, Version, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param);
                         });

// The build's revision script on scratch trees: a folder outside git and a run without git give
// "unknown"; in a work tree the revision follows commits and changes, and the header is written
// only when its text changes (an unchanged revision leaves it, and its time, alone).
class RevisionScript : public ::testing::Test {
 protected:
  std::string Header() const { return header_.Below("wd_version.h"); }
  Shell Run(const std::string& tree, const std::string& env = "") {
    return RunShell(env + Quoted(CMake) + " -DSOURCE_DIR=" + Quoted(tree) +
                    " -DOUTPUT=" + Quoted(Header()) + " -DVERSION=7.3 -P " +
                    Quoted(SourceDir + "/cmake/source_revision.cmake"));
  }
  std::string Revision() {
    std::smatch m;
    std::string text = FileText(Header());
    EXPECT_NE(text.find("ProgramVersion = \"7.3\";"), std::string::npos) << text;
    if (!std::regex_search(text, m, std::regex("SourceRevision = \"([^\"]*)\";"))) return "";
    return m[1];
  }
  // Sets the header's modification time far back, so that a rewrite would show.
  void AgeHeader() {
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Header().c_str(), times, 0), 0);
  }
  bool HeaderAged() {
    struct stat st;
    return stat(Header().c_str(), &st) == 0 && st.st_mtim.tv_sec == 1000000000;
  }

  TempFolder header_{"wdrevision"};
  TempFolder tree_{"wdtree"};
};

TEST_F(RevisionScript, UnknownOutsideGitAndWithoutGit) {
  ASSERT_EQ(Run(tree_.Path()).status, 0);
  EXPECT_EQ(Revision(), "unknown") << "a folder that is no work tree";
  ASSERT_EQ(Run(SourceDir, "env PATH=/nonexistent ").status, 0);
  EXPECT_EQ(Revision(), "unknown") << "no git to ask";
  fs::create_directory(tree_.Below("inner"));
  ASSERT_EQ(RunShell("git init -q " + Quoted(tree_.Path())).status, 0);
  ASSERT_EQ(Run(tree_.Below("inner")).status, 0);
  EXPECT_EQ(Revision(), "unknown") << "a folder inside someone else's work tree";
}

TEST_F(RevisionScript, FollowsCommitsAndChangesAndRewritesOnlyWhenChanged) {
  const std::string git =
      "git -C " + Quoted(tree_.Path()) + " -c user.name=test -c user.email=test@example.com ";
  WriteBytes(tree_.Below("a.txt"), Bytes{'1'});
  ASSERT_EQ(RunShell(git + "init -q && " + git + "add a.txt && " + git + "commit -qm one").status,
            0);
  std::string first = Git(tree_.Path(), "rev-parse --short HEAD");
  ASSERT_EQ(Run(tree_.Path()).status, 0);
  EXPECT_EQ(Revision(), first);

  AgeHeader();
  ASSERT_EQ(Run(tree_.Path()).status, 0);
  EXPECT_TRUE(HeaderAged()) << "the same revision rewrote the header";

  WriteBytes(tree_.Below("a.txt"), Bytes{'2'});
  ASSERT_EQ(Run(tree_.Path()).status, 0);
  EXPECT_EQ(Revision(), first + "-dirty");
  EXPECT_FALSE(HeaderAged()) << "a changed revision must rewrite the header";

  ASSERT_EQ(RunShell(git + "commit -qam two").status, 0);
  std::string second = Git(tree_.Path(), "rev-parse --short HEAD");
  ASSERT_NE(second, first);
  ASSERT_EQ(Run(tree_.Path()).status, 0);
  EXPECT_EQ(Revision(), second);
}

}  // namespace
