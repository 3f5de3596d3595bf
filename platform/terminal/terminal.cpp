// The real terminal back end: the virtual screen drawn through ncursesw in the middle of the
// terminal, keys read raw and decoded into PC key bytes kept in a keyboard buffer of the PC's
// size (in the dialogue it takes keys in order, leaving what it cannot hold to the kernel; in
// the conversion it drops the keys typed beyond it while the program works), the speaker as
// the terminal bell, and the terminal given back with the final screen left readable. Its
// signal handling is in term_signals.cpp, its state (shared with that) in term_state.h.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/files/dosfile.h"
#include "platform/terminal/term_glyphs.h"
#include "platform/terminal/term_keys.h"
#include "platform/terminal/term_render.h"
#include "platform/terminal/term_signals.h"
#include "platform/terminal/term_state.h"

// Last: it defines a macro for every capability name.
#include <term.h>

TerminalState tty;
volatile sig_atomic_t resizePending = 0;

namespace {

constexpr int EscWaitMs = 40;           // a lone Esc is the Esc key after this long without more
constexpr int ReplyWaitMs = 100;        // a reply that pauses this long is taken as over
constexpr size_t DrainCap = 64 * 1024;  // bytes dropped from the terminal in one go at most
constexpr uint8_t EscKey = 27;

// The give-back that the signal path writes (tty.leaveSeq), made up front.
void AppendLeave(const char* s) {
  AppendCapability(tty.leaveSeq, sizeof tty.leaveSeq, tty.leaveLen, s);
}

// --- Drawing --------------------------------------------------------------------------------

short AnsiColour(int pc) {
  short base = AnsiOfPc[pc & 7];
  return (tty.sixteen && (pc & 8)) ? static_cast<short>(base + 8) : base;
}

// Colour pairs are made when first needed, so a terminal with few pairs still gets the few
// combinations the program uses.
short PairFor(int fg, int bg) {
  if (!tty.sixteen) fg &= 7;
  short& pair = tty.pairs[fg][bg & 7];
  if (pair == 0 && tty.nextPair < COLOR_PAIRS && tty.nextPair < 32767) {
    init_pair(tty.nextPair, AnsiColour(fg), AnsiColour(bg & 7));
    pair = tty.nextPair++;
  }
  return pair;
}

void CellLook(uint8_t attr, attr_t& attrs, short& pair) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  if (tty.colour) {
    pair = PairFor(fg, bg);
    if ((fg & 8) && !tty.sixteen) attrs |= A_BOLD;
  } else {
    if (fg & 8) attrs |= A_BOLD;
    if (bg != 0) attrs |= A_REVERSE;
  }
}

void DrawCell(int col, int row, uint8_t ch, uint8_t attr) {
  attr_t attrs;
  short pair;
  CellLook(attr, attrs, pair);
  GlyphKind kind = tty.glyphs.kind[ch];
  char32_t shown = kind == GlyphKind::Wide ? tty.glyphs.wide[ch] : tty.glyphs.letter[ch];
  wchar_t glyph[2] = {static_cast<wchar_t>(shown), 0};
  if (kind == GlyphKind::LineDrawing) attrs |= A_ALTCHARSET;
  cchar_t cell;
  setcchar(&cell, glyph, attrs, pair, nullptr);
  mvwadd_wch(stdscr, tty.top + row - 1, tty.left + col - 1, &cell);
}

// The whole terminal in the border colour, then every cell anew.
void PrepareFullRedraw() {
  cchar_t blank;
  wchar_t space[2] = {L' ', 0};
  short pair = tty.colour ? PairFor(LightGray, ConBorder()) : 0;
  setcchar(&blank, space, A_NORMAL, pair, nullptr);
  wbkgrndset(stdscr, &blank);
  werase(stdscr);
  tty.shownBorder = ConBorder();
}

