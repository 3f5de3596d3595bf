// The dialogue's step number and its navigation, the press-space-bar prompts, the error line,
// and the console's colours and start-up.
#include "console/prompts.h"

#include "console/helpers.h"
#include "console/keys.h"
#include "platform/console.h"

int16_t CurrentStep = 0;
uint16_t NormalFore = LightGray;
uint16_t NormalBack = Black;
uint16_t VideoSegment = ColourTextSegment;

namespace {

constexpr int PromptScreenRow = 24;
constexpr int MonochromeMode = VideoMonoText;

// Step arithmetic in 16 bits, as the step number is kept.
int16_t StepPlus(int delta) { return static_cast<int16_t>(CurrentStep + delta); }

void ShowPrompt(TextArg prompt, int column) {
  ClearLineFrom(1, PromptScreenRow);
  WriteAt(prompt, column, PromptScreenRow);
}

}  // namespace

void Navigate(uint16_t code) {
  switch (code) {
    case KeyEnter:
    case KeyDown: CurrentStep = StepPlus(1); break;
    case KeyUp: CurrentStep = StepPlus(-1); break;
    case KeyPgDn: CurrentStep = StepBeyondLast; break;
    case KeyPgUp: CurrentStep = StepBeforeFirst; break;
    case KeyEsc: CurrentStep = StepCancel; break;
    default: break;
  }
}

void PressSpaceOrBack() {
  ShowPrompt("PRESS SPACE BAR TO CONTINUE OR UP-ARROW TO GO BACK", 14);
  bool answered = false;
  while (!answered) {
    answered = true;
    switch (ReadKeyCode()) {
      case KeySpace: CurrentStep = StepPlus(1); break;
      case KeyUp: CurrentStep = StepPlus(-1); break;
      case KeyPgUp: CurrentStep = StepBeforeFirst; break;
      case KeyEsc: CurrentStep = StepCancel; break;
      default:
        ErrorTone();
        answered = false;
        break;
    }
  }
  ClearLineFrom(1, PromptScreenRow);
}

void PressSpace() {
  ShowPrompt("PRESS SPACE BAR TO CONTINUE", 26);
  bool answered = false;
  while (!answered) {
    uint8_t code = ReadKeyCode();
    if (code == KeySpace) {
      CurrentStep = StepPlus(1);
      answered = true;
    } else if (code == KeyEsc) {
      CurrentStep = StepCancel;
      answered = true;
    } else {
      ErrorTone();
    }
  }
  ClearLineFrom(1, PromptScreenRow);
}

void ShowError(TextArg message) {
  TextArg shown(message.ch, message.len > 80 ? 80 : message.len);
  int16_t stepOnEntry = CurrentStep;
  Bell();
  ClearLineFrom(1, ErrorRow);
  int column = (80 - shown.len) / 2;
  if (column < 1) column = 1;  // 79 and 80 characters give column 0
  WriteAt(shown, column, ErrorRow);
  PressSpace();
  ClearLineFrom(1, ErrorRow);
  // The prompt's Esc only acknowledges the message; it does not cancel the dialogue.
  CurrentStep = stepOnEntry;
}

void BrightText() {
  uint16_t fore = NormalFore <= 7 ? NormalFore + 8 : NormalFore - 8;
  ConTextColor(static_cast<uint8_t>(fore));
}

void NormalText() { ConTextColor(static_cast<uint8_t>(NormalFore)); }

void SetNormalColours() {
  ConTextBackground(static_cast<uint8_t>(NormalBack));
  ConSetBorder(static_cast<uint8_t>(NormalBack));
  ConTextColor(static_cast<uint8_t>(NormalFore));
}

void ConsoleInit() {
  bool monochrome = ConVideoMode() == MonochromeMode;
  NormalFore = LightGray;
  NormalBack = monochrome ? Black : Blue;
  VideoSegment = monochrome ? MonoTextSegment : ColourTextSegment;
  SetNormalColours();
  // Ctrl-Break then arrives as the character 3 (a PgDn) instead of ending the program.
  KbdSetBreakCheck(false);
}
