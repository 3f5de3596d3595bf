// Turning the byte sequences a terminal sends for keys into the PC keyboard's key bytes: a
// character code, or the character 0 followed by the extended code. Pure: no state, no I/O,
// so that any byte string can be fed to it. Internal to the terminal back end: platform/ and its
// tests (the key decoder's fuzz target among them) include it.
#pragma once

#include <cstddef>
#include <cstdint>

// What the used bytes began and did not end: what follows belongs to it up to its end (see
// SkipContinuation). A terminal's string reply, or a control sequence too long to be a key.
enum class GoesOn : uint8_t { No, StringReply, ControlSequence };

struct KeyDecode {
  size_t consumed;  // input bytes used; 0 = the bytes so far may be the start of a longer
                    // sequence and more may still arrive: call again with more bytes
  uint8_t out[2];   // the key bytes: a character, or 0 and the extended code
  uint8_t outLen;   // 0 (a sequence that is no key, such as a terminal's report), 1 or 2
  GoesOn goesOn;
};

// Decodes the first key of `input` (n >= 1 bytes). `more` tells whether further bytes may still
// arrive soon; when it is false, an incomplete sequence is decided with what is there (a lone
// Esc is the Esc key). With n >= 1 and `more` false, consumed is always at least 1.
// Esc with another byte behind it is Alt with that key. A key the PC keyboard has no code for
// (an unknown sequence, a modified key without a code of its own, a character outside the
// code page) is 0 followed by PcExt::NoPcKey, which no command and no field accepts.
// Replies the program never asked for are no keys and are used whole: reports, mouse events,
// and the string replies (operating-system commands, device control strings, application
// program commands) up to their end, BEL or ST.
KeyDecode DecodeKeyBytes(const uint8_t* input, size_t n, bool more);

// Goes on through what a decode left going on: returns how many bytes of `input` belong to
// it, and whether its end was among them. A string reply ends with BEL or ST; an Esc that
// does not begin ST ends it and is not used, one at the very end waits for its next byte while
// `more`. A control sequence ends with its final byte; any byte that cannot be part of it ends
// it and is not used.
size_t SkipContinuation(GoesOn what, const uint8_t* input, size_t n, bool more, bool& ended);
size_t SkipStringReply(const uint8_t* input, size_t n, bool more, bool& ended);

// The PC keyboard's extended codes the decoder gives.
namespace PcExt {
constexpr uint8_t F1 = 59, F10 = 68, F11 = 133, F12 = 134;
constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Center = 76, Right = 77, End = 79;
constexpr uint8_t Down = 80, PgDn = 81, Ins = 82, Del = 83, ShiftTab = 15, CtrlAt = 3;
constexpr uint8_t CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118;
constexpr uint8_t CtrlHome = 119, CtrlPgUp = 132, CtrlUp = 141, CtrlCenter = 143;
constexpr uint8_t CtrlDown = 145, CtrlIns = 146, CtrlDel = 147, CtrlTab = 148;
constexpr uint8_t AltHome = 151, AltUp = 152, AltPgUp = 153, AltLeft = 155, AltRight = 157;
constexpr uint8_t AltEnd = 159, AltDown = 160, AltPgDn = 161, AltIns = 162, AltDel = 163;
constexpr uint8_t AltTab = 165, AltEsc = 1, AltBackspace = 14, AltEnter = 28, AltSpace = 57;
constexpr uint8_t ShiftF1 = 84, CtrlF1 = 94, AltF1 = 104;       // F1 to F10 follow in order
constexpr uint8_t ShiftF11 = 135, CtrlF11 = 137, AltF11 = 139;  // F12 is one more
// No key of the PC keyboard: it comes out of the key reading unchanged (255) and is in no
// table, so the editors and prompts refuse it.
constexpr uint8_t NoPcKey = 255;
}  // namespace PcExt

// The extended code of Alt with the key that types c (letters, digits, punctuation with or
// without Shift, Space, Esc, Backspace, Tab, Enter); 0 for a character without one.
uint8_t PcAltCode(uint8_t c);
