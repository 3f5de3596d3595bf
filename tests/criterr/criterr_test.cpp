// The critical-error box on the memory console: its exact rows for disks, character devices
// and the allocation table, the keys it ignores, retry with the screen restored, and Esc.
#include <cstring>
#include <string>

#include "console/prompts.h"
#include "criterr/criterr.h"
#include "criterr/criterr_internal.h"
#include "tests/support/paths_fixture.h"

namespace {

const std::string Top =
    "\xC9" + std::string(16, '\xCD') + " Critical Error " + std::string(16, '\xCD') + "\xBB";
const std::string Bottom = "\xC8" + std::string(48, '\xCD') + "\xBC";

std::string Padded(const std::string& s) { return s + std::string(48 - s.size(), ' '); }

CriticalError DiskError(uint8_t drive, uint8_t code) {
  CriticalError e{};
  e.info = 0x1A;  // bit 7 clear; the other bits are not looked at
  e.drive = drive;
  e.code = code;
  std::memcpy(e.devName, "        ", 8);
  return e;
}

CriticalError DeviceError(uint16_t attr, const char name[8]) {
  CriticalError e{};
  e.info = 0x80;
  e.drive = 0;
  e.code = 9;
  e.devAttr = attr;
  std::memcpy(e.devName, name, 8);
  return e;
}

class CriticalErrorBox : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    StartConsoleWithErrorBox();
    FillScreen();
    MemConsoleClearSounds();
  }

  // A screen where every cell differs from its neighbours, in character and colour.
  void FillScreen() {
    uint8_t* s = ScreenMemory();
    for (int i = 0; i < ScreenBytes / 2; i++) {
      s[2 * i] = static_cast<uint8_t>('!' + i % 90);
      s[2 * i + 1] = static_cast<uint8_t>(1 + i % 126);
    }
    ConGotoXY(37, 19);
  }

  // Shows the box and stops while it waits for a key: the key script runs dry.
  void ShowBox(const CriticalError& e, const std::string& keysFirst = "") {
    MemConsoleKeys(keysFirst);
    try {
      CriticalErrorHandler(e);
      FAIL() << "the handler returned without Enter";
    } catch (const ProgramExited& x) {
      EXPECT_EQ(x.code, KeysRanDry);
    }
  }

  static std::string BoxRow(int screenRow) { return MemConsoleRow(screenRow).substr(15, 50); }
  static std::string Inside(int insideRow) { return MemConsoleRow(8 + insideRow).substr(16, 48); }

  void ExpectFrame() {
    EXPECT_EQ(BoxRow(8), Top);
    for (int row = 9; row <= 13; row++) {
      EXPECT_EQ(MemConsoleChar(16, row), 0xBA) << "row " << row;
      EXPECT_EQ(MemConsoleChar(65, row), 0xBA) << "row " << row;
    }
    EXPECT_EQ(BoxRow(14), Bottom);
    for (int col = 34; col <= 47; col++) EXPECT_EQ(MemConsoleAttr(col, 8), 15) << col;
    EXPECT_EQ(MemConsoleAttr(33, 8), 7);
    EXPECT_EQ(MemConsoleAttr(48, 8), 7);
    EXPECT_EQ(MemConsoleAttr(16, 14), 7);
  }

  void ExpectInstructions() {
    EXPECT_EQ(Inside(3), Padded("       Please correct the problem, then"));
    EXPECT_EQ(Inside(4), Padded("       press Enter to try again"));
    EXPECT_EQ(Inside(5), Padded("          or Esc   to exit the program.  "));
    // The cursor waits behind the last instruction line, inside the box.
    EXPECT_EQ(ConWhereX(), 42);
    EXPECT_EQ(ConWhereY(), 5);
  }
};

struct CauseCase {
  uint8_t drive;
  uint8_t code;
  const char* firstRow;
  const char* cause;
};

