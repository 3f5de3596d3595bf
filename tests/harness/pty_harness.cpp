// The pseudo-terminal harness: a real program in a pty, its output through libvterm, keys as
// xterm sends them, every wait bounded by a deadline, the child killed and reaped at the end.
#include "tests/harness/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>

#include <vterm.h>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void AppendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// The terminal back end's colour mapping, read backwards: ANSI colour index to PC colour.
constexpr int PcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int PcColour(const VTermColor& c, bool foreground) {
  if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&c)) return 7;
  if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) {
    return PcOfAnsi[c.indexed.idx & 7] + (c.indexed.idx & 8);
  }
  return -1;  // a colour outside the sixteen
}

std::string TrimRight(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

const std::map<std::string, std::string>& NamedKeys() {
  static const std::map<std::string, std::string> keys = {
      {"Enter", "\r"},     {"Esc", "\x1b"},
      {"Tab", "\t"},       {"Backspace", "\x7f"},
      {"Space", " "},      {"Up", "\x1b[A"},
      {"Down", "\x1b[B"},  {"Right", "\x1b[C"},
      {"Left", "\x1b[D"},  {"Home", "\x1b[H"},
      {"End", "\x1b[F"},   {"PgUp", "\x1b[5~"},
      {"PgDn", "\x1b[6~"}, {"Ins", "\x1b[2~"},
      {"Del", "\x1b[3~"},  {"F1", "\x1bOP"},
      {"F2", "\x1bOQ"},    {"F3", "\x1bOR"},
      {"F4", "\x1bOS"},    {"F5", "\x1b[15~"},
      {"F6", "\x1b[17~"},  {"F7", "\x1b[18~"},
      {"F8", "\x1b[19~"},  {"F9", "\x1b[20~"},
      {"F10", "\x1b[21~"}, {"Ctrl-PgUp", "\x1b[5;5~"},
  };
  return keys;
}

// What xterm sends for a key name; false for a name it does not know.
bool KeyBytes(const std::string& name, std::string& bytes) {
  auto it = NamedKeys().find(name);
  if (it != NamedKeys().end()) {
    bytes = it->second;
    return true;
  }
  if (name.rfind("Ctrl-", 0) == 0 && name.size() == 6 && name[5] >= 'A' && name[5] <= 'Z') {
    bytes = std::string(1, static_cast<char>(name[5] - 'A' + 1));
    return true;
  }
  if (name.rfind("Alt-", 0) == 0 && name.size() == 5 && name[4] >= 'A' && name[4] <= 'Z') {
    bytes = std::string("\x1b") + static_cast<char>(name[4] - 'A' + 'a');
    return true;
  }
  if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7F) {
    bytes = name;
    return true;
  }
  return false;
}

// Once a waited-for text is there, the rest of the same screen update is read too (output
// quiet for a moment), so that the caller never looks at a half-drawn screen.
constexpr int UpdateQuietMs = 30;

}  // namespace

struct PtySession::Impl {
  pid_t pid = -1;
  int fd = -1;
  VTerm* vt = nullptr;
  VTermScreen* vs = nullptr;
  bool reaped = false;
  bool eof = false;
  int status = 0;
  int bells = 0;
  std::string raw;
  std::string slave;  // the name of the program's side of the terminal
  std::vector<std::string> scrollback;
  VTermScreenCallbacks callbacks{};

  static int OnPushLine(int cols, const VTermScreenCell* cells, void* user) {
    std::string line;
    for (int i = 0; i < cols; ++i) AppendUtf8(line, cells[i].chars[0] ? cells[i].chars[0] : ' ');
    static_cast<Impl*>(user)->scrollback.push_back(TrimRight(line));
    return 1;
  }
  static int OnBell(void* user) {
    ++static_cast<Impl*>(user)->bells;
    return 1;
  }
  // Answers to the terminal's reports (cursor position and the like) go back to the program.
  static void OnOutput(const char* s, size_t len, void* user) {
    Impl* self = static_cast<Impl*>(user);
    if (self->fd >= 0 && write(self->fd, s, len) < 0) {}
  }

