// Test-only program on the terminal back end, driven by the terminal tests through the
// pseudo-terminal harness. Its first argument picks what it shows:
//   show [border]  texts, box characters, all colours and a scrolled window; after a key
//                  "  Done!" on row 20 and a last message on row 25 (the program's end)
//   keys           echoes every key as the codes read: "KEY <n> <code>[,<code>]" on row 2;
//                  the key '!' ends it
//   tones          a tone sequence and the bell, then "TONES DONE"; a key ends it
//   wait           "WAITING", then waits for keys for ever (for signals from outside)
//   progress       counts on row 1 for about 1.5 s without waiting for a key, then
//                  "FINISHED"; a key ends it
//   quiet          two texts in quick succession, then 1.5 s without any console call (as a
//                  stage busy with its files), then "FINISHED"; a key ends it
#include <cstring>
#include <ctime>
#include <string>

#include "console/helpers.h"
#include "platform/console.h"

namespace {

void Show(bool border) {
  if (border) ConSetBorder(Blue);
  ConClearWindow();
  WriteAt("Hello, terminal", 1, 1);
  const char box[] = {'\xC9', '\xCD', '\xCD', '\xBB', ' ',    '\xBA', ' ',
                      '\xC8', '\xCD', '\xBC', ' ',    '\xB0', '\xB1', '\xB2',
                      '\xDB', ' ',    '\x81', '\xE1', 0};
  WriteAt(box, 1, 2);
  // The control range as glyphs, straight into the screen memory (row 3, columns 1-32).
  uint8_t* mem = ScreenMemory();
  for (int c = 0; c < 32; ++c) {
    mem[(2 * 80 + c) * 2] = static_cast<uint8_t>(c);
    mem[(2 * 80 + c) * 2 + 1] = 0x07;
  }
  for (int fg = 0; fg < 16; ++fg) {  // row 4: the sixteen foregrounds on black
    ConTextColor(static_cast<uint8_t>(fg));
    ConTextBackground(Black);
    WriteAt(std::string(1, static_cast<char>('A' + fg)).c_str(), fg + 1, 4);
  }
  for (int bg = 0; bg < 8; ++bg) {  // row 5: white on the eight backgrounds
    ConTextColor(White);
    ConTextBackground(static_cast<uint8_t>(bg));
    WriteAt(std::string(1, static_cast<char>('a' + bg)).c_str(), bg + 1, 5);
  }
  ConTextColor(Yellow);
  ConTextBackground(Blue);
  ConWindow(41, 10, 60, 13);  // four rows; six lines scroll the first two out
  ConClearWindow();
  for (int i = 1; i <= 6; ++i) {
    if (i > 1) ConWriteLn();
    ConWrite(("line" + std::to_string(i)).c_str());
  }
  ConWindow(1, 1, 80, 25);
  ConTextColor(LightGray);
  ConTextBackground(Black);
  WriteAt(ConVideoMode() == 7 ? "MODE 7" : "MODE 3", 1, 6);
  mem[(23 * 80 + 79) * 2] = '#';  // the last column of the last two rows
  mem[(24 * 80 + 79) * 2] = '$';
  WriteAt("Press a key", 1, 7);
  ConGotoXY(12, 7);
  KbdReadChar();
  WriteAt("  Done!", 1, 20);
  FatalLine("The last message of the run");
}

void Keys() {
  WriteAt("KEYS READY", 1, 1);
  for (int n = 1;; ++n) {
    uint8_t c = KbdReadChar();
    std::string codes = std::to_string(c);
    if (c == 0) codes += "," + std::to_string(KbdReadChar());
    std::string line = "KEY " + std::to_string(n) + " " + codes;
    WriteAt(line.c_str(), 1, 2);
    ClearLineFrom(static_cast<int>(line.size()) + 1, 2);
    if (c == '!') {
      WriteAt("  Done!", 1, 20);
      ProgramExit(0);
    }
  }
}

void Tones() {
  SpkSound(800);
  SpkDelay(50);
  SpkSound(500);
  SpkDelay(50);
  SpkNoSound();
  ConWriteChar(7);
  WriteAt("TONES DONE", 1, 1);
  KbdReadChar();
  ProgramExit(0);
}

void Progress() {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  long long elapsedMs = 0;
  for (long long n = 1; elapsedMs < 1500; ++n) {
    WriteAt(("COUNT " + std::to_string(n)).c_str(), 1, 1);
    clock_gettime(CLOCK_MONOTONIC, &now);
    elapsedMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
  }
  WriteAt("FINISHED", 1, 2);
  KbdReadChar();
  ProgramExit(0);
}

void Quiet() {
  WriteAt("STAGE ONE", 1, 1);
  WriteAt("STAGE TWO", 1, 2);
  timespec pause{1, 500000000};
  while (nanosleep(&pause, &pause) != 0) {}
  WriteAt("FINISHED", 1, 3);
  KbdReadChar();
  ProgramExit(0);
}

void Wait() {
  WriteAt("WAITING", 1, 1);
  for (;;) KbdReadChar();
}

}  // namespace

int main(int argc, char** argv) {
  if (!ConsoleStartTerminal()) return 1;
  KbdSetBreakCheck(false);
  std::string mode = argc > 1 ? argv[1] : "show";
  if (mode == "show") Show(argc > 2 && std::strcmp(argv[2], "border") == 0);
  if (mode == "keys") Keys();
  if (mode == "tones") Tones();
  if (mode == "progress") Progress();
  if (mode == "quiet") Quiet();
  Wait();
}
