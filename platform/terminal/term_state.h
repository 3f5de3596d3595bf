// The terminal back end's own state, shared by its drawing, keys and start-up (terminal.cpp) and
// its signal handling (term_signals.cpp). Internal to the terminal back end.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/console.h"
#include "platform/terminal/term_glyphs.h"
#include "platform/terminal/term_keys.h"

constexpr size_t InputCap = 256;
constexpr size_t KeyBufferKeys = 15;  // the keys that can wait, as in the PC's buffer

struct WaitingKey {
  uint8_t bytes[2];  // a character, or 0 and the extended code
  uint8_t len;
};

struct TerminalState {
  SCREEN* screen;
  termios savedModes;
  bool colour;        // colour display (VideoColourText); monochrome (VideoMonoText) otherwise
  bool sixteen;       // bright colours as colours 8-15; bold on 8-colour terminals
  bool hasAltScreen;  // the terminal's own screen is hidden while we draw
  GlyphTable glyphs;
  short pairs[16][8];
  short nextPair;
  uint8_t shown[ScreenBytes];
  uint8_t shownBorder;
  int left, top;           // the screen's place on a larger terminal (0-based)
  int shownCol, shownRow;  // where the cursor was drawn
  bool fullRedraw;
  bool tooSmall;
  bool leftAtMessage;  // Esc at the too-small message ended the program
  int wake[2];         // self-pipe: the signal handler wakes the key wait
  uint8_t input[InputCap];
  size_t inputLen;
  long long lastInputMs;  // when the terminal last sent something
  GoesOn goingOn;         // a reply or an overlong sequence whose end has not come yet
  WaitingKey keys[KeyBufferKeys];
  size_t keyHead, keyCount;
  uint8_t extendedCode;  // the second byte of the key being read, when it has one
  bool extendedDue;
  bool boundTypeAhead;  // the conversion: keys typed while the program works are bounded
  bool inKeyWait;       // the program waits for a key: what comes now is taken in order
  size_t owedBytes;     // bytes in the kernel's queue that came during the last wait for a key
  bool toneInBurst;     // a tone has sounded with keys waiting: no more until they are all taken
  bool refusalDue;      // the next tone answers a refused key
  bool toneSilent;      // the speaker is on but kept silent in a burst
  char leaveSeq[256];   // what gives the terminal back on the signal path, made up front
  size_t leaveLen;
  char clearSeq[64];  // clears a terminal without an alternate screen before the final one
  size_t clearLen;
};

extern TerminalState tty;
extern volatile sig_atomic_t resizePending;  // set by SIGWINCH's handler, taken by the drawing
