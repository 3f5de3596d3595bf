// The terminal key-sequence decoder, the code page 437 table and the final-screen text.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/term_cp437.h"
#include "platform/term_keys.h"
#include "platform/term_render.h"

namespace {

// Checks how raw terminal bytes become PC key codes, how code page 437 maps to Unicode and back,
// and what text a finished screen is turned into. The decoder tests go through one call that
// reports the bytes it used and up to two codes; using none means it waits for more input, which
// it may do only while `more` is true. One table of sequences serves two tests, once whole and
// once cut at every length. The screen test builds a cell buffer by hand and searches the rendered
// text for exact escape sequences.
KeyDecode Decode(const std::string& bytes, bool more) {
  return DecodeKeyBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), more);
}

// Joins the codes with commas, so an extended key reads "0,72" and a decode without a key gives
// the empty string.
std::string Codes(const KeyDecode& k) {
  std::string s;
  for (int i = 0; i < k.outLen; ++i) s += (i ? "," : "") + std::to_string(k.out[i]);
  return s;
}

struct SequenceCase {
  std::string bytes;
  const char* codes;  // "" for a sequence that is no key
};

// No entry may begin with a shorter sequence that is complete by itself, since the prefix test
// expects every cut-off form to wait. Literals such as "\x1b" "A" are split because a hex escape
// would otherwise take the A as another digit.
const std::vector<SequenceCase> kSequences = {
    {"\x1b[A", "0,72"},      {"\x1b[B", "0,80"},      {"\x1b[C", "0,77"},
    {"\x1b[D", "0,75"},      {"\x1bOA", "0,72"},      {"\x1bOD", "0,75"},
    {"\x1b[H", "0,71"},      {"\x1b[F", "0,79"},      {"\x1bOH", "0,71"},
    {"\x1bOF", "0,79"},      {"\x1b[1~", "0,71"},     {"\x1b[7~", "0,71"},
    {"\x1b[4~", "0,79"},     {"\x1b[8~", "0,79"},     {"\x1b[2~", "0,82"},
    {"\x1b[3~", "0,83"},     {"\x1b[5~", "0,73"},     {"\x1b[6~", "0,81"},
    {"\x1b[5;5~", "0,132"},  {"\x1b[6;5~", "0,118"},  {"\x1b[1;5D", "0,115"},
    {"\x1b[1;5C", "0,116"},  {"\x1b[1;2A", "0,72"},   {"\x1bOP", "0,59"},
    {"\x1bOQ", "0,60"},      {"\x1bOR", "0,61"},      {"\x1bOS", "0,62"},
    {"\x1b[11~", "0,59"},    {"\x1b[14~", "0,62"},    {"\x1b[15~", "0,63"},
    {"\x1b[17~", "0,64"},    {"\x1b[18~", "0,65"},    {"\x1b[19~", "0,66"},
    {"\x1b[20~", "0,67"},    {"\x1b[21~", "0,68"},    {"\x1b[23~", "0,133"},
    {"\x1b[[A", "0,59"},     {"\x1b[[E", "0,63"},     {"\x1b[Z", "0,15"},
    {"\x1bq", "0,16"},       {"\x1bp", "0,25"},       {"\x1b" "A", "0,30"},
    {"\x1bl", "0,38"},       {"\x1bz", "0,44"},       {"\x1bm", "0,50"},
    {"\x1b" "1", "0,120"},   {"\x1b" "0", "0,129"},   {"\x1bOM", "13"},
    {"\x1b[?1;2c", ""},      {"\x1b[I", ""},          {"\x1b[99~", ""},
    {"\x1b[200~", ""},       {"\x1b[1 q", ""},
};

