// The terminal key-sequence decoder: xterm-style CSI and SS3 sequences with their modifier
// parameters, the rxvt and Linux console variants, Esc as the prefix for Alt, UTF-8 characters
// into code page 437.
#include "platform/terminal/term_keys.h"

#include "platform/terminal/term_cp437.h"

namespace {

constexpr uint8_t Esc = 27;
constexpr size_t MaxSequence = 32;  // a longer escape sequence is no key: dropped whole
constexpr size_t StringHold = 64;   // a string reply longer than this is skipped as it comes
constexpr uint8_t Bel = 7, Can = 0x18, Sub = 0x1A;

// Modifier bits: xterm's modifier parameter is one more than these. Meta counts as Alt.
constexpr int Shift = 1, Alt = 2, Ctrl = 4, Meta = 8;
constexpr int BadModifier = -1;

// The keys that have codes of their own with Shift, Ctrl or Alt.
enum NamedKey : uint8_t {
  UpKey,
  DownKey,
  LeftKey,
  RightKey,
  HomeKey,
  EndKey,
  PgUpKey,
  PgDnKey,
  InsKey,
  DelKey,
  CenterKey,
  BackTabKey,
  F1Key,
  F12Key = F1Key + 11,
  NoNamedKey = 0xFF
};

struct NavCodes {
  uint8_t plain, ctrl, alt;  // 0: the PC keyboard has no such key
};

constexpr NavCodes NavCodeTable[] = {
    {PcExt::Up, PcExt::CtrlUp, PcExt::AltUp},
    {PcExt::Down, PcExt::CtrlDown, PcExt::AltDown},
    {PcExt::Left, PcExt::CtrlLeft, PcExt::AltLeft},
    {PcExt::Right, PcExt::CtrlRight, PcExt::AltRight},
    {PcExt::Home, PcExt::CtrlHome, PcExt::AltHome},
    {PcExt::End, PcExt::CtrlEnd, PcExt::AltEnd},
    {PcExt::PgUp, PcExt::CtrlPgUp, PcExt::AltPgUp},
    {PcExt::PgDn, PcExt::CtrlPgDn, PcExt::AltPgDn},
    {PcExt::Ins, PcExt::CtrlIns, PcExt::AltIns},
    {PcExt::Del, PcExt::CtrlDel, PcExt::AltDel},
    {PcExt::Center, PcExt::CtrlCenter, 0},  // keypad 5: Alt with it types by number on a PC
    {PcExt::ShiftTab, PcExt::CtrlTab, PcExt::AltTab},
};

// The PC code of a named key with modifiers: Alt wins over Ctrl over Shift; Shift alone leaves
// the cursor keys as they are. 0 when the PC keyboard has none.
uint8_t PcCode(uint8_t key, int mods) {
  bool alt = mods & (Alt | Meta), ctrl = mods & Ctrl, shift = mods & Shift;
  if (key >= F1Key) {
    int f = key - F1Key;
    if (f < 10) {
      uint8_t base = alt ? PcExt::AltF1 : ctrl ? PcExt::CtrlF1 : shift ? PcExt::ShiftF1 : PcExt::F1;
      return static_cast<uint8_t>(base + f);
    }
    uint8_t base = alt     ? PcExt::AltF11
                   : ctrl  ? PcExt::CtrlF11
                   : shift ? PcExt::ShiftF11
                           : PcExt::F11;
    return static_cast<uint8_t>(base + f - 10);
  }
  const NavCodes& c = NavCodeTable[key];
  return alt ? c.alt : ctrl ? c.ctrl : c.plain;
}

// What a stretch of input is, before it becomes key bytes.
enum class Kind : uint8_t { Need, NotAKey, ReplyGoesOn, SequenceGoesOn, Named, Char, Ext, Unknown };

struct Parsed {
  Kind kind;
  size_t used;
  uint8_t value;  // the named key, the character or the extended code
  int mods;       // the modifier bits of a named key
};

Parsed Need() { return {Kind::Need, 0, 0, 0}; }
Parsed NotAKey(size_t used) { return {Kind::NotAKey, used, 0, 0}; }
Parsed Named(size_t used, uint8_t key, int mods) { return {Kind::Named, used, key, mods}; }
Parsed CharKey(size_t used, uint8_t c) { return {Kind::Char, used, c, 0}; }
Parsed ExtKey(size_t used, uint8_t code) { return {Kind::Ext, used, code, 0}; }
Parsed Unknown(size_t used) { return {Kind::Unknown, used, 0, 0}; }
Parsed ReplyGoesOn(size_t used) { return {Kind::ReplyGoesOn, used, 0, 0}; }
Parsed SequenceGoesOn(size_t used) { return {Kind::SequenceGoesOn, used, 0, 0}; }

Parsed AltWithByte(size_t used, uint8_t c) {
  uint8_t code = PcAltCode(c);
  return code ? ExtKey(used, code) : Unknown(used);
}

// The key that came right behind an Esc, taken as pressed with Alt.
Parsed WithAlt(const Parsed& k) {
  switch (k.kind) {
    case Kind::Need: return k;
    case Kind::NotAKey:
    case Kind::ReplyGoesOn:
    case Kind::SequenceGoesOn: return CharKey(1, Esc);  // a report behind a lone Esc: Esc, then it
    case Kind::Named: return Named(k.used + 1, k.value, k.mods | Alt);
    case Kind::Char: return AltWithByte(k.used + 1, k.value);
    default: return Unknown(k.used + 1);
  }
}

int ModifierBits(int param) {
  if (param <= 1) return 0;  // none given, or 1: no modifier
  if (param > 16) return BadModifier;
  return param - 1;
}

bool IsParamByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

struct Params {
  int value[2];  // the first two parameters (0 when not given)
  int count;     // the number of ';' (parameters after the first)
  bool plain;    // digits and ';' only: anything else marks a report, not a key
};

void AddParamByte(Params& p, uint8_t b) {
  if (IsDigit(b)) {
    int& v = p.value[p.count < 2 ? p.count : 1];
    if (p.count < 2 && v < 1000) v = v * 10 + (b - '0');
  } else if (b == ';') {
    if (p.count < 8) ++p.count;
  } else {
    p.plain = false;  // a private marker such as '?', or a sub-parameter
  }
}

// The key of a cursor or function key by its final letter ("ESC [ 1 ; m X" or "ESC O X").
uint8_t LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return UpKey;
    case 'B': return DownKey;
    case 'C': return RightKey;
    case 'D': return LeftKey;
    case 'H': return HomeKey;
    case 'F': return EndKey;
    case 'E':
    case 'G': return CenterKey;  // keypad 5 (G on the Linux console)
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return static_cast<uint8_t>(F1Key + final - 'P');
    case 'Z': return BackTabKey;
    default: return NoNamedKey;
  }
}

