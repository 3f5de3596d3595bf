// Turning the byte sequences a terminal sends for keys into the PC keyboard's key bytes: a
// character code, or the character 0 followed by the extended code. Pure: no state, no I/O,
// so that any byte string can be fed to it.
#pragma once

#include <cstddef>
#include <cstdint>

struct KeyDecode {
  size_t consumed;  // input bytes used; 0 = the bytes so far may be the start of a longer
                    // sequence and more may still arrive: call again with more bytes
  uint8_t out[2];   // the key bytes: a character, or 0 and the extended code
  uint8_t outLen;   // 0 (a sequence that is no key of the PC keyboard), 1 or 2
};

// Decodes the first key of `input` (n >= 1 bytes). `more` tells whether further bytes may still
// arrive soon; when it is false, an incomplete sequence is decided with what is there (a lone
// Esc is the Esc key). With n >= 1 and `more` false, consumed is always at least 1.
KeyDecode DecodeKeyBytes(const uint8_t* input, size_t n, bool more);

// The PC keyboard's extended codes the decoder gives.
namespace PcExt {
constexpr uint8_t F1 = 59, F10 = 68, F11 = 133, F12 = 134;
constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80;
constexpr uint8_t PgDn = 81, Ins = 82, Del = 83, ShiftTab = 15, CtrlAt = 3;
constexpr uint8_t CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118;
constexpr uint8_t CtrlHome = 119, CtrlPgUp = 132, CtrlUp = 141, CtrlDown = 145;
constexpr uint8_t CtrlIns = 146, CtrlDel = 147;
}  // namespace PcExt

// The extended code of Alt with a letter or digit (0 for any other character).
uint8_t PcAltCode(uint8_t c);
