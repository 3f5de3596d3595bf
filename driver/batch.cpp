// The batch run: plays the operator for the path dialogue (the two paths typed, Space, and Y
// only when overwriting was asked for), answers a failure's box with Esc, and gives the screen's
// lines from the end of the dialogue on: the run's progress on standard output, every failure
// report on standard error.
#include "driver/batch.h"

#include <cstdio>
#include <cstring>

#include "console/editors.h"
#include "console/keys.h"
#include "console/prompts.h"
#include "driver/dialogue.h"
#include "platform/batchconsole.h"
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/dosfile.h"

namespace {

// A path field: the keys given so far (its characters, then Enter).
struct FieldTyping {
  const char* path;
  int given;
};

struct BatchOperator {
  FieldTyping oldField;
  FieldTyping newField;
  bool overwrite;
  bool spaceGiven;
  bool answerGiven;
  bool escGiven;
};

BatchOperator op;

void Say(const char* what, const char* text) {
  std::fprintf(stderr, "wdconv: %s: %s\n", what, text);
  std::fflush(stderr);
}

// The field takes printable characters up to its width; a path it could not take as a whole
// would be converted as some other path, so it is refused as the dialogue refuses a bad path.
bool FieldTakes(const char* path) {
  size_t len = std::strlen(path);
  if (len > static_cast<size_t>(PathMax)) return false;
  for (size_t i = 0; i < len; ++i) {
    if (!IsPrintable(static_cast<uint8_t>(path[i]))) return false;
  }
  return true;
}

[[noreturn]] void NoAnswer() {
  std::fprintf(stderr,
               "wdconv: the program waited for a key that a batch run has no answer "
               "for (step %d)\n",
               CurrentStep);
  ProgramExit(BatchFailed);
}

uint8_t TypeInto(FieldTyping& field, const char* which) {
  if (field.given == 0 && !FieldTakes(field.path)) {
    char what[160];
    std::snprintf(what, sizeof what, "%s path '%s'", which, field.path);
    Say(what, "INVALID PATH");
    ProgramExit(BatchRefused);
  }
  int len = static_cast<int>(std::strlen(field.path));
  if (field.given > len) NoAnswer();  // the field asked again after its Enter
  int at = field.given++;
  return at < len ? static_cast<uint8_t>(field.path[at]) : KeyEnter;
}

// The error line is shown and waits for Space: the batch run ends with what it says, naming
// the path as given and, once accepted, as the dialogue shows it.
[[noreturn]] void RefuseWithErrorLine(const char* message) {
  char what[160];
  if (CurrentStep == StepOldPath + 1) {
    std::snprintf(what, sizeof what, "original path '%s'", op.oldField.path);
  } else if (CurrentStep == StepNewPath + 1) {
    std::snprintf(what, sizeof what, "new path '%s'", op.newField.path);
  } else {
    std::snprintf(what, sizeof what, "original path '%s' (%.*s)", op.oldField.path, OldPath.len,
                  OldPath.ch);
  }
  Say(what, message);
  ProgramExit(BatchRefused);
}

uint8_t AnswerFailure() {
  if (op.escGiven) NoAnswer();
  op.escGiven = true;
  std::fputs(
      "wdconv: answered with Esc, as a batch run answers every such box; the program "
      "ends\n",
      stderr);
  std::fflush(stderr);
  return KeyEsc;
}

uint8_t AnswerOverwrite() {
  if (!op.overwrite) {
    char what[160];
    std::snprintf(what, sizeof what, "new path '%s' (%.*s)", op.newField.path, NewPath.len,
                  NewPath.ch);
    Say(what, "New files already exist. Nothing was changed (--overwrite replaces them).");
    ProgramExit(BatchNewFilesExist);
  }
  if (op.answerGiven) NoAnswer();
  op.answerGiven = true;
  return 'Y';
}

// Each wait for a key is answered from what the operator would see: a failure's box, the error
// line, or the step the dialogue is at.
uint8_t Answer() {
  if (ConsoleFailureShown()) return AnswerFailure();
  char errorLine[81];
  BatchConsoleRowText(ErrorRow, errorLine);
  if (CurrentStep != StepDone && errorLine[0] != '\0') {
    RefuseWithErrorLine(errorLine + std::strspn(errorLine, " "));
  }
  switch (CurrentStep) {
    case StepOldPath: return TypeInto(op.oldField, "original");
    case StepNewPath: return TypeInto(op.newField, "new");
    case StepInsertDisks:
      if (op.spaceGiven) NoAnswer();
      op.spaceGiven = true;
      return KeySpace;
    case StepFileChecks: return AnswerOverwrite();
    default: NoAnswer();
  }
}

// The dialogue's own screen is left out; from its end on, and in a failure report, every line
// is shown.
void ShowLine(int row, const char* text, bool failure) {
  if (!failure && CurrentStep != StepDone) return;
  std::FILE* out = failure ? stderr : stdout;
  std::fputs(text, out);
  std::fputc('\n', out);
  std::fflush(out);
  if (failure && row == ScreenRows && NewFolderInUse) {
    char what[160];
    std::snprintf(what, sizeof what, "new path '%s' (%.*s)", op.newField.path, NewPath.len,
                  NewPath.ch);
    Say(what, "another conversion is writing into that folder; nothing was changed");
  }
}

// Every end the program decides on gives 0; after a failure report the batch run gives 1, or 2
// when it stopped before touching anything because another conversion holds the new folder.
int BatchStatus(int code) {
  if (code == ExitNormally && NewFolderInUse) return BatchRefused;
  return code == ExitNormally && ConsoleFailureShown() ? BatchFailed : code;
}

}  // namespace

[[noreturn]] void RunBatch(const char* oldPath, const char* newPath, bool overwrite) {
  op = BatchOperator{{oldPath, 0}, {newPath, 0}, overwrite, false, false, false};
  BatchConsoleStart(Answer, ShowLine);
  ConsoleSetExitStatusFilter(BatchStatus);
  DosWriteOutBeforeDefaultEndSignals();
  RunProgram();
}
