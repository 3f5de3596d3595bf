// The text field and yes/no field editors of the path dialogue.
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr uint8_t Undecided = 128;

// Edits a text in place (len and chars of a text of the given capacity; at most w characters).
void EditFieldRaw(uint8_t& len, char* chars, int capacity, uint8_t w, uint8_t x, uint8_t y);
template <int N>
inline void EditField(Text<N>& text, uint8_t w, uint8_t x, uint8_t y) {
  EditFieldRaw(text.len, text.ch, N, w, x, y);
}
void EditYesNo(uint8_t& answer, uint8_t x, uint8_t y);
void ShowYesNo(uint8_t answer, uint8_t x, uint8_t y);
void SetUndecided(uint8_t& answer);
bool IsDecided(uint8_t answer);