void DrawScreen() {
  if (tty.fullRedraw || tty.shownBorder != ConBorder()) {
    PrepareFullRedraw();
    tty.fullRedraw = true;
  }
  const uint8_t* cells = ScreenMemory();
  for (int i = 0; i < ScreenCols * ScreenRows; ++i) {
    uint8_t ch = cells[2 * i], attr = cells[2 * i + 1];
    if (!tty.fullRedraw && tty.shown[2 * i] == ch && tty.shown[2 * i + 1] == attr) continue;
    DrawCell(i % ScreenCols + 1, i / ScreenCols + 1, ch, attr);
  }
  std::memcpy(tty.shown, cells, ScreenBytes);
  tty.fullRedraw = false;
  tty.shownCol = ScreenCursorCol();
  tty.shownRow = ScreenCursorRow();
  wmove(stdscr, tty.top + tty.shownRow - 1, tty.left + tty.shownCol - 1);
}

// Nothing to draw: a key that changes nothing on the screen (a refused one in a paste) costs
// no terminal update.
bool ShownAsIs() {
  return !tty.fullRedraw && tty.shownBorder == ConBorder() && tty.shownCol == ScreenCursorCol() &&
         tty.shownRow == ScreenCursorRow() &&
         std::memcmp(tty.shown, ScreenMemory(), ScreenBytes) == 0;
}

// The length of the next line of `text` in `width` columns: up to its last blank that fits,
// or cut at the width when a word is longer than that.
int WrappedLength(const char* text, int width) {
  int len = static_cast<int>(std::strlen(text));
  if (len <= width) return len;
  for (int i = width; i > 0; --i) {
    if (text[i] == ' ') return i;
  }
  return width;
}

void DrawTooSmall() {
  cchar_t blank;
  wchar_t space[2] = {L' ', 0};
  setcchar(&blank, space, A_NORMAL, 0, nullptr);
  wbkgrndset(stdscr, &blank);
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  char message[320];
  std::snprintf(message, sizeof message,
                "Please make this terminal window at least 80 columns wide and 25 rows high (it "
                "is %d x %d now). The program goes on when the window is large enough; press "
                "Esc to leave it.",
                COLS, LINES);
  const char* rest = message;
  for (int row = 0; row < LINES && *rest; ++row) {
    int len = WrappedLength(rest, COLS);
    mvwaddnstr(stdscr, row, 0, rest, len);
    rest += len;
    while (*rest == ' ') ++rest;
  }
  tty.fullRedraw = true;
}

void FollowResize() {
  if (!resizePending) return;
  resizePending = 0;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  clearok(curscr, TRUE);
  tty.fullRedraw = true;
  tty.left = COLS > ScreenCols ? (COLS - ScreenCols) / 2 : 0;
  tty.top = LINES > ScreenRows ? (LINES - ScreenRows) / 2 : 0;
}

void ForgetTypeAhead();
void TakeTypedAtTheMessage();
void TakeTypedWhileBusy();
long long NowMs();

// While the screen cannot be seen no key reaches the program: what is typed is read and
// forgotten as it comes (Esc ends the program), and what came before the window was large
// enough again is never replayed. While the conversion works, a presentation takes in the keys
// typed meanwhile, so that those beyond the buffer are dropped close to when they came.
void TermPresent() {
  FollowResize();
  bool small = LINES < ScreenRows || COLS < ScreenCols;
  if (small != tty.tooSmall) {
    if (!small) tcflush(STDIN_FILENO, TCIFLUSH);
    ForgetTypeAhead();
    tty.tooSmall = small;
  }
  if (tty.tooSmall) {
    DrawTooSmall();
    wrefresh(stdscr);
    TakeTypedAtTheMessage();
    return;
  }
  if (!ShownAsIs()) {
    DrawScreen();
    wrefresh(stdscr);
  }
  if (tty.boundTypeAhead && !tty.inKeyWait) TakeTypedWhileBusy();
}

// --- Keys -----------------------------------------------------------------------------------

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool StdinReadable(int timeoutMs) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

