// Key reading with the control-code translation, and the speaker's tones.
#include "console/keys.h"

#include "platform/console.h"

namespace {

struct KeyTranslation {
  uint8_t from;
  uint8_t to;
};

// Extended keys arrive folded to code + 128; typed characters with the same values translate
// alike (the character 200 from the numeric keypad acts as the Up arrow).
constexpr KeyTranslation KeyTable[] = {
    {188, KeyClearField},  // F2
    {189, KeyUp},          // F3
    {190, KeyDown},        // F4
    {191, KeyLeft},        // F5
    {192, KeyRight},       // F6
    {193, KeyPgUp},        // F7
    {194, KeyPgDn},        // F8
    {199, KeyHome},        // Home
    {200, KeyUp},          // Up arrow
    {201, KeyPgUp},        // PgUp
    {203, KeyLeft},        // Left arrow
    {205, KeyRight},       // Right arrow
    {207, KeyEnd},         // End
    {208, KeyDown},        // Down arrow
    {209, KeyPgDn},        // PgDn
    {211, KeyDel},         // Del
    {10, KeyDown},         // Ctrl-J, Ctrl-Enter
    {11, KeyUp},           // Ctrl-K
    {12, KeyRight},        // Ctrl-L
};

uint8_t TranslateKey(uint8_t c) {
  for (const KeyTranslation& t : KeyTable) {
    if (t.from == c) return t.to;
  }
  return c;
}

}  // namespace

uint8_t ReadKeyCode() {
  uint8_t c = KbdReadChar();
  if (c == 0) {
    uint8_t extended = KbdReadChar();
    c = extended < 128 ? static_cast<uint8_t>(extended + 128) : extended;
  }
  return TranslateKey(c);
}

void Tone(uint16_t frequency, uint16_t duration) {
  SpkSound(frequency);
  SpkDelay(duration);
  SpkNoSound();
}

void Beep() { Tone(220, 200); }

void Bell() { ConWriteChar(7); }

void ErrorTone() {
  SpkRefusalFollows();
  Tone(50, 100);
}

// The two notes follow each other with no silence between them; only the end is silenced.
void Chime(int16_t pairs) {
  for (int i = 1; i <= pairs; ++i) {  // int: a count of 32767 must still end
    SpkSound(800);
    SpkDelay(50);
    SpkSound(500);
    SpkDelay(50);
  }
  SpkNoSound();
}
