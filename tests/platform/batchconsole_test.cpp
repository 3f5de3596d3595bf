// The batch console's plain lines: when the screen is handed on, which stretch of a changed row
// comes out, and which lines count as a failure report's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/batchconsole.h"
#include "platform/console.h"
#include "platform/console_backend.h"

namespace {

// Writes to the screen through the ordinary console calls and checks which lines the batch console
// hands to its output callback. A row is held back until the cursor leaves it, the program waits
// for a key, or a failure report begins. Collect gathers the lines and GiveSpace answers each
// wait; both work on globals that SetUp clears before every test. Settle forces a wait and returns
// what that wait alone brought out.
struct Line {
  int row;
  std::string text;
  bool failure;
  bool operator==(const Line& o) const {
    return row == o.row && text == o.text && failure == o.failure;
  }
};

// GoogleTest finds this by its argument's type and uses it to show readable lines when a
// comparison fails.
void PrintTo(const Line& l, std::ostream* os) {
  *os << "{" << l.row << ", \"" << l.text << "\"" << (l.failure ? ", failure}" : "}");
}

std::vector<Line> lines;
int keysAsked = 0;

uint8_t GiveSpace() {
  ++keysAsked;
  return ' ';
}

void Collect(int row, const char* text, bool failure) { lines.push_back({row, text, failure}); }

class BatchConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lines.clear();
    keysAsked = 0;
    BatchConsoleStart(GiveSpace, Collect);
  }
  void TearDown() override { ConsoleInstallBackend(nullptr); }

  // A wait for a key: the moment the screen is handed on.
  static std::vector<Line> Settle() {
    // Lines that came out before the wait are dropped here, so a test that cares about them must
    // check them before calling Settle.
    lines.clear();
    EXPECT_EQ(KbdReadChar(), ' ');
    return lines;
  }

  static void At(int x, int y, const char* text) {
    ConGotoXY(x, y);
    ConWrite(text);
  }
};

TEST_F(BatchConsoleTest, ARowComesOutOnceWhenTheCursorHasLeftItOrAtTheNextWait) {
  At(6, 19, "Converting data file ... ");
  EXPECT_TRUE(lines.empty()) << "the row the cursor is on may still grow";
  At(6, 20, "Building indexes ... ");
  // The first text ends at column 26, so this one follows it directly on the same row. The cursor
  // has not left row 20, and both texts come out later as one line with three blanks between them.
  At(27, 20, "  Converting SCR ... ");
  EXPECT_EQ(lines, (std::vector<Line>{{19, "Converting data file ...", false}}));
  EXPECT_EQ(Settle(),
            (std::vector<Line>{{20, "Building indexes ...   Converting SCR ...", false}}));
  EXPECT_EQ(Settle(), std::vector<Line>{});
  EXPECT_EQ(keysAsked, 2);
}

struct Rewrite {
  const char* name;
  const char* before;  // written at column 6, then handed on
  int col;             // where the second text is written
  const char* after;
  const char* comesOut;
};

void PrintTo(const Rewrite& c, std::ostream* os) { *os << c.name; }

class RowRewrites : public BatchConsoleTest, public ::testing::WithParamInterface<Rewrite> {};

// The first wait hands on the old text, so the second is judged by what changed since. In
// OnlyAWordInTheMiddle just the two digits at column 13 change, yet the whole "Record 34 of file"
// must come out.
TEST_P(RowRewrites, GiveTheWholeTextTheyChange) {
  At(6, 20, GetParam().before);
  Settle();
  At(GetParam().col, 20, GetParam().after);
  EXPECT_EQ(Settle(), (std::vector<Line>{{20, GetParam().comesOut, false}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowRewrites,
    ::testing::Values(
        // The stages' progress texts follow each other after a wider gap: each comes out alone.
        Rewrite{"AddedBehindAGap", "Building indexes ... ", 27, "  Converting SCR ... ",
                "Converting SCR ..."},
        Rewrite{"SamePrefix", "Could not open A", 6, "Could not create B", "Could not create B"},
        Rewrite{"SameEnding", "Record 12 of file", 6, "Record 34 of file", "Record 34 of file"},
        Rewrite{"OnlyAWordInTheMiddle", "Record 12 of file", 13, "34", "Record 34 of file"}),
    [](const ::testing::TestParamInfo<Rewrite>& i) { return std::string(i.param.name); });

TEST_F(BatchConsoleTest, ABoxOverTextGivesOnlyWhatIsInsideItsFrame) {
  At(6, 9, "want the new files written.  Press Esc to cancel.");
  Settle();
  ConWindow(16, 9, 66, 9);  // the box clears its place first, as the program's boxes do
  ConClearWindow();
  // Back to the full screen, so that the positions below count from the screen's corner and not
  // from the box's.
  ConWindow(1, 1, ScreenCols, ScreenRows);
  ConGotoXY(16, 9);
  ConWriteChar(186);
  ConWrite("There is a disk error on drive B.");
  ConGotoXY(66, 9);
  ConWriteChar(186);
  // Columns 6-15 still show "want the n" from the old text. It was handed on before and lies
  // outside the frame, so it must not come out again.
  EXPECT_EQ(Settle(), (std::vector<Line>{{9, "There is a disk error on drive B.", false}}));
}

TEST_F(BatchConsoleTest, RowsScrolledWithinAWindowComeOutOnceAsTheyStand) {
  ConWindow(17, 9, 64, 11);
  for (const char* text : {"one", "two", "three", "four"}) {
    ConWrite(text);
    ConWriteLn();
  }
  ConWindow(1, 1, ScreenCols, ScreenRows);
  // The window has three rows, and the breaks after "three" and "four" each scroll it by one.
  // "one" and "two" are gone before the wait and never come out.
  EXPECT_EQ(Settle(), (std::vector<Line>{{9, "three", false}, {10, "four", false}}));
}

TEST_F(BatchConsoleTest, WhatFollowsTheStartOfAFailureReportIsMarked) {
  At(6, 19, "Converting data file ... ");
  ConsoleFailureFollows();
  EXPECT_EQ(lines, (std::vector<Line>{{19, "Converting data file ...", false}}))
      << "the screen before the report is handed on, the cursor's row too, when it begins";
  lines.clear();
  At(1, 23, "DATA-file I/O error 153");
  // Moving on to row 24 would normally release row 23; within a report it must not.
  At(1, 24, "Program aborted");
  EXPECT_TRUE(lines.empty()) << "a report comes out only when the program waits or ends";
  EXPECT_EQ(Settle(), (std::vector<Line>{{23, "DATA-file I/O error 153", true},
                                         {24, "Program aborted", true}}));
}

TEST_F(BatchConsoleTest, RowTextIsWhatTheRowShowsWithFramesBlanked) {
  ConGotoXY(5, 23);
  ConWriteChar(200);
  ConWrite(" INVALID PATH ");
  ConWriteChar(188);
  // Room for 80 columns and the terminating zero.
  char text[81];
  BatchConsoleRowText(23, text);
  // Six blanks lead: columns 1-4, the blanked corner at column 5 and the text's own first blank.
  // The blanks at the end, with the other corner, are cut.
  EXPECT_STREQ(text, "      INVALID PATH");
  BatchConsoleRowText(24, text);
  EXPECT_STREQ(text, "");
}

}  // namespace