  void MakeTerminal(int rows, int cols) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, OnOutput, this);
    vs = vterm_obtain_screen(vt);
    callbacks.sb_pushline = OnPushLine;
    callbacks.bell = OnBell;
    vterm_screen_set_callbacks(vs, &callbacks, this);
    vterm_screen_enable_altscreen(vs, 1);
    vterm_screen_reset(vs, 1);
  }

  void CheckExit() {
    if (reaped || pid <= 0) return;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = st;
      reaped = true;
    }
  }

  // Reads what is there, waiting at most waitMs for the first byte; returns bytes read.
  size_t Pump(int waitMs) {
    if (fd < 0 || eof) {
      CheckExit();
      return 0;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) {
      CheckExit();
      return 0;
    }
    size_t total = 0;
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        raw.append(buf, static_cast<size_t>(n));
        vterm_input_write(vt, buf, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN)) eof = true;  // EIO: the program closed the pty
      break;
    }
    vterm_screen_flush_damage(vs);
    CheckExit();
    return total;
  }

  bool Finished() const { return reaped && eof; }

  // Bytes sent to the program that it has not read yet; -1 when that cannot be told.
  int InputWaiting() const {
    if (slave.empty() || Finished()) return -1;
    int sfd = open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (sfd < 0) return -1;
    int waiting = 0;
    if (ioctl(sfd, FIONREAD, &waiting) != 0) waiting = -1;
    close(sfd);
    return waiting;
  }

  void SettleFor(int quietMs, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto quietSince = Clock::now();
    while (MsLeft(deadline) > 0 && !Finished()) {
      if (Pump(std::min(MsLeft(deadline), 10)) > 0) quietSince = Clock::now();
      if (Clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) return;
    }
  }

  template <typename Check>
  bool WaitFor(Check there, int timeoutMs);

  VTermScreenCell CellAt(int col, int row) const {
    VTermScreenCell cell{};
    cell.chars[0] = ' ';
    if (!vs) return cell;
    VTermPos pos{row - 1, col - 1};
    vterm_screen_get_cell(vs, pos, &cell);
    return cell;
  }
};

template <typename Check>
bool PtySession::Impl::WaitFor(Check there, int timeoutMs) {
  if (pid <= 0) return there();  // nothing will ever arrive
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (there()) {
      SettleFor(UpdateQuietMs, 500);
      return true;
    }
    if (Finished() || MsLeft(deadline) == 0) {
      Pump(0);
      return there();
    }
    Pump(std::min(MsLeft(deadline), 50));
  }
}

PtySession::PtySession() : impl_(new Impl) {}

PtySession::~PtySession() {
  if (impl_->pid > 0 && !impl_->reaped) {
    kill(-impl_->pid, SIGKILL);
    kill(impl_->pid, SIGKILL);
    int st = 0;
    while (waitpid(impl_->pid, &st, 0) < 0 && errno == EINTR) {}
  }
  if (impl_->fd >= 0) close(impl_->fd);
  if (impl_->vt) vterm_free(impl_->vt);
  delete impl_;
}

bool PtySession::Start(const std::string& program, const std::vector<std::string>& args,
                       const PtyOptions& options) {
  if (impl_->pid > 0) return false;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ws.ws_col = static_cast<unsigned short>(options.cols);
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fd = -1;
  pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
  if (pid < 0) return false;
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGCHLD}) signal(sig, SIG_DFL);
    setenv("TERM", options.term.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    for (const auto& e : options.env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    close_range(3, ~0U, 0);  // the program starts with the three standard descriptors only
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
  }
  impl_->pid = pid;
  impl_->fd = fd;
  if (const char* name = ptsname(fd)) impl_->slave = name;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  impl_->MakeTerminal(options.rows, options.cols);
  return true;
}

void PtySession::Send(const std::string& bytes) {
  size_t done = 0;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (done < bytes.size() && impl_->fd >= 0 && MsLeft(deadline) > 0) {
    ssize_t n = write(impl_->fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      impl_->Pump(10);  // let the program read while its input is full
    } else {
      return;  // the program has gone
    }
  }
}

void PtySession::SendKey(const std::string& name) {
  std::string bytes;
  if (!KeyBytes(name, bytes)) {
    std::fprintf(stderr, "PtySession::SendKey: no such key name \"%s\"\n", name.c_str());
    return;
  }
  Send(bytes);
  // A lone Esc is told from the start of a sequence by the pause after it, as when typed.
  if (bytes == "\x1b") Settle(120, 400);
}

// The program reads keys only as it needs them and keeps at most 15 waiting. Text goes in lots
// of a few keys, each in one write, and the next lot only once this one has been read: seen
// waiting in the terminal's input queue and then gone, or gone with the program's output moved
// on (the queue is filled a moment after the write, so an empty queue alone proves nothing).
constexpr size_t KeysAhead = 5;

