// The end-to-end test harness: runs a real program in a pseudo-terminal, types keys as the
// byte sequences a real xterm sends, and reads the screen back through a real terminal
// emulator (libvterm), cell by cell with colours. It never hangs (every wait has a time-out)
// and never leaves a process behind (the destructor kills and reaps the child).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PtyOptions {
  int cols = 80;
  int rows = 25;
  std::string cwd;  // working folder of the child ("" = the test's own)
  // "NAME=value" added to (or replacing in) the environment; "NAME" alone removes it. The
  // child starts in the UTF-8 locale (LANG=C.UTF-8, no LC_ALL or LC_CTYPE) unless these say
  // otherwise.
  std::vector<std::string> env;
  std::string term = "xterm-256color";
};

struct PtyCell {
  uint32_t ch;  // Unicode code point (' ' for an empty cell)
  int fg;       // PC colour 0-15 the terminal shows (the mapping back from terminal colours)
  int bg;       // PC colour 0-7 (0-15 where the terminal shows a bright background)
  bool bold;
  bool reverse;  // shown in reverse video (the monochrome display's inverse attribute)
};

class PtySession {
 public:
  PtySession();
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool Start(const std::string& program, const std::vector<std::string>& args = {},
             const PtyOptions& options = PtyOptions());

  void Send(const std::string& bytes);  // raw bytes to the program
  // Named keys as xterm sends them: "Enter", "Esc", "Tab", "Backspace", "Space", "Up", "Down",
  // "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "F1".."F10", "Ctrl-PgUp",
  // "Ctrl-A".."Ctrl-Z", "Alt-A".."Alt-Z" (Esc and the small letter), or a single printable
  // character. After "Esc" it pauses a moment, as typing does, so that the program takes it
  // as the Esc key and not as the start of a longer sequence. An unknown name sends nothing
  // and says so on standard error.
  void SendKey(const std::string& name);
  // Printable characters, one key each, typed as a person types: never more than a few keys
  // ahead of what the program has read.
  void SendText(const std::string& text);

  // Pumps output until the text appears (anywhere, or at column/row), the program ends, or the
  // time-out passes. Returns whether the text is there. Once it is, the rest of the same screen
  // update is read as well (until the output pauses for a moment), so the screen is complete.
  bool WaitForText(const std::string& text, int timeoutMs = 5000);
  bool WaitForTextAt(int col, int row, const std::string& text, int timeoutMs = 5000);
  // Pumps output until nothing new arrives for quietMs (bounded by timeoutMs).
  void Settle(int quietMs = 150, int timeoutMs = 3000);
  bool WaitForExit(int timeoutMs = 5000);
  bool Exited() const;
  int ExitStatus() const;  // exit code when exited normally; 128 + signal otherwise

  std::string Row(int row) const;      // 1-based, UTF-8, every column of the row
  std::string Screen() const;          // all rows joined with '\n'
  PtyCell At(int col, int row) const;  // 1-based
  int CursorCol() const;               // 1-based
  int CursorRow() const;
  void Resize(int cols, int rows);
  void Signal(int sig);
  int Pid() const;
  int MasterFd() const;                  // for terminal-mode checks
  const std::string& RawOutput() const;  // every byte the program wrote
  // Rows that scrolled off the top of the terminal's own (not the alternate) screen, oldest
  // first, UTF-8 with trailing blanks removed.
  std::vector<std::string> Scrollback() const;
  int Bells() const;  // bell characters the terminal received
  // Bytes sent to the program that it has not read yet (in the terminal's input queue); -1
  // when that cannot be told (the program has ended).
  int InputWaiting() const;

 private:
  struct Impl;
  Impl* impl_;
};
