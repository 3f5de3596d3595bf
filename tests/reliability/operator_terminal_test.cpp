// The converter in the terminals operators have: too small, without cursor addressing, in a
// locale that is not UTF-8, without colours, larger than the screen; with keys pasted in
// floods, terminal replies nobody asked for, limits on files, and signals from outside.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/pty_fixture.h"

namespace reliab {
namespace {

using Clock = std::chrono::steady_clock;
using OperatorTerminal = ConverterInPty;

const char* const OldField = "_____________________________________________________";

PtyOptions In(const std::string& dir, int cols = 80, int rows = 25,
              std::vector<std::string> env = {}) {
  PtyOptions o;
  o.cwd = dir;
  o.cols = cols;
  o.rows = rows;
  o.env = std::move(env);
  return o;
}

void ExpectModesAsBefore(const PtySession& s, const termios& fresh, const std::string& context) {
  termios after{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &after), 0) << context;
  ExpectSameModes(after, fresh, context);
}

// The dialogue waits in its first field, empty, with nothing done yet.
void ExpectAtTheFirstField(PtySession& s) {
  ASSERT_TRUE(s.WaitForTextAt(11, 13, OldField)) << s.Screen();
  s.Settle(300);
  EXPECT_TRUE(s.Row(13).find(OldField) == 10) << s.Screen();
  EXPECT_EQ(s.CursorCol(), 11);
  EXPECT_EQ(s.CursorRow(), 13);
  EXPECT_EQ(s.Screen().find(InsertDisks), std::string::npos) << s.Screen();
}

// --- Too small ---------------------------------------------------------------------------

TEST_F(OperatorTerminal, KeysTypedAtTheTooSmallMessageAreNeverReplayed) {
  FileSet old = Sample("", "--records 30 --seed 2");
  PtySession s;
  ASSERT_TRUE(s.Start(Converter, {}, In(root, 80, 24)));
  ASSERT_TRUE(s.WaitForText("Please make this terminal window")) << s.Screen();
  for (const char* key : {"Enter", "Enter", "Space", "Y", "Enter", "Space"}) s.SendKey(key);
  s.Send("\r\r ");
  s.Settle(300);
  EXPECT_FALSE(s.Exited());
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForTextAt(20, 1, Title)) << s.Screen();
  ExpectAtTheFirstField(s);
  EXPECT_EQ(FilesIn(""), old) << "no file created or changed";
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(5000));
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(FilesIn(""), old);
}

TEST_F(OperatorTerminal, EscAtTheTooSmallMessageEndsAtOnce) {
  FileSet old = Sample("", "--records 30 --seed 2");
  termios fresh = FreshModes();
  PtySession s;
  ASSERT_TRUE(s.Start(Converter, {}, In(root, 80, 24)));
  ASSERT_TRUE(s.WaitForText("leave it.")) << s.Screen();
  s.Settle(200);
  ASSERT_FALSE(s.Exited()) << "the message waits";
  size_t before = s.RawOutput().size();
  s.Send("\x1b");
  // The Esc alone ends it: no resize and no other key comes before the end, and nothing more
  // is drawn (the final screen is not written over the message).
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.RawOutput().find("Please make", before), std::string::npos);
  EXPECT_EQ(s.RawOutput().find(Title, before), std::string::npos);
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(FilesIn(""), old);
  ExpectModesAsBefore(s, fresh, "Esc at the message");
}

// A shrink while the stages work neither stops nor disturbs them; the screen comes back.
TEST_F(OperatorTerminal, ShrinkDuringTheConversionDoesNotStopIt) {
  Sample("", "--records 32767 --seed 3");
  PtySession s;
  ASSERT_TRUE(Start(s, Converter));
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForText("Converting data file", 20000)) << s.Screen();
  s.Resize(60, 20);
  s.Settle(400);
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForExit(60000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_NE(s.Screen().find("Use WALD.EXE, the version 2.20 program, instead."), std::string::npos)
      << s.Screen();
  for (const char* f : NewFileNames) EXPECT_TRUE(fs::exists(Dir(f))) << f;
  std::string report;
  EXPECT_EQ(Shell(Build + "/wdcheck " + root, &report), 0) << report;
}

// --- Terminal types and start-up messages -----------------------------------------------

