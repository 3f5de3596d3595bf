// How screen bytes are shown on terminals of each kind: Unicode in a UTF-8 locale, otherwise
// the line-drawing set for frames, the locale's own characters, and ASCII stand-ins.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "platform/terminal/term_cp437.h"
#include "platform/terminal/term_glyphs.h"

namespace {

// xterm's line-drawing capabilities.
const char* const XtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
const char* const Smacs = "\x1b(0";
const char* const Rmacs = "\x1b(B";

std::string Text(const GlyphTable& t, int c) { return std::string(t.text[c], t.len[c]); }

class GlyphTableTest : public ::testing::Test {
 protected:
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
  GlyphTable table{};
};

TEST_F(GlyphTableTest, Utf8LocaleShowsEveryByteAsItsUnicodeGlyph) {
  BuildGlyphTable(table, true, XtermAcsc, Smacs, Rmacs);
  struct {
    int c;
    const char* utf8;
  } cases[] = {
      {201, "\xe2\x95\x94"}, {205, "\xe2\x95\x90"},
      {129, "\xc3\xbc"},     {0, " "},
      {1, "\xe2\x98\xba"},   {'A', "A"},
      {255, "\xc2\xa0"},
  };
  for (auto c : cases) EXPECT_EQ(Text(table, c.c), c.utf8) << c.c;
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(table.kind[c], GlyphKind::Wide) << c;
    EXPECT_EQ(table.wide[c], Cp437ToUnicode(static_cast<uint8_t>(c))) << c;
  }
}

struct AsciiCase {
  int byte;
  GlyphKind kind;
  char letter;       // the line-drawing letter or the stand-in
  const char* text;  // what the final screen writes
};

// In the C locale: frames and shades from the line-drawing set (double lines as single ones),
// symbols the set has when the locale lacks them, everything else as ASCII.
TEST_F(GlyphTableTest, AsciiLocaleUsesLineDrawingThenStandIns) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  BuildGlyphTable(table, false, XtermAcsc, Smacs, Rmacs);
  const AsciiCase cases[] = {
      {201, GlyphKind::LineDrawing, 'l', "\x1b(0l\x1b(B"},
      {205, GlyphKind::LineDrawing, 'q', "\x1b(0q\x1b(B"},
      {186, GlyphKind::LineDrawing, 'x', "\x1b(0x\x1b(B"},
      {188, GlyphKind::LineDrawing, 'j', "\x1b(0j\x1b(B"},
      {197, GlyphKind::LineDrawing, 'n', "\x1b(0n\x1b(B"},
      {176, GlyphKind::LineDrawing, 'a', "\x1b(0a\x1b(B"},  // no board here: the checkerboard
      {219, GlyphKind::Ascii, '#', "#"},                    // no block in this set
      {248, GlyphKind::LineDrawing, 'f', "\x1b(0f\x1b(B"},  // the degree sign
      {129, GlyphKind::Ascii, 'u', "u"},
      {225, GlyphKind::Ascii, 'B', "B"},
      {1, GlyphKind::Ascii, 'o', "o"},
      {0, GlyphKind::Wide, 0, " "},  // a blank, as the PC shows it
      {255, GlyphKind::Ascii, ' ', " "},
  };
  for (const AsciiCase& c : cases) {
    EXPECT_EQ(table.kind[c.byte], c.kind) << c.byte;
    EXPECT_EQ(table.letter[c.byte], c.letter) << c.byte;
    EXPECT_EQ(Text(table, c.byte), c.text) << c.byte;
  }
  EXPECT_EQ(Text(table, 'A'), "A");
  for (int c = 0; c < 256; ++c) {
    for (char b : Text(table, c)) {
      EXPECT_LT(static_cast<unsigned char>(b), 0x80) << "byte " << c << " is not shown in ASCII";
    }
  }
}

// Without a line-drawing set frames are drawn in ASCII: + at corners and joints, - and = for
// single and double lines across, | down.
TEST_F(GlyphTableTest, WithoutLineDrawingFramesAreAscii) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  for (const char* acsc : {static_cast<const char*>(nullptr), ""}) {
    BuildGlyphTable(table, false, acsc, Smacs, Rmacs);
    std::string frame;
    for (int c : {201, 205, 187, 186, 200, 188, 218, 196, 191, 179, 192, 217}) {
      EXPECT_EQ(table.kind[c], GlyphKind::Ascii) << c;
      frame += Text(table, c);
    }
    EXPECT_EQ(frame, "+=+|+++-+|++");
  }
  BuildGlyphTable(table, false, XtermAcsc, nullptr, Rmacs);
  EXPECT_EQ(table.kind[201], GlyphKind::Ascii) << "no way to switch to the set";
}

// A locale whose character set has a glyph shows it as itself; frames still come from the
// line-drawing set.
TEST_F(GlyphTableTest, TheLocalesOwnCharactersAreUsedWhereItHasThem) {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  BuildGlyphTable(table, false, XtermAcsc, Smacs, Rmacs);
  EXPECT_EQ(table.kind[129], GlyphKind::Wide);
  EXPECT_EQ(Text(table, 129), "\xc3\xbc");
  EXPECT_EQ(table.kind[248], GlyphKind::Wide) << "the locale's degree sign before the set's";
  EXPECT_EQ(table.kind[201], GlyphKind::LineDrawing);
}

TEST(AsciiStandIns, EveryByteHasAPrintableOne) {
  for (int c = 0; c < 256; ++c) {
    char s = AsciiStandIn(static_cast<uint8_t>(c));
    EXPECT_GE(s, 32) << c;
    EXPECT_LT(s, 127) << c;
  }
  EXPECT_EQ(AsciiStandIn('Q'), 'Q');
  EXPECT_EQ(AsciiStandIn(128), 'C');
  EXPECT_EQ(AsciiStandIn(205), '=');
  EXPECT_EQ(AsciiStandIn(186), '|');
  EXPECT_EQ(AsciiStandIn(254), '#');
}

}  // namespace