void PtySession::SendText(const std::string& text) {
  for (size_t i = 0; i < text.size(); i += KeysAhead) {
    std::string lot;
    for (char c : text.substr(i, KeysAhead)) {
      std::string bytes;
      if (!KeyBytes(std::string(1, c), bytes)) {
        std::fprintf(stderr, "PtySession::SendText: \"%c\" is no printable key\n", c);
        continue;
      }
      lot += bytes;
    }
    size_t outputBefore = impl_->raw.size();
    Send(lot);
    auto deadline = Clock::now() + std::chrono::seconds(2);
    bool seenWaiting = false;
    while (!impl_->Finished() && MsLeft(deadline) > 0) {
      int waiting = impl_->InputWaiting();
      if (waiting > 0) seenWaiting = true;
      if (waiting == 0 && (seenWaiting || impl_->raw.size() > outputBefore)) break;
      impl_->Pump(2);
    }
  }
}

bool PtySession::WaitForText(const std::string& text, int timeoutMs) {
  return impl_->WaitFor([&] { return Screen().find(text) != std::string::npos; }, timeoutMs);
}

bool PtySession::WaitForTextAt(int col, int row, const std::string& text, int timeoutMs) {
  auto there = [&] {
    std::string r = Row(row);
    // Columns are cells; find the byte offset of the column in the UTF-8 row.
    size_t offset = 0;
    for (int c = 1; c < col && offset < r.size(); ++c) {
      ++offset;
      while (offset < r.size() && (static_cast<unsigned char>(r[offset]) & 0xC0) == 0x80) ++offset;
    }
    return r.compare(offset, text.size(), text) == 0;
  };
  return impl_->WaitFor(there, timeoutMs);
}

void PtySession::Settle(int quietMs, int timeoutMs) { impl_->SettleFor(quietMs, timeoutMs); }

bool PtySession::WaitForExit(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!impl_->Finished()) {
    if (impl_->pid <= 0) return false;
    if (MsLeft(deadline) == 0) return false;
    impl_->Pump(std::min(MsLeft(deadline), 20));
  }
  return true;
}

bool PtySession::Exited() const {
  impl_->CheckExit();
  return impl_->reaped;
}

int PtySession::ExitStatus() const {
  if (!impl_->reaped) return -1;
  if (WIFEXITED(impl_->status)) return WEXITSTATUS(impl_->status);
  if (WIFSIGNALED(impl_->status)) return 128 + WTERMSIG(impl_->status);
  return -1;
}

std::string PtySession::Row(int row) const {
  std::string out;
  if (!impl_->vt) return out;
  int rows = 0, cols = 0;
  vterm_get_size(impl_->vt, &rows, &cols);
  if (row < 1 || row > rows) return out;
  for (int col = 1; col <= cols; ++col) {
    VTermScreenCell cell = impl_->CellAt(col, row);
    AppendUtf8(out, cell.chars[0] ? cell.chars[0] : ' ');
  }
  return out;
}

std::string PtySession::Screen() const {
  std::string out;
  if (!impl_->vt) return out;
  int rows = 0, cols = 0;
  vterm_get_size(impl_->vt, &rows, &cols);
  for (int row = 1; row <= rows; ++row) {
    if (row > 1) out.push_back('\n');
    out += Row(row);
  }
  return out;
}

PtyCell PtySession::At(int col, int row) const {
  VTermScreenCell cell = impl_->CellAt(col, row);
  PtyCell c{};
  c.ch = cell.chars[0] ? cell.chars[0] : ' ';
  c.fg = PcColour(cell.fg, true);
  c.bg = PcColour(cell.bg, false);
  c.bold = cell.attrs.bold;
  c.reverse = cell.attrs.reverse;
  return c;
}

int PtySession::CursorCol() const {
  VTermPos pos{};
  if (!impl_->vt) return 0;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.col + 1;
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  if (!impl_->vt) return 0;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.row + 1;
}

void PtySession::Resize(int cols, int rows) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (impl_->vt) vterm_set_size(impl_->vt, rows, cols);
  if (impl_->fd >= 0) ioctl(impl_->fd, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
}

void PtySession::Signal(int sig) {
  if (impl_->pid > 0 && !impl_->reaped) kill(impl_->pid, sig);
}

int PtySession::Pid() const { return impl_->pid; }
int PtySession::MasterFd() const { return impl_->fd; }
const std::string& PtySession::RawOutput() const { return impl_->raw; }
std::vector<std::string> PtySession::Scrollback() const { return impl_->scrollback; }
int PtySession::Bells() const { return impl_->bells; }
int PtySession::InputWaiting() const { return impl_->InputWaiting(); }