void ForgetTypeAhead() {
  tty.inputLen = 0;
  tty.keyHead = tty.keyCount = 0;
  tty.goingOn = GoesOn::No;
  tty.owedBytes = 0;
}

// One tone for a burst of keys typed ahead: a paste sounds once, not once a key.
bool ToneAllowed(bool keysWaiting) {
  if (tty.toneInBurst) return false;
  tty.toneInBurst = keysWaiting;  // a tone with keys behind it opens a burst
  return true;
}

bool KeysWaiting() { return tty.keyCount > 0 || tty.inputLen > 0 || StdinReadable(0); }

// The bytes the terminal has sent that the kernel still holds for us.
size_t QueuedBytes() {
  int n = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

size_t KeyRoom() { return KeyBufferKeys - tty.keyCount; }

// The message asks for a larger window or Esc; Esc there ends the program at once, as Esc in
// the critical-error box does.
[[noreturn]] void LeaveAtTheMessage() {
  tty.leftAtMessage = true;
  ProgramExit(ExitNormally);
}

// How decoded keys reach the buffer: in order, decoding no further than the buffer has room
// for (the rest of the bytes wait); or as keys typed while the program works, which a full
// buffer drops with the tone, as the PC's keyboard dropped them when they were typed.
enum class Intake : uint8_t { InOrder, Bounded };

// A key into the buffer. An Esc key is always the last byte the terminal sent (with more
// behind it, it is Alt with them), so it is decided only once the keys before it have been
// taken, and finds room.
void BufferKey(const KeyDecode& k) {
  if (k.outLen == 0) return;
  if (tty.tooSmall) {
    if (k.outLen == 1 && k.out[0] == EscKey) LeaveAtTheMessage();
    return;
  }
  if (tty.keyCount < KeyBufferKeys) {
    WaitingKey& key = tty.keys[(tty.keyHead + tty.keyCount++) % KeyBufferKeys];
    key = WaitingKey{{k.out[0], k.out[1]}, k.outLen};
  } else if (ToneAllowed(true)) {
    beep();
  }
}

void UseInput(size_t n) {
  std::memmove(tty.input, tty.input + n, tty.inputLen - n);
  tty.inputLen -= n;
}

// Decodes what has arrived; `more` false decides an incomplete sequence now.
void DecodeInput(bool more, Intake intake) {
  while (tty.inputLen > 0) {
    if (intake == Intake::InOrder && tty.keyCount == KeyBufferKeys) return;
    if (tty.goingOn != GoesOn::No) {
      bool ended = false;
      UseInput(SkipContinuation(tty.goingOn, tty.input, tty.inputLen, more, ended));
      if (!ended) return;
      tty.goingOn = GoesOn::No;
      continue;
    }
    KeyDecode k = DecodeKeyBytes(tty.input, tty.inputLen, more);
    if (k.consumed == 0) return;
    UseInput(k.consumed);
    tty.goingOn = k.goesOn;
    BufferKey(k);
  }
}

// What a read finds when the terminal has gone: a wait for a key ends the program (nobody is
// left to answer); the conversion's look at the keys typed meanwhile lets it work on.
enum class IfGone : uint8_t { End, GoOn };

// Reads at most `limit` bytes of what the terminal has sent; 0 when nothing has come.
size_t ReadSome(size_t limit, IfGone ifGone = IfGone::End) {
  while (limit > 0 && StdinReadable(0)) {
    ssize_t got = read(STDIN_FILENO, tty.input + tty.inputLen, limit);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0 && ifGone == IfGone::GoOn) return 0;
    if (got <= 0) ProgramExit(ExitNormally);
    tty.inputLen += static_cast<size_t>(got);
    tty.lastInputMs = NowMs();
    return static_cast<size_t>(got);
  }
  return 0;
}

size_t InputRoom() { return InputCap - tty.inputLen; }