const CauseCase Causes[] = {
    {0, 0, "There is a disk error on drive A.     Code: 0", "The disk is write protected."},
    {1, 1, "There is a disk error on drive B.     Code: 1", "Unknown unit"},
    {1, 2, "There is a disk error on drive B.     Code: 2",
     "No disk is in the drive, or the door is open."},
    {2, 3, "There is a disk error on drive C.     Code: 3", "Unknown command"},
    {2, 4, "There is a disk error on drive C.     Code: 4",
     "CRC data error; the disk has a bad spot."},
    {2, 5, "There is a disk error on drive C.     Code: 5", "Bad request structure length"},
    {2, 6, "There is a disk error on drive C.     Code: 6",
     "Seek error; the disk drive is not working."},
    {2, 7, "There is a disk error on drive C.     Code: 7", "Unknown type of disk"},
    {2, 8, "There is a disk error on drive C.     Code: 8", "The disk is not formatted properly."},
    {2, 9, "There is a disk error on drive C.     Code: 9", "The printer is out of paper."},
    {3, 10, "There is a disk error on drive D.     Code: 10", "Can't write to the disk."},
    {3, 11, "There is a disk error on drive D.     Code: 11", "Can't read the disk."},
    {0, 12, "There is a disk error on drive A.     Code: 12", "General failure"},
    {25, 13, "There is a disk error on drive Z.     Code: 13", "Bad file alloction table"},
    {25, 15, "There is a disk error on drive Z.     Code: 15", "Unknown"},
    {1, 255, "There is a disk error on drive B.     Code: 255", "Unknown"},
};

class DiskErrorRows : public CriticalErrorBox, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(DiskErrorRows, ShowDriveCodeAndCause) {
  const CauseCase& c = GetParam();
  ShowBox(DiskError(c.drive, c.code));
  ExpectFrame();
  EXPECT_EQ(Inside(1), Padded(c.firstRow));
  EXPECT_EQ(Inside(2), Padded(c.cause));
  ExpectInstructions();
}

INSTANTIATE_TEST_SUITE_P(EveryCause, DiskErrorRows, ::testing::ValuesIn(Causes));

TEST_F(CriticalErrorBox, CharacterDeviceShowsItsNameUpToAndWithTheZero) {
  ShowBox(DeviceError(0x8000, "LPT1\0XYZ"));
  ExpectFrame();
  std::string expected = std::string("There is a problem with the printer, LPT1") + '\0';
  EXPECT_EQ(Inside(1), Padded(expected));
  EXPECT_EQ(Inside(2), Padded(""));
  ExpectInstructions();
}

TEST_F(CriticalErrorBox, CharacterDeviceWithAFullEightCharacterName) {
  ShowBox(DeviceError(0xC000, "PRINTER2"));
  EXPECT_EQ(Inside(1), Padded("There is a problem with the printer, PRINTER2"));
  EXPECT_EQ(Inside(2), Padded(""));
  ExpectInstructions();
}

TEST_F(CriticalErrorBox, BlockDeviceMeansADamagedAllocationTable) {
  ShowBox(DeviceError(0x0800, "        "));
  ExpectFrame();
  EXPECT_EQ(Inside(1), Padded("Disk error has occurred"));
  EXPECT_EQ(Inside(2), Padded("Probable cause: Bad file alloction table"));
  ExpectInstructions();
}

// The box is drawn over the screen found at VideoSegment, on either kind of display; a segment
// with no screen behind it gives the handler none.
TEST_F(CriticalErrorBox, TheScreenIsTakenFromTheVideoSegment) {
  for (bool colour : {true, false}) {
    MemConsoleStart(colour);
    StartConsoleWithErrorBox();
    EXPECT_EQ(ScreenImage, ScreenMemory()) << "colour " << colour;
  }
  uint16_t segment = VideoSegment;
  VideoSegment = 0xA000;
  InstallCriticalErrorHandler();
  EXPECT_EQ(ScreenImage, nullptr);
  VideoSegment = segment;
  InstallCriticalErrorHandler();
  EXPECT_EQ(ScreenImage, ScreenMemory());
}

TEST_F(CriticalErrorBox, OtherKeysAreIgnoredSilently) {
  MemConsoleKeys(" xq\t\b");
  MemConsoleExtKey(72);  // Up
  MemConsoleExtKey(13);  // an extended code that equals Enter's character
  MemConsoleExtKey(27);  // and one that equals Esc's
  MemConsoleExtKey(59);  // F1
  ShowBox(DiskError(1, 2));
  EXPECT_EQ(MemConsoleKeysLeft(), 0u);
  ExpectFrame();
  ExpectInstructions();
  ASSERT_EQ(MemConsoleSounds().size(), 1u) << "only the box's bell";
  EXPECT_EQ(MemConsoleSounds()[0].kind, SoundBell);
}

