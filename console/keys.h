// Keys and tones. The editors and prompts never see the keyboard's two-byte extended keys:
// ReadKeyCode turns the keys that move, edit or leave a field (arrows, Home, End, Del, PgUp,
// PgDn, F2 to F8, Ctrl-J, Ctrl-K, Ctrl-L) into the one-byte codes below, so a caller compares a
// single byte against the few it acts on. Other keys come as their character, an unlisted
// extended key as its code plus 128.
#pragma once

#include <cstdint>

constexpr uint8_t KeyHome = 1;
constexpr uint8_t KeyPgDn = 3;
constexpr uint8_t KeyRight = 4;
constexpr uint8_t KeyUp = 5;
constexpr uint8_t KeyEnd = 6;
constexpr uint8_t KeyDel = 7;
constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyPgUp = 18;
constexpr uint8_t KeyLeft = 19;
constexpr uint8_t KeyDown = 24;
constexpr uint8_t KeyClearField = 25;
constexpr uint8_t KeyEsc = 27;
constexpr uint8_t KeySpace = 32;

uint8_t ReadKeyCode();
void Beep();  // 220 Hz for 200 ms
void Bell();  // the bell character to the screen
void Tone(uint16_t frequency, uint16_t duration);
void ErrorTone();           // 50 Hz for 100 ms
void Chime(int16_t pairs);  // pairs of 800 Hz and 500 Hz, 50 ms each
