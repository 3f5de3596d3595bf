// The terminal key-sequence decoder: xterm-style CSI and SS3 sequences, the Linux console's
// function keys, Esc as a prefix for Alt, UTF-8 characters into code page 437.
#include "platform/term_keys.h"

#include "platform/term_cp437.h"

namespace {

constexpr uint8_t kEsc = 27;
constexpr size_t kMaxSequence = 32;  // longer escape sequences are dropped whole

KeyDecode Need() { return KeyDecode{0, {0, 0}, 0}; }
KeyDecode Nothing(size_t consumed) { return KeyDecode{consumed, {0, 0}, 0}; }
KeyDecode Char(size_t consumed, uint8_t c) { return KeyDecode{consumed, {c, 0}, 1}; }
KeyDecode Ext(size_t consumed, uint8_t code) {
  return code ? KeyDecode{consumed, {0, code}, 2} : Nothing(consumed);
}

KeyDecode PlainByte(uint8_t b) {
  if (b == 0) return Ext(1, PcExt::CtrlAt);    // Ctrl-@ / Ctrl-Space
  if (b == 127) return Char(1, 8);           // the Backspace key of most terminals
  return Char(1, b);
}

bool IsCtrlModifier(int modifier) { return modifier >= 5 && modifier <= 8; }  // Ctrl (+Shift/Alt)

// Cursor keys by the final letter of "ESC [ ... X" or "ESC O X".
uint8_t CursorKey(uint8_t final, int modifier) {
  bool ctrl = IsCtrlModifier(modifier);
  switch (final) {
    case 'A': return ctrl ? PcExt::CtrlUp : PcExt::Up;
    case 'B': return ctrl ? PcExt::CtrlDown : PcExt::Down;
    case 'C': return ctrl ? PcExt::CtrlRight : PcExt::Right;
    case 'D': return ctrl ? PcExt::CtrlLeft : PcExt::Left;
    case 'H': return ctrl ? PcExt::CtrlHome : PcExt::Home;
    case 'F': return ctrl ? PcExt::CtrlEnd : PcExt::End;
    case 'P': return PcExt::F1;
    case 'Q': return PcExt::F1 + 1;
    case 'R': return PcExt::F1 + 2;
    case 'S': return PcExt::F1 + 3;
    case 'Z': return PcExt::ShiftTab;
    default: return 0;
  }
}

// "ESC [ n ~" keys by n.
uint8_t TildeKey(int n, int modifier) {
  bool ctrl = IsCtrlModifier(modifier);
  switch (n) {
    case 1: case 7: return ctrl ? PcExt::CtrlHome : PcExt::Home;
    case 2: return ctrl ? PcExt::CtrlIns : PcExt::Ins;
    case 3: return ctrl ? PcExt::CtrlDel : PcExt::Del;
    case 4: case 8: return ctrl ? PcExt::CtrlEnd : PcExt::End;
    case 5: return ctrl ? PcExt::CtrlPgUp : PcExt::PgUp;
    case 6: return ctrl ? PcExt::CtrlPgDn : PcExt::PgDn;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(PcExt::F1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(PcExt::F1 + n - 12);
    case 23: return PcExt::F11;
    case 24: return PcExt::F12;
    default: return 0;
  }
}

// "ESC [ params final": params are digits and ';' (anything else there marks a sequence that
// is no key, such as a private report), then intermediates, then the final byte.
KeyDecode Csi(const uint8_t* in, size_t n, bool more) {
  size_t i = 2;
  if (n > 2 && in[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (n == 3) return more ? Need() : Char(1, kEsc);
    uint8_t f = in[3];
    return (f >= 'A' && f <= 'E') ? Ext(4, static_cast<uint8_t>(PcExt::F1 + f - 'A')) : Nothing(4);
  }
  int params[2] = {0, 0};
  int count = 0;
  bool keyLike = true;
  for (; i < n && in[i] >= 0x30 && in[i] <= 0x3F; ++i) {
    uint8_t b = in[i];
    if (b >= '0' && b <= '9') {
      if (count < 2 && params[count] < 1000) params[count] = params[count] * 10 + (b - '0');
    } else if (b == ';') {
      ++count;
    } else {
      keyLike = false;
    }
    if (i >= kMaxSequence) return Nothing(i + 1);
  }
  for (; i < n && in[i] >= 0x20 && in[i] <= 0x2F; ++i) {
    keyLike = false;
    if (i >= kMaxSequence) return Nothing(i + 1);
  }
  if (i == n) return more ? Need() : Char(1, kEsc);
  uint8_t final = in[i];
  if (final < 0x40 || final > 0x7E) return Char(1, kEsc);  // broken off: Esc, then the rest
  size_t used = i + 1;
  if (!keyLike) return Nothing(used);
  int modifier = count >= 1 ? params[1] : 0;
  if (final == '~') return Ext(used, TildeKey(params[0], modifier));
  return Ext(used, CursorKey(final, modifier));
}

KeyDecode Ss3(const uint8_t* in, size_t n, bool more) {
  if (n == 2) return more ? Need() : Ext(2, PcAltCode('O'));
  uint8_t final = in[2];
  if (final == 'M') return Char(3, 13);  // Enter of the keypad
  if (final < 0x40 || final > 0x7E) return Ext(2, PcAltCode('O'));
  return Ext(3, CursorKey(final, 0));
}

KeyDecode Escape(const uint8_t* in, size_t n, bool more) {
  if (n == 1) return more ? Need() : Char(1, kEsc);
  uint8_t next = in[1];
  if (next == '[') return Csi(in, n, more);
  if (next == 'O') return Ss3(in, n, more);
  uint8_t alt = PcAltCode(next);
  if (alt) return Ext(2, alt);
  return Char(1, kEsc);  // Esc on its own, the next byte is a key of its own
}

int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

KeyDecode Utf8(const uint8_t* in, size_t n, bool more) {
  int len = Utf8Length(in[0]);
  if (len == 0) return Nothing(1);
  char32_t u = in[0] & (0x3F >> (len - 1));
  for (int k = 1; k < len; ++k) {
    if (static_cast<size_t>(k) >= n) return more ? Need() : Nothing(k);
    if ((in[k] & 0xC0) != 0x80) return Nothing(k);
    u = (u << 6) | (in[k] & 0x3F);
  }
  int c = UnicodeToCp437(u);
  return c < 0 ? Nothing(len) : Char(len, static_cast<uint8_t>(c));
}

}  // namespace

uint8_t PcAltCode(uint8_t c) {
  static const char kTop[] = "qwertyuiop";
  static const char kMiddle[] = "asdfghjkl";
  static const char kBottom[] = "zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  for (int i = 0; kTop[i]; ++i) if (kTop[i] == c) return static_cast<uint8_t>(16 + i);
  for (int i = 0; kMiddle[i]; ++i) if (kMiddle[i] == c) return static_cast<uint8_t>(30 + i);
  for (int i = 0; kBottom[i]; ++i) if (kBottom[i] == c) return static_cast<uint8_t>(44 + i);
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + c - '1');
  if (c == '0') return 129;
  return 0;
}

KeyDecode DecodeKeyBytes(const uint8_t* input, size_t n, bool more) {
  if (n == 0) return Need();
  uint8_t b = input[0];
  if (b == kEsc) return Escape(input, n, more);
  if (b < 0x80) return PlainByte(b);
  return Utf8(input, n, more);
}
