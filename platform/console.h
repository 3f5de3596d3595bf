// The PC text console, keyboard, speaker, clock and memory query, as the program's DOS and BIOS
// services offered them. The 80 x 25 virtual text screen here is the one truth about what is
// shown: 4000 bytes in the PC's layout (row by row, a character byte then an attribute byte).
// A back end (platform/console_backend.h) presents it and supplies keys, sound and time: the
// real terminal for the program, the memory back end for tests.
//
// Positions are 1-based. The text window is given in screen coordinates; the cursor is read and
// set relative to the window, as the program's screen positions are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenBytes = ScreenCols * ScreenRows * 2;

// PC attribute colours.
enum PcColour : uint8_t {
  Black = 0,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  Brown,
  LightGray,
  DarkGray,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  White,
};

// --- Screen --------------------------------------------------------------------------------

uint8_t* ScreenMemory();  // the 4000 bytes; a change is shown at the next flush

// The real-mode segments at which a PC's text screen lies, by display.
constexpr uint16_t MonoTextSegment = 0xB000;
constexpr uint16_t ColourTextSegment = 0xB800;
// The screen memory at a text segment, offset 0: both segments lead to the one virtual screen
// (ScreenMemory); any other segment to none (nullptr).
uint8_t* ScreenAtSegment(uint16_t segment);

// Sets the text window (screen columns x1..x2, rows y1..y2) and puts the cursor at its top
// left. An impossible window is ignored.
void ConWindow(int x1, int y1, int x2, int y2);
void ConClearWindow();          // fills the window with blanks in the current attribute; cursor 1,1
void ConClearEol();             // blanks from the cursor to the window's right edge; cursor stays
void ConGotoXY(int x, int y);   // relative to the window; a position outside it is ignored
int ConWhereX();                // cursor column, relative to the window
int ConWhereY();                // cursor row, relative to the window
void ConTextColor(uint8_t fg);  // foreground 0-15 (bit 7 of the attribute kept clear)
void ConTextBackground(uint8_t bg);  // background 0-7
uint8_t ConTextAttr();
void ConSetTextAttr(uint8_t attr);
// Writes at the cursor in the current attribute. 7 sounds the bell and does not move, 8 moves
// one column left (not past the window's left edge), 13 goes to the window's left edge, 10 goes
// down one row, scrolling the window up at its bottom row. Every other byte is a character
// (code page 437); after the window's last column the cursor wraps to the next row.
void ConWriteChar(uint8_t c);
void ConWrite(TextArg s);
void ConWriteLn();                 // CR LF
void ConWriteNumber(long long n);  // in decimal, no leading blanks

// The BIOS video modes of the text screen.
enum PcVideoMode : int {
  VideoColourText = 3,  // colour
  VideoMonoText = 7,    // monochrome
};
int ConVideoMode();  // a PcVideoMode (decided by the back end)
void ConSetBorder(uint8_t colour);
uint8_t ConBorder();

// --- Keyboard ------------------------------------------------------------------------------

// Waits for and returns the next character code of a key; an extended key arrives as 0, and
// its extended code on the next call. The screen is flushed before waiting.
uint8_t KbdReadChar();
void KbdSetBreakCheck(bool on);  // off: Ctrl-Break and Ctrl-C arrive as the character 3
// Until this is called (the dialogue) every key is taken in order, however fast keys come. From
// then on (the conversion) keys typed while the program works, not waiting for a key, are held
// as the PC's keyboard buffer held them: at most 15 wait, the rest are dropped with one tone.
void KbdBoundTypeAhead();

// --- Speaker -------------------------------------------------------------------------------

void SpkSound(uint16_t hz);  // the speaker sounds at hz until SpkNoSound
void SpkNoSound();
void SpkDelay(uint16_t ms);  // waits (the screen is flushed first)
// The next tone answers a refused key: of a burst of refused keys (a paste into a full field)
// only the first sounds, and the others are neither heard nor waited for.
void SpkRefusalFollows();

// --- Clock and memory ------------------------------------------------------------------------

struct ClockReading {
  uint8_t hour, minute, second;
  uint16_t year;
  uint8_t month, day;
};
void ClockTime(ClockReading& r);  // fills hour, minute, second
void ClockDate(ClockReading& r);  // fills year, month, day
uint32_t MemAvail();              // bytes the program could still take (capped at 0xFFFFFFFF)

// --- Program start and end -----------------------------------------------------------------

// Starts the real terminal back end for the program. Returns false (after one clear line on
// standard error) when standard input or output is not a terminal.
bool ConsoleStartTerminal();

// Every report of a failure (the fatal line, the old-file reader's abort report, the store's
// box, the critical-error box) calls this before it draws; the screen is presented then, so a
// back end without a terminal can tell what was shown before the report from the report.
void ConsoleFailureFollows();

// The exit status of every end the program decides on itself: done, cancelled, after a failure
// report, or the terminal gone.
enum ProgramStatus : int {
  ExitNormally = 0,  // ended
};

// Every end of the program passes here: the back end gives the terminal back (modes restored,
// the final screen left readable) and the process exits with `code`.
[[noreturn]] void ProgramExit(int code);

// A line (at most 80 characters; empty: none, as at start) that ProgramExit writes on standard
// output once the back end has given the terminal back, below the final screen. Only
// ProgramExit writes it, never the signal path.
void ConsoleSetClosingLine(TextArg line);

// Tests only: a hook that ProgramExit calls first (for example one that throws to unwind back
// into the test). If the hook returns, the process exits as usual.
using ProgramExitHook = void (*)(int code);
void SetProgramExitHook(ProgramExitHook hook);
