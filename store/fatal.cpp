// The store's fatal error report: a tone, the report file DBSTORE.ERR, the framed message box
// on rows 18 to 23, a wait for a key and the end of the run.
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "store/store.h"
#include "store/store_internal.h"

namespace {

template <int N>
void AppendNumber(Text<N>& t, long long n) {
  char digits[24];
  int count = 0;
  unsigned long long u =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  do {
    digits[count++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) TextAppendChar(t, '-');
  while (count > 0) TextAppendChar(t, digits[--count]);
}

// Writing to the report file may fail after it was created; such failures are ignored, but
// each result is read so that it does not linger into the next operation.
void ReportLine(DosFile& file, TextArg line) {
  DosTextWriteLine(file, line);
  DosIOResult();
}

Text255 TimeStampLine() {
  ClockReading clock{};
  ClockTime(clock);  // the time first, then the date
  ClockDate(clock);
  Text255 line = MakeText<255>("Record Store Fatal Error generated at  ");
  AppendNumber(line, clock.hour);
  TextAppendChar(line, ':');
  AppendNumber(line, clock.minute);
  TextAppendChar(line, ':');
  AppendNumber(line, clock.second);
  TextAppendChar(line, ' ');
  AppendNumber(line, clock.month);
  TextAppendChar(line, '/');
  AppendNumber(line, clock.day);
  TextAppendChar(line, '/');
  AppendNumber(line, clock.year);
  return line;
}

void SoundFatalTone() {
  SpkSound(220);
  SpkDelay(200);
  SpkNoSound();
}

void PutCharAt(int x, int y, uint8_t c) {
  ConGotoXY(x, y);
  ConWriteChar(c);
}

// Columns 5-75, rows 18-23: cleared to black, a white double frame, the title over the top
// edge; the text area inside (columns 7-73, rows 19-22) becomes the window.
void DrawErrorBox() {
  ConWindow(5, 18, 75, 23);
  ConTextColor(White);
  ConTextBackground(Black);
  ConClearWindow();

  // The frame is drawn with the whole screen as window, so that its bottom right corner
  // cannot scroll the box.
  ConWindow(1, 1, ScreenCols, ScreenRows);
  ConTextColor(White);
  ConTextBackground(Black);
  PutCharAt(5, 18, 201);
  PutCharAt(75, 18, 187);
  PutCharAt(5, 23, 200);
  PutCharAt(75, 23, 188);
  for (int x = 6; x <= 74; ++x) {
    PutCharAt(x, 18, 205);
    PutCharAt(x, 23, 205);
  }
  for (int y = 19; y <= 22; ++y) {
    PutCharAt(5, y, 186);
    PutCharAt(75, y, 186);
  }
  ConGotoXY(29, 18);
  ConWrite(" Record Store Error ");

  ConWindow(7, 19, 73, 22);
  ConTextColor(White);
  ConTextBackground(Black);
}

void WaitForAnyKey() {
  if (KbdReadChar() == 0) KbdReadChar();  // an extended key's second byte must not linger
}

}  // namespace

Text<66> ErrorFileFolder;

bool WriteErrorFile(TextArg fileName, int32_t recordNumber, TextArg errorText) {
  DosFile report{};
  Text<80> reportName = MakeText<80>(ErrorFileFolder);
  TextAppend(reportName, ErrorFileName);
  DosBind(report, reportName);
  DosTextRewrite(report);
  if (DosIOResult() != DosOK) return false;

  ReportLine(report, TimeStampLine());
  ReportLine(report, "");
  Text255 line = MakeText<255>("Error ");
  AppendNumber(line, StoreError);
  TextAppend(line, errorText);
  ReportLine(report, line);
  ReportLine(report, "");
  if (fileName.len > 0) {
    line = MakeText<255>("File: ");
    TextAppend(line, fileName);
    ReportLine(report, line);
    line = MakeText<255>("Record: ");
    AppendNumber(line, recordNumber);
    ReportLine(report, line);
  }
  ReportLine(report, "");
  line = MakeText<255>("Error occured in procedure/function ");
  TextAppend(line, InnerOpName);
  ReportLine(report, line);
  if (OpDepth >= 3) {
    line = MakeText<255>("As a result from a call to ");
    TextAppend(line, OuterOpName);
    ReportLine(report, line);
  }
  DosClose(report);
  DosIOResult();
  return true;
}

void StoreFatal(TextArg fileName, int32_t recordNumber) {
  ConsoleFailureFollows();
  SoundFatalTone();

  Text<82> errorText = {0, {}};
  Text<80> codeText = StoreErrorText(StoreError);
  if (codeText.len > 0) {
    TextSet(errorText, ": ");
    TextAppend(errorText, codeText);
  }

  bool created = WriteErrorFile(fileName, recordNumber, errorText);
  Text<80> secondLine = {0, {}};
  if (created) {
    TextSet(secondLine, "See ");
    TextAppend(secondLine, ErrorFileName);
    TextAppend(secondLine, " for more information");
  } else {
    TextSet(secondLine, "Could not create error file ");
    TextAppend(secondLine, ErrorFileName);
  }

  DrawErrorBox();
  Text<100> codeLine = {0, {}};
  AppendNumber(codeLine, StoreError);
  TextAppend(codeLine, errorText);
  ConGotoXY(2, 2);  // column 8, row 20 of the screen
  ConWrite(codeLine);
  ConGotoXY(33 - secondLine.len / 2, 4);  // row 22, centred in the text area
  ConWrite(secondLine);

  WaitForAnyKey();

  ConWindow(1, 1, ScreenCols, ScreenRows);
  ConGotoXY(1, 24);
  ConTextColor(ConTextAttr() & 0x07);  // the dim form of the foreground: white becomes grey
  ConClearEol();
  ProgramExit(ExitNormally);
}