TEST(KeyDecoder, SequencesGiveThePcCodesAndAreUsedWhole) {
  for (const auto& c : kSequences) {
    // For ESC [ A the input is four bytes and three must be used. The messages leave out the first
    // byte, the ESC, which a terminal would act on.
    KeyDecode k = Decode(c.bytes + "x", true);  // a following key is not taken along
    EXPECT_EQ(k.consumed, c.bytes.size()) << c.bytes.substr(1);
    EXPECT_EQ(Codes(k), c.codes) << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, PlainBytes) {
  // The zero byte is built by count, because the literal "\0" would convert to an empty string and
  // leave nothing to decode.
  struct { std::string bytes; const char* codes; } cases[] = {
      {"a", "97"},  {"\r", "13"},  {"\n", "10"},   {"\t", "9"},     {"\x7f", "8"},
      {"\b", "8"},  {"\x03", "3"}, {"\x1a", "26"}, {std::string(1, '\0'), "0,3"},
      {" ", "32"},  {"~", "126"},
  };
  for (const auto& c : cases) {
    KeyDecode k = Decode(c.bytes, false);
    EXPECT_EQ(k.consumed, 1u);
    EXPECT_EQ(Codes(k), c.codes) << static_cast<int>(c.bytes[0]);
  }
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePageCharacters) {
  struct { std::string bytes; const char* codes; } cases[] = {
      {"\xc3\xa9", "130"},        // e acute
      {"\xc3\xbc", "129"},        // u diaeresis
      {"\xe2\x95\x94", "201"},    // double top-left corner
      {"\xe2\x96\x91", "176"},    // light shade
      {"\xc2\xa0", "255"},        // no-break space
      {"\xe2\x82\xac", ""},       // euro sign: not in the code page
      {"\xf0\x9f\x98\x80", ""},   // emoji: not in the code page
      {"\xe2\x98\xba", ""},       // a glyph of the control range is no typed character
  };
  for (const auto& c : cases) {
    KeyDecode k = Decode(c.bytes, false);
    EXPECT_EQ(k.consumed, c.bytes.size()) << c.bytes;
    EXPECT_EQ(Codes(k), c.codes) << c.bytes;
  }
  // A byte that cannot start a character is used up without giving a key, so the "a" behind it is
  // left for the next call.
  KeyDecode stray = Decode("\x80" "a", false);
  EXPECT_EQ(stray.consumed, 1u);
  EXPECT_EQ(stray.outLen, 0);
  KeyDecode broken = Decode("\xc3" "a", true);  // a lead byte without its continuation
  EXPECT_EQ(broken.consumed, 1u);
  EXPECT_EQ(broken.outLen, 0);
}

TEST(KeyDecoder, IncompleteSequencesWaitThenDecide) {
  for (const auto& c : kSequences) {
    for (size_t len = 1; len < c.bytes.size(); ++len) {
      std::string prefix = c.bytes.substr(0, len);
      // The same bytes are tried twice: with more input possible they must all be left alone, and
      // with none to come at least one must be used, or a reader would be stuck on them.
      EXPECT_EQ(Decode(prefix, true).consumed, 0u) << "prefix of " << c.bytes.substr(1);
      KeyDecode now = Decode(prefix, false);
      EXPECT_GE(now.consumed, 1u) << "prefix of " << c.bytes.substr(1);
      EXPECT_LE(now.consumed, prefix.size());
    }
  }
  EXPECT_EQ(Codes(Decode("\x1b", false)), "27");
  EXPECT_EQ(Decode("\xe2\x95", true).consumed, 0u);
  EXPECT_EQ(Decode("\xe2\x95", false).consumed, 2u);
}

TEST(KeyDecoder, EscFollowedByANonKeyIsEscThenThatKey) {
  // Only the first ESC is used; the second stays in the input, where it still starts a whole arrow
  // sequence.
  KeyDecode k = Decode("\x1b\x1b[A", true);
  EXPECT_EQ(k.consumed, 1u);
  EXPECT_EQ(Codes(k), "27");
  k = Decode("\x1b\r", true);
  EXPECT_EQ(k.consumed, 1u);
  EXPECT_EQ(Codes(k), "27");
  k = Decode("\x1b[\x03", true);  // broken off by a control byte
  EXPECT_EQ(k.consumed, 1u);
  EXPECT_EQ(Codes(k), "27");
}

TEST(KeyDecoder, OverlongSequenceIsDroppedInBoundedSteps) {
  // The input is 203 bytes long. One call may drop at most 40 of them, so a reader gets past the
  // rest by calling again.
  std::string longCsi = "\x1b[" + std::string(200, '1') + "~";
  KeyDecode k = Decode(longCsi, true);
  EXPECT_GE(k.consumed, 1u);
  EXPECT_LE(k.consumed, 40u);
  EXPECT_EQ(k.outLen, 0);
}

// Any byte string is decoded to the end, in steps that always move on, with well-formed keys.
TEST(KeyDecoder, ArbitraryBytesAlwaysProgress) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 rng(20261222);
  const uint8_t interesting[] = {0x1b, '[', 'O', ';', '~', '1', '5', 'A', 0xc3, 0xe2, 0x80, 0x95, 0};
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes(rng() % 40 + 1);
    for (auto& b : bytes) {
      // About half the bytes come from the list, because evenly spread values would seldom form
      // the start of a sequence.
      b = (rng() % 2) ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng());
    }
    size_t pos = 0;
    while (pos < bytes.size()) {
      size_t left = bytes.size() - pos;
      KeyDecode waiting = DecodeKeyBytes(bytes.data() + pos, left, true);
      ASSERT_LE(waiting.consumed, left);
      // A tail that is cut short uses nothing while more may come, so it is decoded again as
      // final; without this second call the loop would never end.
      KeyDecode k = waiting.consumed ? waiting : DecodeKeyBytes(bytes.data() + pos, left, false);
      ASSERT_GE(k.consumed, 1u);
      ASSERT_LE(k.consumed, left);
      ASSERT_LE(k.outLen, 2);
      if (k.outLen == 2) {
        ASSERT_EQ(k.out[0], 0);
      }
      // A single 0 would be taken for the first half of an extended key and swallow the key after
      // it.
      if (k.outLen == 1) {
        ASSERT_NE(k.out[0], 0);
      }
      pos += k.consumed;
    }
  }
}

