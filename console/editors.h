// The text field and yes/no field editors of the path dialogue.
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr uint8_t Undecided = 128;

// The characters a text field takes as typed: the printable ones, space to tilde.
bool IsPrintable(uint8_t code);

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

// --- The text field's editing steps, one key each -------------------------------------------

// A text field being edited: the caller's text (length and characters), the field's width and
// position, the room the text may take (the width, or less when the text's capacity is
// smaller) and the cursor index p (characters in front of the cursor).
struct FieldEdit {
  uint8_t* len;
  char* chars;
  uint8_t room;
  uint8_t w, x, y;
  uint8_t p;
};

// Inserts a printable character at the cursor and redraws the field from there; a full field
// sounds the error tone and changes nothing.
void InsertChar(FieldEdit& field, char c);
// Applies one of the editing keys (Home, End, Left, Right, Backspace, Del, clear field),
// redrawing only the tail of the field from the change; a key that cannot apply sounds the
// error tone and changes nothing.
void ApplyEditKey(FieldEdit& field, uint8_t code);
// The editing keys and the keys that leave a field (the same set for both editors).
bool IsEditKey(uint8_t code);
bool IsLeaveKey(uint8_t code);