TEST_F(CriticalErrorBox, TheScreenOutsideTheBoxIsUntouched) {
  std::vector<uint8_t> before(ScreenMemory(), ScreenMemory() + ScreenBytes);
  ShowBox(DiskError(1, 2));
  const uint8_t* now = ScreenMemory();
  for (int row = 1; row <= 25; row++) {
    for (int col = 1; col <= 80; col++) {
      if (row >= 8 && row <= 14 && col >= 16 && col <= 65) continue;
      int i = ((row - 1) * 80 + (col - 1)) * 2;
      ASSERT_EQ(now[i], before[i]) << col << "," << row;
      ASSERT_EQ(now[i + 1], before[i + 1]) << col << "," << row;
    }
  }
}

TEST_F(CriticalErrorBox, EnterRestoresScreenCursorWindowAndColours) {
  std::vector<uint8_t> before(ScreenMemory(), ScreenMemory() + ScreenBytes);
  MemConsoleKeys("a ");
  MemConsoleExtKey(80);
  MemConsoleKeys("\r");
  CriticalErrorHandler(DiskError(0, 0));

  EXPECT_EQ(std::memcmp(ScreenMemory(), before.data(), ScreenBytes), 0);
  EXPECT_EQ(ConWhereX(), 37);
  EXPECT_EQ(ConWhereY(), 19);
  EXPECT_EQ(ConTextAttr(), 7);
  ConGotoXY(80, 25);  // only possible when the window is the whole screen again
  EXPECT_EQ(ConWhereX(), 80);
  EXPECT_EQ(ConWhereY(), 25);
  EXPECT_EQ(MemConsoleKeysLeft(), 0u);
}

TEST_F(CriticalErrorBox, EscEndsWithCodeZeroAndLeavesTheBox) {
  MemConsoleKeys("x\x1b");
  try {
    CriticalErrorHandler(DiskError(1, 2));
    FAIL() << "Esc returned";
  } catch (const ProgramExited& x) {
    EXPECT_EQ(x.code, 0);
  }
  ExpectFrame();
  EXPECT_EQ(Inside(2), Padded("No disk is in the drive, or the door is open."));
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 24);
  ConGotoXY(80, 25);
  EXPECT_EQ(ConWhereX(), 80) << "the window is the whole screen";
}

// Through the file layer: a mapped drive whose folder is missing is "drive not ready"; each
// Enter repeats the open, which fails again and opens the box anew, until Esc.
TEST_F(CriticalErrorBox, TheFileLayerRaisesItAndRetriesAfterEnter) {
  DosMapDrive('B', Host("not-there").c_str());
  MemConsoleKeys("\r\r\x1b");
  DosFile f{};
  DosBind(f, "B:\\SCR.WD2");
  try {
    DosReset(f, 128);
    FAIL() << "the open came back";
  } catch (const ProgramExited& x) {
    EXPECT_EQ(x.code, 0);
  }
  EXPECT_EQ(Inside(1), Padded("There is a disk error on drive B.     Code: 2"));
  int bells = 0;
  for (const SoundEvent& s : MemConsoleSounds()) bells += s.kind == SoundBell;
  EXPECT_EQ(bells, 3) << "one box per attempt";
}

std::string LateFolder;

// Stands for the operator: answers the box (with the keys of the script), then, as if the disk
// had been inserted while the box was shown, creates the missing folder before the retry.
void HandlerThenInsertDisk(const CriticalError& e) {
  CriticalErrorHandler(e);
  fs::create_directories(LateFolder);
}

TEST_F(CriticalErrorBox, RetryAfterTheFolderAppearsGoesOnWithTheScreenRestored) {
  std::vector<uint8_t> before(ScreenMemory(), ScreenMemory() + ScreenBytes);
  LateFolder = Host("late");
  DosMapDrive('B', LateFolder.c_str());
  DosSetCriticalErrorHook(HandlerThenInsertDisk);
  MemConsoleKeys(" \r");
  DosFile f{};
  DosBind(f, "B:\\SCR.WD2");
  DosRewrite(f, 221);
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(f);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_TRUE(fs::exists(LateFolder + "/SCR.WD2"));
  EXPECT_EQ(std::memcmp(ScreenMemory(), before.data(), ScreenBytes), 0);
  EXPECT_EQ(ConWhereX(), 37);
  EXPECT_EQ(ConWhereY(), 19);
  EXPECT_EQ(MemConsoleKeysLeft(), 0u);
}

}  // namespace
