// The dialogue is a row of numbered steps. Whatever editor or prompt has the keyboard, the key
// it was left with moves CurrentStep (on, back, past either end, or cancel) through Navigate,
// and the caller picks the next step from that number. Here too: the two "press the space bar"
// prompts of row 24, the error line of row 23, and the colours chosen once at start-up.
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr int16_t StepBeyondLast = 999;
constexpr int16_t StepBeforeFirst = -999;
constexpr int16_t StepCancel = 32767;

// The row of the error line (ShowError); the batch run reads it back to see what was refused.
constexpr int ErrorRow = 23;

extern int16_t CurrentStep;
extern uint16_t NormalFore;
extern uint16_t NormalBack;
extern uint16_t VideoSegment;

void Navigate(uint16_t code);
void PressSpaceOrBack();
void PressSpace();
void ShowError(TextArg message);
void BrightText();
void NormalText();
void SetNormalColours();
void ConsoleInit();
