// The terminal back end's signal handling and the pieces of the terminal's give-back it shares
// with the start-up and the normal end. Internal to the terminal back end.
#pragma once

#include <cstddef>

// Appends a capability string to `out` as the terminal is to get it, without the padding
// marks ("$<5>") that only the library's own output understands. A string that does not fit
// is left out whole.
void AppendCapability(char* out, size_t cap, size_t& len, const char* s);

// Writes all of `data` to `fd`, going on after interruptions; safe in a signal handler.
void WriteAll(int fd, const char* data, size_t len);

// The final screen as text after the terminal is given back (term_render.h), below what the
// terminal showed before or on the cleared terminal; safe in a signal handler.
void WriteFinalScreen();

// Installs the handlers of SIGWINCH, the ending signals and the program's own faults, and
// ignores SIGXFSZ (a write past the file-size limit then fails with EFBIG and is reported like
// a full disk). Before the terminal library starts, so that it keeps them.
void InstallSignals();

// After the give-back: the default actions again (SIGXFSZ stays ignored).
void DefaultSignals();