// rxvt's arrows with a modifier end in a small letter: a Up, b Down, c Right, d Left.
uint8_t RxvtArrow(uint8_t final) {
  static const uint8_t Arrows[] = {UpKey, DownKey, RightKey, LeftKey};
  return Arrows[final - 'a'];
}

// "ESC [ n ~" keys by n.
uint8_t NumberKey(int n) {
  switch (n) {
    case 1:
    case 7: return HomeKey;
    case 2: return InsKey;
    case 3: return DelKey;
    case 4:
    case 8: return EndKey;
    case 5: return PgUpKey;
    case 6: return PgDnKey;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<uint8_t>(F1Key + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<uint8_t>(F1Key + n - 12);
    case 23:
    case 24: return static_cast<uint8_t>(F1Key + n - 13);
    default: return NoNamedKey;
  }
}

// "ESC [ n ; m ~" of xterm; rxvt ends the same numbers with '^' for Ctrl, '@' for Ctrl and
// Shift, '$' for Shift.
Parsed NumberedKey(uint8_t final, const Params& p, size_t used) {
  if (final == '~' && (p.value[0] == 200 || p.value[0] == 201)) return NotAKey(used);  // paste
  if (p.count > 1) return Unknown(used);
  int mods = BadModifier;
  if (final == '~')
    mods = ModifierBits(p.count == 1 ? p.value[1] : 0);
  else if (p.count == 0)
    mods = final == '^' ? Ctrl : final == '@' ? Ctrl | Shift : Shift;
  uint8_t key = NumberKey(p.value[0]);
  if (key == NoNamedKey || mods == BadModifier) return Unknown(used);
  return Named(used, key, mods);
}

Parsed CsiKey(uint8_t final, const Params& p, size_t used) {
  bool anyParam = p.count > 0 || p.value[0] > 0;
  switch (final) {
    case '~':
    case '^':
    case '@':
    case '$': return NumberedKey(final, p, used);
    case 'I':
    case 'O': return NotAKey(used);  // focus in and out
    case 'n':
    case 't':
    case 'x':
    case 'y': return NotAKey(used);  // status reports
    case 'c':
      if (anyParam) return NotAKey(used);
      break;  // device attributes
    case 'M':
      if (anyParam) return NotAKey(used);
      break;  // a mouse event (urxvt)
    case 'R':
      if (p.count > 0 && p.value[0] > 1) return NotAKey(used);
      break;  // cursor report
    default: break;
  }
  if (final >= 'a' && final <= 'd') {  // rxvt's Shift with an arrow
    return anyParam ? Unknown(used) : Named(used, RxvtArrow(final), Shift);
  }
  uint8_t key = LetterKey(final);
  if (key == NoNamedKey || p.count > 1 || (p.count == 1 && p.value[0] > 1)) return Unknown(used);
  int mods = ModifierBits(p.count == 1 ? p.value[1] : p.value[0]);
  return mods == BadModifier ? Unknown(used) : Named(used, key, mods);
}

// The Linux console's F1-F5: ESC [ [ A..E.
Parsed LinuxConsoleKey(const uint8_t* in, size_t n, bool more) {
  if (n == 3) return more ? Need() : Unknown(3);
  uint8_t f = in[3];
  if (f >= 'A' && f <= 'E') return Named(4, static_cast<uint8_t>(F1Key + f - 'A'), 0);
  return Unknown(IsFinal(f) ? 4 : 3);
}

// A sequence broken off (or cut short) after its parameters: the part that came is one key,
// unless it was a report or too long to be a key.
Parsed BrokenOff(const Params& p, size_t used) {
  return p.plain && used <= MaxSequence ? Unknown(used) : NotAKey(used);
}

// A mouse event in the oldest form: "ESC [ M" and three bytes of button and position.
Parsed X10Mouse(size_t n, bool more) {
  constexpr size_t Length = 6;
  if (n >= Length) return NotAKey(Length);
  return more ? Need() : NotAKey(n);
}

// "ESC [ params intermediates final". "ESC [" with nothing that can go on a sequence is Alt-[.
Parsed Csi(const uint8_t* in, size_t n, bool more) {
  if (n == 2) return more ? Need() : ExtKey(2, PcAltCode('['));
  if (in[2] == '[') return LinuxConsoleKey(in, n, more);
  if (in[2] == 'M') return X10Mouse(n, more);
  Params p{{0, 0}, 0, true};
  size_t i = 2;
  for (; i < n && IsParamByte(in[i]); ++i) AddParamByte(p, in[i]);
  // rxvt's Shift ends "ESC [ n $", though '$' is an intermediate byte elsewhere.
  bool rxvtShift = i > 2 && i < n && in[i] == '$' && p.plain && p.count == 0;
  if (!rxvtShift) {
    for (; i < n && IsIntermediate(in[i]); ++i) p.plain = false;
    if (i == n && n > StringHold) return SequenceGoesOn(n);  // no key: its end is skipped
    if (i == n) return more ? Need() : BrokenOff(p, n);
    if (!IsFinal(in[i])) return i == 2 ? ExtKey(2, PcAltCode('[')) : BrokenOff(p, i);
  }
  size_t used = i + 1;
  if (!p.plain || used > MaxSequence) return NotAKey(used);
  return CsiKey(in[i], p, used);
}

// The application keypad's keys as the characters they type.
uint8_t KeypadChar(uint8_t final) {
  if (final >= 'p' && final <= 'y') return static_cast<uint8_t>('0' + final - 'p');
  switch (final) {
    case 'M': return 13;
    case 'X': return '=';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    default: return 0;
  }
}

Parsed Ss3Key(uint8_t final, const Params& p, size_t used) {
  if (p.count > 1) return Unknown(used);
  int mods = ModifierBits(p.count == 1 ? p.value[1] : p.value[0]);
  if (mods == BadModifier) return Unknown(used);
  if (final >= 'a' && final <= 'd') return Named(used, RxvtArrow(final), mods | Ctrl);  // rxvt
  uint8_t key = LetterKey(final);
  if (key != NoNamedKey) return Named(used, key, mods);
  uint8_t c = KeypadChar(final);
  return c ? CharKey(used, c) : Unknown(used);
}

// "ESC O final", with a modifier parameter before the final as some terminals send it.
// "ESC O" with nothing that can go on a sequence is Alt-O.
Parsed Ss3(const uint8_t* in, size_t n, bool more) {
  if (n == 2) return more ? Need() : ExtKey(2, PcAltCode('O'));
  Params p{{0, 0}, 0, true};
  size_t i = 2;
  for (; i < n && (IsDigit(in[i]) || in[i] == ';'); ++i) AddParamByte(p, in[i]);
  if (i == n) return more ? Need() : BrokenOff(p, n);
  if (!IsFinal(in[i])) return i == 2 ? ExtKey(2, PcAltCode('O')) : BrokenOff(p, i);
  size_t used = i + 1;
  if (used > MaxSequence) return NotAKey(used);
  return Ss3Key(in[i], p, used);
}

int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A character outside ASCII; one the code page has no typed character for is an unknown key,
// and so are bytes that form no character.
Parsed Utf8(const uint8_t* in, size_t n, bool more) {
  static const char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};  // below: an overlong form
  int len = Utf8Length(in[0]);
  if (len == 0) return Unknown(1);
  char32_t u = in[0] & (0x3F >> (len - 1));
  for (int k = 1; k < len; ++k) {
    if (static_cast<size_t>(k) >= n) return more ? Need() : Unknown(static_cast<size_t>(k));
    if ((in[k] & 0xC0) != 0x80) return Unknown(static_cast<size_t>(k));
    u = (u << 6) | (in[k] & 0x3F);
  }
  size_t used = static_cast<size_t>(len);
  if (u < Least[len] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return Unknown(used);
  int c = UnicodeToCp437(u);
  return c < 0 ? Unknown(used) : CharKey(used, static_cast<uint8_t>(c));
}

// Whether the byte after ESC ], ESC P or ESC _ opens a reply: operating-system command
// replies begin with their number, device control string replies with a number or one of
// their markers, application program command replies (graphics) with G. Anything else is Alt
// with the key.
bool OpensStringReply(uint8_t introducer, uint8_t first) {
  if (introducer == ']') return IsDigit(first);
  if (introducer == 'P')
    return IsDigit(first) || first == '!' || first == '>' || first == '$' || first == '+' ||
           first == '=' || first == '|';
  return first == 'G';
}

bool IsStringIntroducer(uint8_t b) { return b == ']' || b == 'P' || b == '_'; }

// A string reply: "ESC ]", "ESC P" or "ESC _", its text, then BEL or ST (Esc and a backslash).
Parsed StringReply(const uint8_t* in, size_t n, bool more) {
  if (n == 2) return more ? Need() : AltWithByte(2, in[1]);
  if (!OpensStringReply(in[1], in[2])) return AltWithByte(2, in[1]);
  bool ended = false;
  size_t body = SkipStringReply(in + 2, n - 2, more, ended);
  if (ended) return NotAKey(2 + body);
  if (more && n < StringHold) return Need();
  return ReplyGoesOn(2 + body);
}

// Esc Esc: Alt-Esc, or rxvt's Alt with a key sequence (ESC ESC [ A is Alt-Up).
Parsed EscEsc(const uint8_t* in, size_t n, bool more) {
  if (n == 2) return more ? Need() : ExtKey(2, PcExt::AltEsc);
  if (in[2] == '[') return WithAlt(Csi(in + 1, n - 1, more));
  if (in[2] == 'O') return WithAlt(Ss3(in + 1, n - 1, more));
  return ExtKey(2, PcExt::AltEsc);
}

// An Esc alone is the Esc key; with another byte in the same read, the start of a sequence or
// Alt with that key (terminals send Alt-x as Esc x).
Parsed Escape(const uint8_t* in, size_t n, bool more) {
  if (n == 1) return more ? Need() : CharKey(1, Esc);
  uint8_t next = in[1];
  if (next == '[') return Csi(in, n, more);
  if (next == 'O') return Ss3(in, n, more);
  if (next == Esc) return EscEsc(in, n, more);
  if (IsStringIntroducer(next)) return StringReply(in, n, more);
  if (next >= 0x80) return WithAlt(Utf8(in + 1, n - 1, more));
  return AltWithByte(2, next);
}

Parsed PlainByte(uint8_t b) {
  if (b == 0) return ExtKey(1, PcExt::CtrlAt);  // Ctrl-@ / Ctrl-Space
  if (b == 127) return CharKey(1, 8);           // the Backspace key of most terminals
  return CharKey(1, b);
}

KeyDecode KeyBytes(const Parsed& k) {
  switch (k.kind) {
    case Kind::Need: return KeyDecode{0, {0, 0}, 0, GoesOn::No};
    case Kind::NotAKey: return KeyDecode{k.used, {0, 0}, 0, GoesOn::No};
    case Kind::ReplyGoesOn: return KeyDecode{k.used, {0, 0}, 0, GoesOn::StringReply};
    case Kind::SequenceGoesOn: return KeyDecode{k.used, {0, 0}, 0, GoesOn::ControlSequence};
    case Kind::Char: return KeyDecode{k.used, {k.value, 0}, 1, GoesOn::No};
    case Kind::Ext: return KeyDecode{k.used, {0, k.value}, 2, GoesOn::No};
    case Kind::Named: {
      uint8_t code = PcCode(k.value, k.mods);
      return KeyDecode{k.used, {0, code ? code : PcExt::NoPcKey}, 2, GoesOn::No};
    }
    case Kind::Unknown: break;
  }
  return KeyDecode{k.used, {0, PcExt::NoPcKey}, 2, GoesOn::No};
}

}  // namespace

