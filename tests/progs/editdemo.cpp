// Test-only program: one text field and one yes/no field on the real terminal, each result
// written out so that an end-to-end test can read it back from the screen.
//   editdemo [initial text [Y|N]]   (no answer given: the question starts unanswered)
// After the results, the space bar (or Esc) ends it.
#include <cstring>

#include "console/editors.h"
#include "console/helpers.h"
#include "console/prompts.h"
#include "platform/console.h"

namespace {

void WriteNumberAt(const char* label, long long n, int x, int y) {
  WriteAt(label, x, y);
  ConWriteNumber(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ConsoleStartTerminal()) return 1;
  ConsoleInit();
  ConTextColor(LightGray);
  ConTextBackground(Black);
  ConClearWindow();
  WriteAt("EDITDEMO", 1, 1);

  Text<80> text = MakeText<80>(argc > 1 ? argv[1] : "");
  CurrentStep = 1;
  EditField(text, 53, 11, 13);
  WriteAt("TEXT=[", 1, 15);
  ConWrite(text);
  ConWrite("]");
  WriteNumberAt("STEP=", CurrentStep, 1, 16);

  uint8_t answer;
  SetUndecided(answer);
  if (argc > 2 && std::strcmp(argv[2], "Y") == 0) answer = 1;
  if (argc > 2 && std::strcmp(argv[2], "N") == 0) answer = 0;
  WriteAt("New files already exist.  Overwrite? (Y/N) ", 6, 20);
  CurrentStep = 4;
  EditYesNo(answer, 49, 20);
  WriteNumberAt("ANSWER=", answer, 1, 21);
  WriteNumberAt(" STEP=", CurrentStep, ConWhereX(), 21);
  WriteAt("DONE", 1, 22);
  // The results stay on the screen until the test has read them: the end of the program
  // gives the terminal back and may scroll it.
  PressSpace();
  ProgramExit(0);
}
