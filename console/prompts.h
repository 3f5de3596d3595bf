// Step navigation, the press-space-bar prompts, the error line and the console's colours.
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr int16_t StepBeyondLast = 999;
constexpr int16_t StepBeforeFirst = -999;
constexpr int16_t StepCancel = 32767;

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