// Takes what the terminal has sent, in order, no more than the buffer has room for: each key is
// at least one byte, so reading no more bytes than there are free places never brings more
// keys than fit. The rest stays in the kernel's queue until keys have been taken.
void TakeInOrder() {
  DecodeInput(true, Intake::InOrder);  // what a full buffer left undecoded
  while (tty.keyCount < KeyBufferKeys && tty.inputLen < InputCap) {
    if (ReadSome(std::min(KeyRoom(), InputRoom())) == 0) return;
    DecodeInput(true, Intake::InOrder);
  }
}

// While the window is too small everything typed is read and forgotten as it comes (Esc ends
// the program).
void TakeTypedAtTheMessage() {
  tty.owedBytes = 0;
  for (size_t taken = 0; taken < DrainCap;) {
    size_t got = ReadSome(InputRoom());
    if (got == 0) break;
    taken += got;
    DecodeInput(true, Intake::Bounded);
  }
  DecodeInput(NowMs() - tty.lastInputMs < EscWaitMs, Intake::Bounded);
}

// The conversion, between waits for a key (at a presentation of the screen, and when the next
// wait begins): first, in order, what came during the last wait and is still in the kernel's
// queue (type-ahead behind the key that ended it); then what was typed while the program
// worked, of which the buffer keeps what it has room for and drops the rest with one tone.
void TakeTypedWhileBusy() {
  DecodeInput(true, Intake::InOrder);
  while (tty.owedBytes > 0 && tty.keyCount < KeyBufferKeys && tty.inputLen < InputCap) {
    size_t got = ReadSome(std::min({tty.owedBytes, KeyRoom(), InputRoom()}), IfGone::GoOn);
    tty.owedBytes = got == 0 ? 0 : tty.owedBytes - got;
    DecodeInput(true, Intake::InOrder);
  }
  // Keys of the wait that do not fit yet come first: what follows them waits in the kernel.
  if (tty.owedBytes > 0 || (tty.keyCount == KeyBufferKeys && tty.inputLen > 0)) return;
  for (size_t taken = 0; taken < DrainCap;) {
    size_t got = ReadSome(InputRoom(), IfGone::GoOn);
    if (got == 0) break;
    taken += got;
    DecodeInput(true, Intake::Bounded);
  }
}

void DrainWake() {
  char buf[64];
  while (read(tty.wake[0], buf, sizeof buf) > 0) {}
}

