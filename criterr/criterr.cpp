// The critical-error handler: the file layer calls it when a disk or device is not ready; it
// shows a framed box over the saved screen and answers retry (Enter) or ends the program (Esc).
#include "criterr/criterr_internal.h"

#include <cstring>

#include "console/helpers.h"
#include "console/keys.h"
#include "console/prompts.h"
#include "platform/console.h"

uint8_t* ScreenImage = nullptr;
uint8_t SavedScreen[ScreenBytes];
CriticalError Current;

namespace {

constexpr uint8_t BoxTopLeft = 201;
constexpr uint8_t BoxHorizontal = 205;
constexpr uint8_t BoxTopRight = 187;
constexpr uint8_t BoxVertical = 186;
constexpr uint8_t BoxBottomLeft = 200;
constexpr uint8_t BoxBottomRight = 188;

// The system's own code for a damaged allocation table in memory.
constexpr uint8_t BadAllocationTable = 13;

constexpr uint8_t DeviceErrorInfo = 0x80;     // in CriticalError::info: not a disk drive's error
constexpr uint16_t CharacterDevice = 0x8000;  // in CriticalError::devAttr
constexpr uint8_t ExtendedKey = 0;            // a key byte that an extended code follows
constexpr uint8_t BellChar = 7;

// By critical code, CritWriteProtected first, then the handler's own BadAllocationTable.
const char* const CauseTexts[] = {
    "The disk is write protected.",
    "Unknown unit",
    "No disk is in the drive, or the door is open.",
    "Unknown command",
    "CRC data error; the disk has a bad spot.",
    "Bad request structure length",
    "Seek error; the disk drive is not working.",
    "Unknown type of disk",
    "The disk is not formatted properly.",
    "The printer is out of paper.",
    "Can't write to the disk.",
    "Can't read the disk.",
    "General failure",
    "Bad file alloction table",
};
constexpr uint8_t CauseCount = sizeof(CauseTexts) / sizeof(CauseTexts[0]);
static_assert(BadAllocationTable == CritGeneralFailure + 1, "the handler's code follows DOS's");
static_assert(CauseCount == BadAllocationTable + 1, "one text for every code");

Text255 Chars(uint8_t c, int n) { return RepeatChar(static_cast<char>(c), n); }

// The frame, in the window one column wider and one row taller than the box, so that the
// bottom right corner does not scroll it.
void DrawFrame() {
  Text255 top = Chars(BoxTopLeft, 1);
  TextAppend(top, Chars(BoxHorizontal, 16));
  TextAppendChar(top, ' ');
  WriteAt(top, 1, 1);
  BrightText();
  ConWrite("Critical Error");
  NormalText();
  Text255 topRight = MakeText<255>(" ");
  TextAppend(topRight, Chars(BoxHorizontal, 16));
  TextAppend(topRight, Chars(BoxTopRight, 1));
  ConWrite(topRight);
  for (int row = 2; row <= 6; row++) {
    WriteAt(Chars(BoxVertical, 1), 1, row);
    WriteAt(Chars(BoxVertical, 1), 50, row);
  }
  Text255 bottom = Chars(BoxBottomLeft, 1);
  TextAppend(bottom, Chars(BoxHorizontal, 48));
  TextAppend(bottom, Chars(BoxBottomRight, 1));
  WriteAt(bottom, 1, 7);
}

void WriteInstructions() {
  ConWrite("       Please correct the problem, then");
  ConWriteLn();
  ConWrite("       press Enter to try again");
  ConWriteLn();
  ConWrite("          or Esc   to exit the program.  ");
}

// Reads the keyboard directly until Enter or Esc; every other key, extended keys included,
// is passed over without a sound.
uint8_t WaitForEnterOrEsc() {
  for (;;) {
    uint8_t c = KbdReadChar();
    if (c == ExtendedKey) {
      (void)KbdReadChar();  // the extended code of a cursor or function key
      continue;
    }
    if (c == KeyEnter || c == KeyEsc) return c;
  }
}

}  // namespace

void InstallCriticalErrorHandler() {
  ScreenImage = ScreenAtSegment(VideoSegment);
  DosSetCriticalErrorHook(CriticalErrorHandler);
}

void WriteCause(uint8_t code) {
  ConWrite(code < CauseCount ? CauseTexts[code] : "Unknown");
  ConWriteLn();
}

void WriteDiskError() {
  ConWriteLn();
  ConWrite("There is a disk error on drive ");
  ConWriteChar(static_cast<uint8_t>('A' + Current.drive));
  ConWrite(".");
  ConWrite("     Code: ");
  ConWriteNumber(Current.code);
  ConWriteLn();
  WriteCause(Current.code);
}

void WriteDeviceError() {
  if (Current.devAttr & CharacterDevice) {
    // Every character device is reported as the printer.
    ConWrite("There is a problem with the printer, ");
    for (int i = 0; i < 8; i++) {
      ConWriteChar(static_cast<uint8_t>(Current.devName[i]));
      if (Current.devName[i] == 0) break;
    }
    ConWriteLn();
    ConWriteLn();
  } else {
    ConWrite("Disk error has occurred");
    ConWriteLn();
    ConWrite("Probable cause: ");
    WriteCause(BadAllocationTable);
  }
}

void CriticalErrorHandler(const CriticalError& e) {
  if (ScreenImage == nullptr) ScreenImage = ScreenAtSegment(VideoSegment);
  ConsoleFailureFollows();
  Current = e;
  int cursorX = ConWhereX();
  int cursorY = ConWhereY();
  std::memcpy(SavedScreen, ScreenImage, ScreenBytes);

  ConWindow(16, 8, 65, 14);
  ConClearWindow();
  ConWindow(16, 8, 66, 15);
  DrawFrame();

  ConWindow(17, 9, 64, 13);
  ConGotoXY(1, 1);
  ConWriteChar(BellChar);
  if ((Current.info & DeviceErrorInfo) == 0) {
    WriteDiskError();
  } else {
    WriteDeviceError();
  }
  WriteInstructions();

  uint8_t key = WaitForEnterOrEsc();
  ConWindow(1, 1, ScreenCols, ScreenRows);
  if (key == KeyEsc) {
    // The box stays on the screen; the file layer leaves what was written so far.
    ConGotoXY(1, 24);
    ProgramExit(ExitNormally);
  }
  std::memcpy(ScreenImage, SavedScreen, ScreenBytes);
  NormalText();
  ConGotoXY(cursorX, cursorY);
}