uint8_t PcAltCode(uint8_t c) {
  static const char Top[] = "qwertyuiop";
  static const char Middle[] = "asdfghjkl";
  static const char Bottom[] = "zxcvbnm";
  static const char ShiftedDigits[] = ")!@#$%^&*(";  // by the digit on the same key
  struct Punctuation {
    char plain, shifted;
    uint8_t code;
  };
  static const Punctuation PunctuationTable[] = {
      {'-', '_', 130}, {'=', '+', 131}, {'[', '{', 26}, {']', '}', 27},
      {';', ':', 39},  {'\'', '"', 40}, {'`', '~', 41}, {'\\', '|', 43},
      {',', '<', 51},  {'.', '>', 52},  {'/', '?', 53},
  };
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  for (int i = 0; Top[i]; ++i)
    if (Top[i] == c) return static_cast<uint8_t>(16 + i);
  for (int i = 0; Middle[i]; ++i)
    if (Middle[i] == c) return static_cast<uint8_t>(30 + i);
  for (int i = 0; Bottom[i]; ++i)
    if (Bottom[i] == c) return static_cast<uint8_t>(44 + i);
  for (int d = 0; d < 10; ++d) {
    if (c == '0' + d || c == static_cast<uint8_t>(ShiftedDigits[d])) {
      return static_cast<uint8_t>(d == 0 ? 129 : 119 + d);
    }
  }
  for (const Punctuation& p : PunctuationTable) {
    if (c == static_cast<uint8_t>(p.plain) || c == static_cast<uint8_t>(p.shifted)) return p.code;
  }
  switch (c) {
    case ' ': return PcExt::AltSpace;
    case Esc: return PcExt::AltEsc;
    case 8:
    case 127: return PcExt::AltBackspace;
    case 9: return PcExt::AltTab;
    case 13: return PcExt::AltEnter;
    default: return 0;
  }
}