// Waits for input or a resize; returns false when the wait timed out. With the input buffer
// full of an undecided sequence only the pause can decide it: the terminal is not looked at.
bool WaitForInput(int timeoutMs) {
  pollfd fds[2] = {{tty.wake[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  int n = poll(fds, tty.inputLen < InputCap ? 2 : 1, timeoutMs);
  if (n == 0) return false;
  if (n < 0) return true;  // a signal: look again
  if (fds[0].revents) DrainWake();
  if (fds[1].revents) TakeInOrder();
  return true;
}

// What is left undecided after a pause: a lone Esc is the Esc key, a reply is over.
void DecideAfterPause() {
  DecodeInput(false, Intake::InOrder);
  tty.goingOn = GoesOn::No;
}

WaitingKey NextKey() {
  WaitingKey key = tty.keys[tty.keyHead];
  tty.keyHead = (tty.keyHead + 1) % KeyBufferKeys;
  --tty.keyCount;
  return key;
}

uint8_t WaitForKeyByte() {
  if (tty.extendedDue) {
    tty.extendedDue = false;
    return tty.extendedCode;
  }
  for (;;) {
    if (resizePending) TermPresent();
    if (!tty.tooSmall && tty.keyCount > 0) {
      WaitingKey key = NextKey();
      tty.extendedCode = key.bytes[1];
      tty.extendedDue = key.len == 2;
      return key.bytes[0];
    }
    if (!tty.tooSmall) TakeInOrder();
    if (tty.keyCount > 0) continue;
    bool goingOn = tty.goingOn != GoesOn::No;
    bool partial = tty.inputLen > 0 || goingOn;
    if (!partial) tty.toneInBurst = false;  // nothing waits: the next tone sounds again
    int waitMs = goingOn ? ReplyWaitMs : EscWaitMs;
    if (!WaitForInput(partial ? waitMs : -1) && partial) DecideAfterPause();
  }
}

// A wait for a key: in the conversion what was typed while the program worked is taken (and
// bounded) first; then keys come in order. What the kernel holds when the wait ends came
// during it.
uint8_t TermReadKeyByte() {
  if (tty.boundTypeAhead && !tty.tooSmall) TakeTypedWhileBusy();
  tty.inKeyWait = true;
  uint8_t byte = WaitForKeyByte();
  tty.inKeyWait = false;
  tty.owedBytes = QueuedBytes();
  return byte;
}

// --- Speaker, time, memory ------------------------------------------------------------------

// Only a refused key's tone is kept to one a burst; every other tone always sounds.
void TermSound(uint16_t) {
  tty.toneSilent = tty.refusalDue && !ToneAllowed(KeysWaiting());
  tty.refusalDue = false;
  if (!tty.toneSilent) beep();
}
void TermNoSound() { tty.toneSilent = false; }
void TermRefusalFollows() { tty.refusalDue = true; }
void TermBell() {
  TermPresent();
  beep();
}

// Every pause lasts its time, keys waiting or not (the chime after "Done!" keeps its length),
// except a tone kept silent: it is not waited for, so a burst of refused keys is not held up.
void TermDelay(uint16_t ms) {
  if (tty.toneSilent) return;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    if (resizePending) TermPresent();
  }
}

int TermVideoMode() { return tty.colour ? VideoColourText : VideoMonoText; }

// --- Start and end --------------------------------------------------------------------------

void TermShutdown() {
  endwin();
  tcsetattr(STDIN_FILENO, TCSANOW, &tty.savedModes);
  WriteFinalScreen();
  delscreen(tty.screen);
  tty.screen = nullptr;
  DefaultSignals();
}

void TermBoundTypeAhead() { tty.boundTypeAhead = true; }

const ConsoleBackend TerminalBackend = {
    TermPresent,  TermReadKeyByte, TermSound,          TermNoSound,
    TermDelay,    TermBell,        SystemClock,        SystemFreeMemory,
    TermShutdown, TermVideoMode,   TermBoundTypeAhead, TermRefusalFollows,
};

bool NamesUtf8(const char* name) {
  if (!name) return false;
  for (const char* p = name; *p; ++p) {
    if (strncasecmp(p, "UTF-8", 5) == 0 || strncasecmp(p, "UTF8", 4) == 0) return true;
  }
  return false;
}

const char* RequestedLocale() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return nullptr;
}

// The character type of the locale tells what the terminal can show (numbers and texts stay as
// they are). A UTF-8 locale that is named but not installed here still means a UTF-8
// terminal. Returns whether the terminal is taken as UTF-8.
bool ChooseLocale() {
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
  }
  return NamesUtf8(RequestedLocale()) && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

// Raw keys: no signals from Ctrl-C, no flow control, CR not turned into LF, eight bits.
void SetRawModes() {
  raw();
  noecho();
  nonl();
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | BRKINT);
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  def_prog_mode();
}

// NO_COLOR (set to anything) or a terminal without colours: the monochrome display, drawn
// in normal, bright and reverse, without a colour code.
void ChooseColours() {
  tty.colour = has_colors() && std::getenv("NO_COLOR") == nullptr;
  tty.sixteen = false;
  if (!tty.colour) return;
  start_color();
  tty.sixteen = COLORS >= 16;
  tty.nextPair = 1;
  std::memset(tty.pairs, 0, sizeof tty.pairs);
}

const char* Capability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return s && s != reinterpret_cast<const char*>(-1) ? s : nullptr;
}