struct StartCase {
  const char* name;
  std::vector<std::string> env;  // besides the harness's own TERM
  const char* term;
  const char* message;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class RefusedTerminal : public ConverterInPty, public ::testing::WithParamInterface<StartCase> {};

// One clear line, status 1, and nothing sent to the terminal or done to a file.
TEST_P(RefusedTerminal, OneLineStatusOneNothingTouched) {
  const StartCase& c = GetParam();
  FileSet old = Sample("", "--records 5");
  termios fresh = FreshModes();
  PtySession s;
  PtyOptions o = In(root, 80, 25, c.env);
  o.term = c.term;
  ASSERT_TRUE(s.Start(Converter, {}, o));
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 1);
  EXPECT_EQ(s.RawOutput(), std::string(c.message) + "\r\n");
  ExpectModesAsBefore(s, fresh, c.name);
  EXPECT_EQ(FilesIn(""), old);
}

INSTANTIATE_TEST_SUITE_P(
    Types, RefusedTerminal,
    ::testing::Values(
        StartCase{"Dumb",
                  {},
                  "dumb",
                  "The terminal type \"dumb\" cannot place the cursor, which this program needs."},
        StartCase{"Unset",
                  {"TERM"},
                  "xterm",
                  "The terminal type is not known: the variable TERM is not set."},
        StartCase{"Empty",
                  {"TERM="},
                  "xterm",
                  "The terminal type is not known: the variable TERM is not set."},
        StartCase{"Unknown",
                  {},
                  "no-such-terminal",
                  "The terminal type \"no-such-terminal\" is not known here."}),
    [](const auto& info) { return std::string(info.param.name); });