size_t SkipStringReply(const uint8_t* input, size_t n, bool more, bool& ended) {
  ended = true;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = input[i];
    if (b == Bel || b == Can || b == Sub) return i + 1;
    if (b != Esc) continue;
    if (i + 1 < n) return input[i + 1] == '\\' ? i + 2 : i;
    ended = !more;  // an Esc at the end: ST, or the start of what comes next
    return i;
  }
  ended = false;
  return n;
}

size_t SkipContinuation(GoesOn what, const uint8_t* input, size_t n, bool more, bool& ended) {
  if (what == GoesOn::StringReply) return SkipStringReply(input, n, more, ended);
  ended = what == GoesOn::No;
  for (size_t i = 0; !ended && i < n; ++i) {
    uint8_t b = input[i];
    if (IsParamByte(b) || IsIntermediate(b)) continue;
    ended = true;
    return IsFinal(b) ? i + 1 : i;
  }
  return ended ? 0 : n;
}

KeyDecode DecodeKeyBytes(const uint8_t* input, size_t n, bool more) {
  if (n == 0) return KeyDecode{0, {0, 0}, 0, GoesOn::No};
  uint8_t b = input[0];
  if (b == Esc) return KeyBytes(Escape(input, n, more));
  if (b < 0x80) return KeyBytes(PlainByte(b));
  return KeyBytes(Utf8(input, n, more));
}