void PrepareLeave() {
  tty.leaveLen = 0;
  AppendLeave(Capability("sgr0"));
  AppendLeave(Capability("cnorm"));
  AppendLeave(Capability("rmcup"));
  const char* smcup = Capability("smcup");
  tty.hasAltScreen = smcup && *smcup;
  const char* wipe = Capability("clear");
  tty.clearLen = 0;
  if (!wipe) wipe = Capability("home");
  AppendCapability(tty.clearSeq, sizeof tty.clearSeq, tty.clearLen, wipe);
}

void ChooseGlyphs(bool utf8) {
  char on[32], off[32];
  size_t onLen = 0, offLen = 0;
  AppendCapability(on, sizeof on, onLen, Capability("smacs"));
  AppendCapability(off, sizeof off, offLen, Capability("rmacs"));
  on[onLen] = off[offLen] = 0;
  BuildGlyphTable(tty.glyphs, utf8, Capability("acsc"), on, off);
}

constexpr const char* TooManyFiles = "The terminal could not be set up: too many files are open.";

bool FileDescriptorsRunOut() {
  int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

// Why the terminal's description could not be read, in one line on standard error.
void ReportTerminalType(const char* term) {
  if (FileDescriptorsRunOut()) {
    std::fprintf(stderr, "%s\n", TooManyFiles);
  } else {
    std::fprintf(stderr, "The terminal type \"%s\" is not known here.\n", term);
  }
}

bool StandardStreamsAreTerminals() {
  bool in = isatty(STDIN_FILENO), out = isatty(STDOUT_FILENO);
  if (in && out) return true;
  const char* which = !in && !out ? "standard input and output are not"
                      : !in       ? "standard input is not"
                                  : "standard output is not";
  std::fprintf(stderr, "This program must be run in a terminal: its %s a terminal.\n", which);
  return false;
}

// The terminal type must be named, known, and able to place the cursor; nothing is sent to
// the terminal before that is clear.
bool TerminalTypeUsable() {
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    std::fprintf(stderr, "The terminal type is not known: the variable TERM is not set.\n");
    return false;
  }
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    ReportTerminalType(term);
    return false;
  }
  bool addressable = Capability("cup") != nullptr;
  del_curterm(cur_term);
  if (!addressable) {
    std::fprintf(stderr,
                 "The terminal type \"%s\" cannot place the cursor, which this program "
                 "needs.\n",
                 term);
  }
  return addressable;
}

}  // namespace

bool ConsoleStartTerminal() {
  if (!StandardStreamsAreTerminals()) return false;
  if (tcgetattr(STDIN_FILENO, &tty.savedModes) != 0 ||
      pipe2(tty.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (errno == EMFILE || errno == ENFILE) {
      std::fprintf(stderr, "%s\n", TooManyFiles);
    } else {
      std::fprintf(stderr, "The terminal could not be set up: %s\n", std::strerror(errno));
    }
    return false;
  }
  if (!TerminalTypeUsable()) return false;
  bool utf8 = ChooseLocale();
  InstallSignals();  // before ncurses starts, so that it keeps ours
  tty.screen = newterm(nullptr, stdout, stdin);
  if (!tty.screen) {
    DefaultSignals();
    ReportTerminalType(std::getenv("TERM"));
    return false;
  }
  SetRawModes();
  ChooseColours();
  PrepareLeave();
  ChooseGlyphs(utf8);
  keypad(stdscr, FALSE);  // our own decoder reads the key sequences
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  curs_set(1);
  ForgetTypeAhead();
  tty.extendedDue = false;
  tty.boundTypeAhead = tty.inKeyWait = false;
  tty.toneInBurst = tty.refusalDue = tty.toneSilent = false;
  tty.fullRedraw = true;
  resizePending = 1;  // read the size once at the start
  ConsoleInstallBackend(&TerminalBackend);
  return true;
}
