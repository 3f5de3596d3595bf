// The terminal back end's signal handling: the resize that wakes the key wait, the ending
// signals from outside (the held records written out, then the terminal given back and the
// final screen left readable, with async-signal-safe calls only), and the program's own faults
// (the terminal given back, then death by the same signal). Also the give-back's pieces that the
// start-up and the normal end share.
#include "platform/terminal/term_signals.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/end_signals.h"
#include "platform/files/dosfile.h"
#include "platform/terminal/term_render.h"
#include "platform/terminal/term_state.h"

// Appends a capability string to `out` as the terminal is to get it, without the padding
// marks ("$<5>") that only the library's own output understands. A string that does not fit
// is left out whole.
void AppendCapability(char* out, size_t cap, size_t& len, const char* s) {
  if (!s || s == reinterpret_cast<const char*>(-1)) return;
  size_t start = len;
  for (; *s; ++s) {
    if (s[0] == '$' && s[1] == '<' && std::strchr(s, '>')) {
      s = std::strchr(s, '>');
      continue;
    }
    if (len + 1 >= cap) {
      len = start;
      return;
    }
    out[len++] = *s;
  }
}

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// The final screen as text: below what the terminal showed before the program when the
// alternate screen has just been left, on the cleared terminal otherwise. Either way the
// prompt comes below it. Not after Esc at the too-small message: nothing was shown then.
void WriteFinalScreen() {
  if (tty.leftAtMessage) return;
  if (!tty.hasAltScreen) WriteAll(STDOUT_FILENO, tty.clearSeq, tty.clearLen);
  size_t len = 0;
  const char* text = RenderFinalScreen(ScreenMemory(), tty.colour, tty.sixteen, tty.glyphs, len);
  WriteAll(STDOUT_FILENO, text, len);
}

namespace {

void OnResize(int) {
  int saved = errno;
  resizePending = 1;
  char b = 'r';
  if (write(tty.wake[1], &b, 1) < 0) {}
  errno = saved;
}

// The program's own faults.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// From outside: the held records written out (DosFlushAllForSignal: pwritev, fstat, ftruncate;
// deferred while the cache is busy), then the same give-back with async-signal-safe calls
// (tcsetattr, write) and _exit.
void OnEndSignal(int sig) {
  if (!DosFlushAllForSignal(sig)) return;  // acts again right after the record being moved
  tcsetattr(STDIN_FILENO, TCSANOW, &tty.savedModes);
  WriteAll(STDOUT_FILENO, tty.leaveSeq, tty.leaveLen);
  WriteFinalScreen();
  _exit(ExitNormally);
}

// A fault of the program itself: the terminal is given back, then the process dies of the
// same signal (the handler was reset on entry), so that its status and core dump stay.
void OnFaultSignal(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &tty.savedModes);
  WriteAll(STDOUT_FILENO, tty.leaveSeq, tty.leaveLen);
  raise(sig);
}

}  // namespace

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sa.sa_flags = SA_RESTART;  // file operations elsewhere are not to see EINTR for a resize
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnEndSignal;
  sa.sa_flags = 0;
  sigaddset(&sa.sa_mask, SIGWINCH);
  for (int sig : EndSignals) sigaddset(&sa.sa_mask, sig);  // one give-back, not two
  for (int sig : EndSignals) sigaction(sig, &sa, nullptr);
  sa.sa_handler = OnFaultSignal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : FaultSignals) sigaction(sig, &sa, nullptr);
  // A write past the file-size limit then fails with EFBIG and is reported like a full disk.
  signal(SIGXFSZ, SIG_IGN);
}

// After the give-back. SIGXFSZ stays ignored: files may still be written on the way out.
void DefaultSignals() {
  for (int sig : EndSignals) signal(sig, SIG_DFL);
  for (int sig : FaultSignals) signal(sig, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
}