// With no file descriptor left for the terminal's description the message says so.
TEST_F(OperatorTerminal, TooManyOpenFilesAtTheStartIsSaidSo) {
  for (int limit : {4, 5}) {
    PtySession s;
    std::string script = "ulimit -n " + std::to_string(limit) + " && exec " + Converter;
    // The leak check at the end of a sanitizer build needs descriptors of its own.
    ASSERT_TRUE(s.Start("/bin/sh", {"-c", script},
                        In(root, 80, 25, {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"})));
    ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
    EXPECT_EQ(s.ExitStatus(), 1) << limit;
    EXPECT_EQ(s.RawOutput(), "The terminal could not be set up: too many files are open.\r\n")
        << limit;
  }
}

// --- Character sets, colours, sizes -------------------------------------------------------

size_t FirstNonAscii(const std::string& raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    if (static_cast<unsigned char>(raw[i]) >= 0x80) return i;
  }
  return std::string::npos;
}

// In the C locale (ASCII) no other byte is sent, and the critical-error box still has its
// frame, from the terminal's line-drawing set.
TEST_F(OperatorTerminal, AsciiLocaleShowsTheFrameWithoutAnyOtherByte) {
  Sample("", "--records 12 --seed 6");
  PtySession s;
  ASSERT_TRUE(Start(s, Converter, {"LC_ALL=C", "WDCONV_DRIVE_A=" + Dir("nothere")}));
  ASSERT_TRUE(ToThePause(s, "a:", "")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error")) << s.Screen();
  s.Settle();
  EXPECT_EQ(s.At(16, 8).ch, 0x250Cu) << s.Row(8);
  EXPECT_EQ(s.At(17, 8).ch, 0x2500u) << s.Row(8);
  EXPECT_EQ(s.At(65, 8).ch, 0x2510u) << s.Row(8);
  EXPECT_EQ(s.At(16, 11).ch, 0x2502u) << s.Row(11);
  EXPECT_EQ(s.At(65, 11).ch, 0x2502u) << s.Row(11);
  EXPECT_EQ(s.At(16, 14).ch, 0x2514u) << s.Row(14);
  EXPECT_EQ(s.At(65, 14).ch, 0x2518u) << s.Row(14);
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(5000));
  EXPECT_EQ(FirstNonAscii(s.RawOutput()), std::string::npos)
      << "at byte " << FirstNonAscii(s.RawOutput());
  EXPECT_EQ(s.At(16, 8).ch, 0x250Cu) << "the final screen, " << s.Row(8);
}

// The parameters of every SGR sequence (ESC [ ... m) in the output that sets a colour.
std::vector<std::string> ColourCodes(const std::string& raw) {
  std::vector<std::string> found;
  for (size_t at = raw.find("\x1b["); at != std::string::npos; at = raw.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    while (end < raw.size() &&
           (std::isdigit(static_cast<unsigned char>(raw[end])) || raw[end] == ';')) {
      ++end;
    }
    if (end >= raw.size() || raw[end] != 'm') continue;
    std::string params = raw.substr(at + 2, end - at - 2);
    size_t start = 0;
    while (start <= params.size()) {
      size_t semi = params.find(';', start);
      size_t len = semi == std::string::npos ? std::string::npos : semi - start;
      std::string p = params.substr(start, len);
      int n = p.empty() ? 0 : std::stoi(p);
      if ((n >= 30 && n <= 49) || (n >= 90 && n <= 107)) found.push_back(params);
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return found;
}

// NO_COLOR (even empty) makes the display monochrome: no colour code reaches the terminal,
// through a whole run and its final screen.
TEST_F(OperatorTerminal, NoColorGivesTheMonochromeDisplay) {
  for (const char* setting : {"NO_COLOR=1", "NO_COLOR="}) {
    Sample(setting[9] ? "one" : "empty", "--records 40 --seed 4");
    std::string dir = setting[9] ? "one" : "empty";
    PtySession s;
    ASSERT_TRUE(Start(s, Converter, {setting}, {}, Dir(dir))) << s.Screen();
    ASSERT_TRUE(ToThePause(s)) << s.Screen();
    s.SendKey("Space");
    ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
    EXPECT_EQ(s.ExitStatus(), 0);
    EXPECT_NE(s.Screen().find("Done!"), std::string::npos) << s.Screen();
    EXPECT_EQ(ColourCodes(s.RawOutput()), std::vector<std::string>()) << setting;
    EXPECT_EQ(s.At(1, 1).bg, 0) << "no blue border on a monochrome display";
  }
  PtySession colour;
  ASSERT_TRUE(Start(colour, Converter));
  EXPECT_NE(ColourCodes(colour.RawOutput()), std::vector<std::string>())
      << "the check sees colours";
}

TEST_F(OperatorTerminal, LargerTerminalShowsTheScreenCentredInTheBorder) {
  Sample("", "--records 5");
  PtySession s;
  ASSERT_TRUE(s.Start(Converter, {}, In(root, 100, 30)));
  ASSERT_TRUE(s.WaitForTextAt(30, 3, Title)) << s.Screen();
  s.Settle();
  EXPECT_EQ(s.CursorCol(), 21);
  EXPECT_EQ(s.CursorRow(), 15);
  EXPECT_EQ(s.At(30, 3).bg, 0);
  EXPECT_EQ(s.At(90, 27).bg, 0) << "the screen's last cell";
  for (auto cell : {std::make_pair(1, 1), {10, 3}, {91, 3}, {100, 30}, {50, 2}, {50, 28}}) {
    EXPECT_EQ(s.At(cell.first, cell.second).bg, 1) << cell.first << "," << cell.second;
  }
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(5000));
}

// After a whole run on a terminal of exactly 25 rows the final screen stands whole, title
// included, with the summary of the counts in the row below it and the prompt below that.
TEST_F(OperatorTerminal, FinalScreenOnTwentyFiveRowsKeepsTheTitle) {
  Sample("", "--records 40 --seed 4");
  PtySession s;
  ASSERT_TRUE(Start(s, Converter));
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(s.Row(1).find(Title), 19u) << s.Screen();
  EXPECT_TRUE(s.Scrollback().empty()) << s.Scrollback().front();
  EXPECT_EQ(s.Row(23).find("Use WALD.EXE, the version 2.20 program, instead."), 5u) << s.Screen();
  std::string summary = s.Row(24);
  EXPECT_EQ(summary.rfind("wdconv: ", 0), 0u) << s.Screen();
  EXPECT_NE(summary.find(" records converted, "), std::string::npos) << summary;
  EXPECT_NE(summary.find(" deleted records left out, checked"), std::string::npos) << summary;
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorCol(), 1);
}

// --- Limits and signals --------------------------------------------------------------------

// Past the file-size limit a write fails like one on a full disk: the store's report and box.
TEST_F(OperatorTerminal, FileSizeLimitGivesTheStoresReport) {
  FileSet old = Sample("", "--records 2000 --seed 7");
  termios fresh = FreshModes();
  PtySession s;
  ASSERT_TRUE(s.Start("/bin/sh", {"-c", "ulimit -f 100 && exec " + Converter}, In(root)));
  ASSERT_TRUE(s.WaitForTextAt(20, 1, Title)) << s.Screen();
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForText("See DBSTORE.ERR for more information", 30000)) << s.Screen();
  EXPECT_NE(s.Screen().find("101: Disk write error"), std::string::npos) << s.Screen();
  s.SendKey("x");
  ASSERT_TRUE(s.WaitForExit(10000));
  EXPECT_EQ(s.ExitStatus(), 0);
  Bytes report = ReadBytes(Dir("DBSTORE.ERR"));
  EXPECT_NE(std::string(report.begin(), report.end()).find("Error 101: Disk write error"),
            std::string::npos);
  ExpectModesAsBefore(s, fresh, "file-size limit");
  ExpectOldKept("", old, "file-size limit");
}

struct SignalCase {
  int sig;
  const char* name;
  int status;  // exit status: 0 for the give-back, 128 + the signal for a fault
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class FromOutside : public ConverterInPty, public ::testing::WithParamInterface<SignalCase> {};

// Every signal that would end the process gives the terminal back first.
TEST_P(FromOutside, TheTerminalIsGivenBack) {
  const SignalCase& c = GetParam();
  FileSet old = Sample("", "--records 20 --seed 5");
  termios fresh = FreshModes();
  PtySession s;
  ASSERT_TRUE(Start(s, Converter));
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForTextAt(11, 13, "C:\\ ")) << s.Screen();
  s.Signal(c.sig);
  ASSERT_TRUE(s.WaitForExit(10000)) << c.name;
  EXPECT_EQ(s.ExitStatus(), c.status);
  ExpectModesAsBefore(s, fresh, c.name);
  ExpectOldKept("", old, c.name);
  std::string raw = s.RawOutput();
  EXPECT_NE(raw.find("\x1b[?1049l"), std::string::npos) << "the terminal's own screen is back";
  bool finalScreen = c.status == 0;
  EXPECT_EQ(s.Row(1).find(Title) == 19u, finalScreen) << s.Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FromOutside,
    ::testing::Values(
        SignalCase{SIGUSR1, "SIGUSR1", 0}, SignalCase{SIGUSR2, "SIGUSR2", 0},
        SignalCase{SIGALRM, "SIGALRM", 0}, SignalCase{SIGPIPE, "SIGPIPE", 0},
        SignalCase{SIGVTALRM, "SIGVTALRM", 0}, SignalCase{SIGPROF, "SIGPROF", 0},
        SignalCase{SIGXCPU, "SIGXCPU", 0}, SignalCase{SIGSEGV, "SIGSEGV", 128 + SIGSEGV},
        SignalCase{SIGBUS, "SIGBUS", 128 + SIGBUS}, SignalCase{SIGFPE, "SIGFPE", 128 + SIGFPE},
        SignalCase{SIGILL, "SIGILL", 128 + SIGILL}, SignalCase{SIGABRT, "SIGABRT", 128 + SIGABRT}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Keys ------------------------------------------------------------------------------------

// The sanitizer build runs the program several times slower; a time the program promises is
// checked with room for that.
constexpr int SlowBuild = UnderAddressSanitizer ? 5 : 1;

// A paste of 10,000 characters into the path field, then Esc: the program ends within a
// second of the Esc (the time the program promises), with one tone for the whole flood, and
// nothing is touched. A paste that arrives while the program is stopped (3,000 characters fit
// in the terminal's input queue) with an Esc at its end is read whole, and the Esc still acts.
TEST_F(OperatorTerminal, EscAfterALongPasteActsWithinASecond) {
  FileSet old = Sample("", "--records 5");
  for (bool whileStopped : {false, true}) {
    PtySession s;
    ASSERT_TRUE(Start(s, Converter));
    if (whileStopped) s.Signal(SIGSTOP);
    s.Send(whileStopped ? std::string(3000, 'a') + "\x1b" : std::string(10000, 'a'));
    auto start = Clock::now();
    if (whileStopped)
      s.Signal(SIGCONT);
    else
      s.Send("\x1b");
    ASSERT_TRUE(s.WaitForExit(1000 * SlowBuild)) << whileStopped << "\n" << s.Screen();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(SlowBuild)) << whileStopped;
    EXPECT_EQ(s.ExitStatus(), 0);
    EXPECT_EQ(s.Bells(), 1) << "one tone for the flood, " << whileStopped;
    EXPECT_EQ(s.Row(13).substr(10, 53), std::string(53, 'a')) << "the field took what fits";
    EXPECT_EQ(FilesIn(""), old);
  }
}

// Folder names of 52 characters: typed as paths they fill the 53 columns of a field.
const std::string LongOld = "old_" + std::string(48, 'o');
const std::string LongNew = "new_" + std::string(48, 'n');

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Pieces of a paste with the pause after each, as ssh or tmux deliver one while the program
// draws in between.
struct PasteCase {
  const char* name;
  size_t piece;  // bytes per write; 0: the whole paste in one write
  int pauseMs;
};
void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

class PastedDialogue : public ConverterInPty, public ::testing::WithParamInterface<PasteCase> {
 protected:
  // An old set in <run>/<LongOld> and an empty <run>/<LongNew>; the run starts in <run>.
  void Prepare(const std::string& run) {
    fs::create_directories(Dir(run));
    Sample(run + "/" + LongOld, "--records 300 --seed 12 --deleted-percent 20");
    fs::create_directories(Dir(run + "/" + LongNew));
  }

  void Paste(PtySession& s, const std::string& keys, const PasteCase& c) {
    size_t piece = c.piece == 0 ? keys.size() : c.piece;
    for (size_t i = 0; i < keys.size(); i += piece) {
      s.Send(keys.substr(i, piece));
      if (c.pauseMs > 0) s.Settle(c.pauseMs, c.pauseMs + 500);
    }
  }
};

// Both paths, each a whole field with Enter, and Space pasted: the same conversion as the one
// typed key by key, the same files byte for byte and the same final screen; no key is lost and
// none refused, whatever pieces the paste comes in.
TEST_P(PastedDialogue, AWholeConversionEqualsATypedOne) {
  const PasteCase& c = GetParam();
  Prepare("typed");
  Prepare("pasted");
  PtySession typed;
  ASSERT_TRUE(Start(typed, Converter, {}, {}, Dir("typed")));
  ASSERT_TRUE(ToThePause(typed, LongOld + "\\", LongNew + "\\")) << typed.Screen();
  typed.SendKey("Space");
  ASSERT_TRUE(typed.WaitForExit(30000)) << typed.Screen();

  PtySession pasted;
  ASSERT_TRUE(Start(pasted, Converter, {}, {}, Dir("pasted")));
  Paste(pasted, LongOld + "\\\r" + LongNew + "\\\r ", c);
  ASSERT_TRUE(pasted.WaitForExit(30000)) << pasted.Screen();
  EXPECT_EQ(pasted.ExitStatus(), 0);
  EXPECT_EQ(pasted.Row(13).substr(10, 53), Upper(LongOld) + "\\");
  EXPECT_EQ(pasted.Row(17).substr(10, 53), Upper(LongNew) + "\\");
  EXPECT_EQ(pasted.Screen(), typed.Screen());
  EXPECT_EQ(pasted.Bells(), typed.Bells()) << "the chime, and no tone for a refused key";
  EXPECT_EQ(typed.Bells(), 8);
  FileSet made = FilesIn("pasted/" + LongNew);
  EXPECT_EQ(made.size(), 4u);
  EXPECT_TRUE(made == FilesIn("typed/" + LongNew)) << "the four new files, byte for byte";
  EXPECT_TRUE(FilesIn("pasted/" + LongOld) == FilesIn("typed/" + LongOld));
}

INSTANTIATE_TEST_SUITE_P(Pieces, PastedDialogue,
                         ::testing::Values(PasteCase{"OneWrite", 0, 0},
                                           PasteCase{"PiecesOf7", 7, 40},
                                           PasteCase{"PiecesOf40", 40, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a paste does at each place of the dialogue, as one write: the keys a full field or a
// prompt refuses sound one tone for the burst, and the keys after them still act. Each paste
// begins with the old path, 53 characters that fill its field.
struct DialoguePaste {
  const char* name;
  std::string keys;    // after the old path
  bool newFilesThere;  // all four new files exist: the overwrite question is asked
};
void PrintTo(const DialoguePaste& c, std::ostream* os) { *os << c.name; }

class DialoguePasted : public ConverterInPty,
                       public ::testing::WithParamInterface<DialoguePaste> {};

TEST_P(DialoguePasted, EveryKeyActsInOrder) {
  const DialoguePaste& c = GetParam();
  Sample(LongOld, "--records 40 --seed 4");
  fs::create_directories(Dir("new"));
  if (c.newFilesThere) {
    for (const char* f : NewFileNames) WriteBytes(Dir("new/") + f, Bytes(3, 'x'));
  }
  PtySession s;
  ASSERT_TRUE(Start(s, Converter));
  s.Send(LongOld + "\\" + c.keys);
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(s.Row(13).substr(10, 53), Upper(LongOld) + "\\") << s.Screen();
  EXPECT_EQ(s.Row(17).substr(10, 5), "NEW\\ ") << s.Screen();
  EXPECT_NE(s.Screen().find("Done!"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Bells(), 1 + 8) << "one tone (a refused burst or the question's), the chime";
  std::string report;
  EXPECT_EQ(Shell(Build + "/wdcheck " + Dir("new"), &report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Places, DialoguePasted,
    ::testing::Values(
        // The five behind the full field are refused; the Enter behind them leaves the field
        // and the second path lands in the next one.
        DialoguePaste{"FullOldField", "extra\rnew\r ", false},
        // 60 characters into the new field: 7 refused, then Ctrl-Y empties it.
        DialoguePaste{"FullNewField", "\r" + std::string(60, 'x') + "\x19new\r ", false},
        // Keys the insert-disks prompt refuses (Enter among them), then Space.
        DialoguePaste{"InsertDisksPrompt", "\rnew\rxyz\r ", false},
        // The overwrite question's tone, then its answer from the paste.
        DialoguePaste{"OverwriteQuestion", "\rnew\r y", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys typed while the conversion works (here during the chime after "Done!", the program
// stopped meanwhile so that they all come in that stretch): at most 15 wait, as in the PC's
// keyboard buffer, and the rest are dropped with one tone. The chime keeps its length with
// keys waiting: its eight tones of 50 ms each come in full before the program ends.
struct BusyKeys {
  const char* name;
  size_t keys;
  int bells;  // the chime's eight, and one for dropped keys
};
void PrintTo(const BusyKeys& c, std::ostream* os) { *os << c.name; }

class KeysWhileBusy : public ConverterInPty, public ::testing::WithParamInterface<BusyKeys> {};

TEST_P(KeysWhileBusy, AtMostFifteenWaitTheRestAreDroppedWithOneTone) {
  const BusyKeys& c = GetParam();
  Sample("", "--records 200 --seed 6");
  PtySession s;
  ASSERT_TRUE(Start(s, Converter));
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForText("Done!", 30000)) << s.Screen();
  auto done = Clock::now();
  s.Signal(SIGSTOP);
  s.Send(std::string(c.keys, 'x'));
  s.Signal(SIGCONT);
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_GE(Clock::now() - done, std::chrono::milliseconds(350)) << "the chime was not cut short";
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(s.Bells(), c.bells);
  EXPECT_NE(s.Screen().find("Use WALD.EXE, the version 2.20 program, instead."), std::string::npos)
      << s.Screen();
}

INSTANTIATE_TEST_SUITE_P(Counts, KeysWhileBusy,
                         ::testing::Values(BusyKeys{"Fifteen", 15, 8}, BusyKeys{"Sixteen", 16, 9},
                                           BusyKeys{"ThreeHundred", 300, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys typed while the store's report sounds its tone (200 ms, the program stopped meanwhile)
// wait for its box: the first of them answers it, and the program ends without another key.
// Beyond 15 they are dropped with one tone.
TEST_F(OperatorTerminal, KeysTypedBeforeTheStoresBoxAnswerIt) {
  for (size_t keys : {1, 15, 16, 300}) {
    TempFolder run("wdreliab-box");
    MakeSample(run.Path(), "--records 90 --seed 21");
    PtySession s;
    ASSERT_TRUE(Start(s, Faulty, {"WDCONV_FAULTS=write:INDEX2.WD2:2:errno=ENOSPC"}, {}, run.Path()));
    ASSERT_TRUE(ToThePause(s)) << s.Screen();
    s.SendKey("Space");
    for (int i = 0; i < 2000 && s.Bells() == 0 && !s.Exited(); ++i) s.Settle(2, 10);
    ASSERT_EQ(s.Bells(), 1) << "the store's tone";
    s.Signal(SIGSTOP);
    s.Send(std::string(keys, 'x'));
    s.Signal(SIGCONT);
    ASSERT_TRUE(s.WaitForExit(10000)) << keys << "\n" << s.Screen();
    EXPECT_EQ(s.ExitStatus(), 0);
    EXPECT_NE(s.Screen().find("101: Disk write error"), std::string::npos) << s.Screen();
    EXPECT_EQ(s.Bells(), keys > 15 ? 2 : 1) << keys;
  }
}

// Keys typed while the stages work wait for the critical-error box of stage 3: of 16 the last
// (an Enter) is dropped with a tone and the box waits for another; of 15 the kept Enter
// answers it. The program is stopped while the stages work, before the box is drawn; an
// attempt that comes too late (the box shown already) is made again on a fresh set.
TEST_F(OperatorTerminal, KeysTypedWhileTheStagesWorkReachTheCriticalBox) {
  for (bool enterKept : {true, false}) {
    std::string keys = std::string(enterKept ? 14 : 15, 'x') + "\r";
    bool landed = false;
    for (int attempt = 0; attempt < 8 && !landed; ++attempt) {
      TempFolder run("wdreliab-crit");
      MakeSample(run.Path(), "--records 32767 --seed 3");
      PtySession s;
      ASSERT_TRUE(Start(s, Faulty, {"WDCONV_FAULTS=create:SCR.WD2:1:crit=2"}, {}, run.Path()));
      ASSERT_TRUE(ToThePause(s)) << s.Screen();
      s.SendKey("Space");
      for (int i = 0; i < 20000 && s.Row(20).find("Building indexes") == std::string::npos; ++i)
        s.Settle(1, 2);
      s.Signal(SIGSTOP);
      s.Settle(50, 500);
      if (s.Screen().find("Critical Error") != std::string::npos) continue;
      landed = true;
      s.Send(keys);
      s.Signal(SIGCONT);
      ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error", 20000)) << s.Screen();
      if (!enterKept) {
        s.Settle(300);
        EXPECT_FALSE(s.Exited()) << "the box waits: the Enter was dropped";
        EXPECT_NE(s.Screen().find("Critical Error"), std::string::npos) << s.Screen();
        s.SendKey("Enter");
      }
      ASSERT_TRUE(s.WaitForExit(20000)) << s.Screen();
      EXPECT_EQ(s.ExitStatus(), 0);
      EXPECT_NE(s.Screen().find("Done!"), std::string::npos) << s.Screen();
      EXPECT_EQ(s.Bells(), (enterKept ? 0 : 1) + 1 + 8) << "a dropped key's, the box's, the chime";
    }
    EXPECT_TRUE(landed) << "no attempt stopped the program while the stages worked";
  }
}

// Replies of the terminal that the program never asked for (mouse events, operating-system
// commands, device control strings, application commands) are consumed whole: nothing of
// them reaches the field, and no tone sounds.
TEST_F(OperatorTerminal, TerminalRepliesNeverReachAField) {
  Sample("", "--records 5");
  PtySession s;
  ASSERT_TRUE(Start(s, Converter));
  s.SendText("c:");
  const char* replies[] = {
      "\x1b[M !!",  // a mouse click, oldest form
      "\x1b[<0;10;5M",
      "\x1b[<0;10;5m",                     // SGR mouse press and release
      "\x1b[32;10;5M",                     // urxvt mouse
      "\x1b]11;rgb:0000/0000/0000\x07",    // a colour reply ended by BEL
      "\x1b]10;rgb:ffff/ffff/ffff\x1b\\",  // ... ended by ST
      "\x1bP1$r0;1m\x1b\\",                // a setting reply
      "\x1bP>|xterm(380)\x1b\\",           // the terminal's version
      "\x1b_Gi=1;OK\x1b\\",                // a graphics reply
      "\x1b]52;c;"
      "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29y"
      "bGQgaGVsbG8gd29ybGQgaGVsbG8gd29ybGQ=\x07",  // a long clipboard reply
  };
  for (const char* r : replies) {
    s.Send(r);
    s.Settle(60);
  }
  s.SendText("\\old");
  ASSERT_TRUE(s.WaitForTextAt(11, 13, "c:\\old_")) << s.Screen();
  s.Settle(200);
  EXPECT_EQ(s.Row(13).substr(10, 7), "c:\\old_") << s.Row(13);
  EXPECT_EQ(s.Bells(), 0);
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(5000));
  EXPECT_EQ(s.ExitStatus(), 0);
}

}  // namespace
}  // namespace reliab
