// A path the dialogue accepted and shows in its field must be accepted again, unchanged, when
// the operator comes back to the field and leaves it once more. One typed character other than
// a letter or a backslash breaks that: "." becomes ".\", whose backslash at position 2 is then
// refused. Disabled until path validation keeps its own results.
#include <string>

#include "console/prompts.h"
#include "driver/dialogue.h"
#include "tests/reliability/reliability_fixture.h"

namespace reliab {
namespace {

TEST(PathValidation, DISABLED_AnAcceptedPathIsAcceptedAgain) {
  for (const char* typed : {".", "1", "#", "_", "$"}) {
    Text<PathMax> path = MakeText<PathMax>(typed);
    ASSERT_TRUE(ValidatePathFrom(path, "C:\\")) << typed;
    std::string shown(path.ch, path.len);
    EXPECT_TRUE(ValidatePathFrom(path, "C:\\")) << typed << " was accepted as " << shown
                                                << ", which is then refused";
    EXPECT_EQ(std::string(path.ch, path.len), shown) << typed;
  }
}

// What the operator meets: "." and Enter in the old path field, Up from the new path field,
// Enter again: the shown path is now an invalid one.
class PathDialogueRevisit : public StagesRun {};

TEST_F(PathDialogueRevisit, DISABLED_GoingBackToAnAcceptedPathKeepsItValid) {
  UseSample("--records 3");
  DosFilesInit();
  MemConsoleStart();
  SetProgramExitHook(ThrowOnExit);
  ConsoleInit();
  MemConsoleKeys(".\r");
  MemConsoleExtKey(72);  // Up
  MemConsoleKeys("\r");
  int code = -1;
  try {
    PathDialogue();
  } catch (const ProgramEnded& e) {
    code = e.code;  // the keys ran dry where the dialogue waits next
  }
  EXPECT_EQ(code, kKeysRanDry);
  EXPECT_EQ(MemConsoleRow(13).substr(10, 3), ".\\ ") << "the accepted path in its field";
  EXPECT_EQ(MemConsoleRow(23).find("INVALID PATH"), std::string::npos) << MemConsoleRow(23);
}

}  // namespace
}  // namespace reliab