TEST(Cp437, BoxCharactersAndRoundTrip) {
  struct { uint8_t c; char32_t u; } cases[] = {
      {201, 0x2554}, {205, 0x2550}, {187, 0x2557}, {186, 0x2551}, {200, 0x255A}, {188, 0x255D},
      {0, 0x20},     {1, 0x263A},   {7, 0x2022},   {10, 0x25D9},  {13, 0x266A},  {27, 0x2190},
      {127, 0x2302}, {128, 0xC7},   {225, 0xDF},   {255, 0xA0},   {'A', 'A'},
  };
  for (auto c : cases) EXPECT_EQ(Cp437ToUnicode(c.c), c.u) << int(c.c);
  // The codes below 32 stay out of the round trip: 0, for one, shows as U+0020 just as 32 does, so
  // it could not come back as itself.
  for (int c = 32; c < 256; ++c) {
    if (c == 127) continue;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(c))), c) << c;
  }
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);
}

TEST(FinalScreenText, RowsWithColoursAndGlyphs) {
  uint8_t cells[kScreenBytes];
  for (int i = 0; i < kScreenBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  const char row1[] = "  Done!";
  // Writes the even offsets only, which leaves attribute 7 in the odd ones.
  for (int i = 0; row1[i]; ++i) cells[2 * i] = static_cast<uint8_t>(row1[i]);
  cells[2 * 80] = 201;      // row 2: a corner in yellow on blue
  // Low half 14 is bright (8) plus 6, high half is 1. The PC and the terminal order the colour
  // bits the other way round, so 6 becomes 3 and 1 becomes 4: hence 93 and 44 below.
  cells[2 * 80 + 1] = 0x1E;
  auto render = [&](bool colour, bool sixteen) {
    size_t len = 0;
    const char* out = RenderFinalScreen(cells, colour, sixteen, len);
    return std::string(out, len);
  };
  std::string text = render(true, true);
  // Ten characters of escape sequence and seven of text make the 17.
  EXPECT_EQ(text.substr(0, 17), "\x1b[0;37;40m  Done!");
  // After the corner's three UTF-8 bytes, a reset and an erase to the end of the line take the
  // place of the 79 blanks.
  EXPECT_NE(text.find("\x1b[0;93;44m\xe2\x95\x94\x1b[0m\x1b[K\r\n"), std::string::npos);
  size_t rows = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 1)) ++rows;
  EXPECT_EQ(rows, 25u);
  EXPECT_NE(text.find("\x1b[0m\x1b[K\r\n\x1b[0m\x1b[K\r\n"), std::string::npos) << "blank rows are short";
  // With eight colours, brightness moves into the bold code: 93 becomes 1;33.
  std::string eight = render(true, false);
  EXPECT_NE(eight.find("\x1b[0;1;33;44m"), std::string::npos);
  std::string mono = render(false, false);
  EXPECT_NE(mono.find("\x1b[0;1;7m"), std::string::npos);
  // Foreground codes 30 to 37 and the bright 93 contain a 3, and the screen's own text has none,
  // so one digit is enough to search for.
  EXPECT_EQ(mono.find("3"), std::string::npos) << "no colour codes on a monochrome display";
}

}  // namespace
