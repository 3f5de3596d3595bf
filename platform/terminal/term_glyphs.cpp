// The choice of how each screen byte is shown: the Unicode glyph, the terminal's line-drawing
// set, the locale's own character set, or an ASCII stand-in.
#include "platform/terminal/term_glyphs.h"

#include <cstring>
#include <cwchar>

#include "platform/terminal/term_cp437.h"

namespace {

// ASCII stand-ins by screen byte: the control range's glyphs (0-31), the house (127) and the
// upper half (128-255). Letters lose their accents, frames become + - = | and shades #.
constexpr char LowStandIns[33] = " oo****oooomfdd*><|!PS_|^v><L-^v";
constexpr char HighStandIns[129] =
    "CueaaaaceeeiiiAA"   // 128: accented letters
    "EaAooouuyOUcLYPf"   // 144: letters and currency signs
    "aiounNao?--%%!<>"   // 160: letters, ordinals, fractions, quotes
    "###|++++++|+++++"   // 176: shades, the right-hand frame pieces
    "++++-++++++++=++"   // 192: the left-hand and middle frame pieces
    "+++++++++++#####"   // 208: more frame pieces and the blocks
    "aBGpEsutOOOd8oen"   // 224: Greek letters and mathematics
    "=+><()/~o..vn2# ";  // 240: mathematics, the small square and the fixed space

// The VT100 line-drawing letters that can stand for a glyph, best first (none: "").
// Frames with double lines are drawn with single ones: the set has no others.
struct LineLetters {
  uint8_t byte;
  const char* letters;
};

constexpr LineLetters FramePieces[] = {
    {176, "ha"}, {177, "a"}, {178, "a"}, {179, "x"}, {180, "u"}, {181, "u"}, {182, "u"}, {183, "k"},
    {184, "k"},  {185, "u"}, {186, "x"}, {187, "k"}, {188, "j"}, {189, "j"}, {190, "j"}, {191, "k"},
    {192, "m"},  {193, "v"}, {194, "w"}, {195, "t"}, {196, "q"}, {197, "n"}, {198, "t"}, {199, "t"},
    {200, "m"},  {201, "l"}, {202, "v"}, {203, "w"}, {204, "t"}, {205, "q"}, {206, "n"}, {207, "v"},
    {208, "v"},  {209, "w"}, {210, "w"}, {211, "m"}, {212, "m"}, {213, "l"}, {214, "l"}, {215, "n"},
    {216, "n"},  {217, "j"}, {218, "l"}, {219, "0"}, {220, "0"}, {221, "0"}, {222, "0"}, {223, "0"},
};

// Symbols the line-drawing set also has, used when the locale lacks them.
constexpr LineLetters Symbols[] = {
    {4, "`"},   {7, "~"},   {24, "-"},  {25, "."},  {26, "+"},  {27, ","},  {156, "}"},
    {227, "{"}, {241, "g"}, {242, "z"}, {243, "y"}, {248, "f"}, {249, "~"}, {250, "~"},
};

const char* LettersOf(const LineLetters* table, size_t n, uint8_t c) {
  for (size_t i = 0; i < n; ++i) {
    if (table[i].byte == c) return table[i].letters;
  }
  return nullptr;
}

bool Present(const char* s) { return s && s != reinterpret_cast<const char*>(-1) && *s; }

// The terminal's byte for a VT100 letter, from its acsc pairs; 0 when it has none.
char TerminalLetter(const char* acsc, char letter) {
  if (!Present(acsc)) return 0;
  size_t n = std::strlen(acsc);
  for (size_t i = 0; i + 1 < n; i += 2) {
    if (acsc[i] == letter) return acsc[i + 1];
  }
  return 0;
}

void SetText(GlyphTable& t, int c, const char* bytes, size_t n) {
  if (n >= GlyphTextCap) n = 0;
  std::memcpy(t.text[c], bytes, n);
  t.text[c][n] = 0;
  t.len[c] = static_cast<uint8_t>(n);
}

size_t Utf8Bytes(char32_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}

// The glyph in the locale's own character set, one column wide; false when it has none.
bool TryLocale(GlyphTable& t, int c, char32_t u) {
  char bytes[16];
  std::mbstate_t state{};
  size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(u), &state);
  if (n == static_cast<size_t>(-1) || n == 0 || n > 8 || wcwidth(static_cast<wchar_t>(u)) != 1) {
    return false;
  }
  t.kind[c] = GlyphKind::Wide;
  t.wide[c] = u;
  SetText(t, c, bytes, n);
  return true;
}

bool TryLineDrawing(GlyphTable& t, int c, const char* letters, const char* acsc, const char* smacs,
                    const char* rmacs) {
  if (!letters || !Present(smacs) || !Present(rmacs)) return false;
  for (const char* l = letters; *l; ++l) {
    char shown = TerminalLetter(acsc, *l);
    if (!shown) continue;
    size_t on = std::strlen(smacs), off = std::strlen(rmacs);
    if (on + off + 1 >= GlyphTextCap) return false;
    char bytes[GlyphTextCap];
    std::memcpy(bytes, smacs, on);
    bytes[on] = shown;
    std::memcpy(bytes + on + 1, rmacs, off);
    t.kind[c] = GlyphKind::LineDrawing;
    t.letter[c] = *l;
    SetText(t, c, bytes, on + 1 + off);
    return true;
  }
  return false;
}

void UseStandIn(GlyphTable& t, int c) {
  char s = AsciiStandIn(static_cast<uint8_t>(c));
  t.kind[c] = GlyphKind::Ascii;
  t.letter[c] = s;
  SetText(t, c, &s, 1);
}

}  // namespace

char AsciiStandIn(uint8_t c) {
  if (c < 32) return LowStandIns[c];
  if (c == 127) return '^';
  if (c >= 128) return HighStandIns[c - 128];
  return static_cast<char>(c);
}

void BuildGlyphTable(GlyphTable& t, bool utf8, const char* acsc, const char* smacs,
                     const char* rmacs) {
  constexpr size_t Frames = sizeof FramePieces / sizeof FramePieces[0];
  constexpr size_t Syms = sizeof Symbols / sizeof Symbols[0];
  for (int c = 0; c < 256; ++c) {
    char32_t u = Cp437ToUnicode(static_cast<uint8_t>(c));
    t.wide[c] = u;
    t.letter[c] = 0;
    if (utf8 || (u >= 0x20 && u < 0x7F)) {
      char bytes[4];
      t.kind[c] = GlyphKind::Wide;
      SetText(t, c, bytes, Utf8Bytes(u, bytes));
      continue;
    }
    const char* frame = LettersOf(FramePieces, Frames, static_cast<uint8_t>(c));
    if (frame) {
      if (!TryLineDrawing(t, c, frame, acsc, smacs, rmacs)) UseStandIn(t, c);
      continue;
    }
    if (TryLocale(t, c, u)) continue;
    if (TryLineDrawing(t, c, LettersOf(Symbols, Syms, static_cast<uint8_t>(c)), acsc, smacs,
                       rmacs)) {
      continue;
    }
    UseStandIn(t, c);
  }
}
