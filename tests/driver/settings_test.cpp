// Tests of stage 3: the settings record of SCR.WDX (215 bytes) becomes SCR.WD2 (221 bytes).
#include <cerrno>
#include <cstdio>

#include "console/helpers.h"
#include "driver/stages.h"
#include "tests/support/stages_fixture.h"

namespace {

// Writes an old settings record to disk, runs ConvertSettings on it and compares what lands in
// SCR.WD2 byte by byte at fixed offsets. The tests of good input go through Convert, which also
// sets the global ActiveRecordCount that the stage writes into the new record. The tests of
// failing input call ConvertSettings directly, because there it ends the program, and look for the
// message on row 25 and for what is left of the new file.
constexpr size_t OldScrSize = 215;
constexpr size_t NewScrSize = 221;

// An old record whose every position holds a marker byte, texts placed over it.
Bytes OldSettings() {
  // The filler is not 0, so a byte copied from behind a text's end shows up in NewText.
  Bytes b(OldScrSize, 0xA5);
  PutText(b, 0, "Northfield Garden Supplies");
  // These six bytes become 0xCF to 0xD4, values that occur neither in the texts nor in the filler.
  for (size_t i = 31; i <= 36; ++i) b[i] = static_cast<uint8_t>(0xB0 + i);
  PutText(b, 37, "LPT1");
  PutText(b, 42, "3x1");
  // Each caption takes 21 bytes, a length byte and 20 characters; the eighth starts at 47 + 147 =
  // 194 and ends at 214, the record's last byte.
  for (size_t i = 0; i < 8; ++i) PutText(b, 47 + 21 * i, "Caption " + std::to_string(i + 1));
  return b;
}

// A text of the new record: its length byte and characters; everything behind it must be 0.
std::string NewText(const Bytes& b, size_t at, size_t capacity) {
  size_t len = b.at(at);
  EXPECT_LE(len, capacity) << "offset " << at;
  // For the 26 characters of the name at offset 0 this checks bytes 27 to 30.
  for (size_t i = at + 1 + len; i <= at + capacity; ++i) {
    EXPECT_EQ(b.at(i), 0) << "behind the text at offset " << at << ", byte " << i;
  }
  return std::string(reinterpret_cast<const char*>(&b.at(at + 1)), len);
}

class SettingsTest : public StagesTest {
 protected:
  Bytes Convert(const Bytes& old, int32_t active) {
    WriteBytes(Old("SCR.WDX"), old);
    // The count must be set before the call, since the stage takes it from this global and not
    // from the old file.
    ActiveRecordCount = active;
    ConvertSettings();
    return ReadBytes(New("SCR.WD2"));
  }
};

TEST_F(SettingsTest, FieldsMoveToTheirNewPlaces) {
  // Four different bytes in the count make a wrong byte order visible.
  Bytes neu = Convert(OldSettings(), 0x01020304);
  ASSERT_EQ(neu.size(), NewScrSize);
  EXPECT_EQ(NewText(neu, 0, 30), "Northfield Garden Supplies");
  EXPECT_EQ(neu[31], 3);
  for (size_t i = 32; i <= 38; ++i) EXPECT_EQ(neu[i], 0) << "byte " << i;
  EXPECT_EQ(Int32At(neu, 39), 0x01020304);
  EXPECT_EQ(neu[39], 0x04) << "little-endian";
  EXPECT_EQ(NewText(neu, 43, 4), "LPT1");
  EXPECT_EQ(NewText(neu, 48, 4), "3x1");
  // Everything from old offset 37 on moves up by 6: the captions from 47 to 53, the last from 194
  // to 200.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(NewText(neu, 53 + 21 * i, 20), "Caption " + std::to_string(i + 1));
  }
}

TEST_F(SettingsTest, OldBytes31To36NeverArrive) {
  Bytes old = OldSettings();
  Bytes a = Convert(old, 5);
  // With every bit of these bytes flipped, any influence on the output would make the two results
  // differ.
  for (size_t i = 31; i <= 36; ++i) old[i] = static_cast<uint8_t>(~old[i]);
  Bytes b = Convert(old, 5);
  EXPECT_EQ(a, b);
  for (uint8_t v : a) {
    for (size_t i = 31; i <= 36; ++i) EXPECT_NE(v, 0xB0 + i);
  }
}

TEST_F(SettingsTest, ZeroCountIsFourZeroBytesAndEmptyTextsStayEmpty) {
  Bytes old(OldScrSize, 0x41);  // every length byte 'A' (65): beyond every capacity
  // The eleven length bytes become 0 while the 'A's behind them stay, so copying a text's whole
  // field would show.
  for (size_t at : {0u, 37u, 42u, 47u, 68u, 89u, 110u, 131u, 152u, 173u, 194u}) old[at] = 0;
  Bytes neu = Convert(old, 0);
  ASSERT_EQ(neu.size(), NewScrSize);
  for (size_t i = 39; i <= 42; ++i) EXPECT_EQ(neu[i], 0);
  EXPECT_EQ(NewText(neu, 0, 30), "");
  EXPECT_EQ(NewText(neu, 43, 4), "");
  EXPECT_EQ(NewText(neu, 200, 20), "");
  Bytes expected(NewScrSize, 0);
  expected[31] = 3;
  EXPECT_EQ(neu, expected);
}

TEST_F(SettingsTest, LengthBytesOverCapacityAreCut) {
  Bytes old = OldSettings();
  old[0] = 200;  // capacity 30
  old[37] = 9;   // capacity 4
  old[42] = 5;
  old[47] = 21;  // capacity 20
  old[194] = 255;
  Bytes neu = Convert(old, 1);
  EXPECT_EQ(neu[0], 30);
  // The text has 26 characters, but the cut length is 30, so four filler bytes now count as text
  // and are carried over.
  EXPECT_EQ(Bytes(neu.begin() + 1, neu.begin() + 31), Bytes(old.begin() + 1, old.begin() + 31));
  EXPECT_EQ(neu[43], 4);
  EXPECT_EQ(Bytes(neu.begin() + 44, neu.begin() + 48), Bytes(old.begin() + 38, old.begin() + 42));
  EXPECT_EQ(neu[48], 4);
  EXPECT_EQ(neu[53], 20);
  EXPECT_EQ(neu[200], 20);
  EXPECT_EQ(Bytes(neu.begin() + 201, neu.end()), Bytes(old.begin() + 195, old.end()));
}

TEST_F(SettingsTest, LongerOldFileIsReadForItsFirst215Bytes) {
  Bytes old = OldSettings();
  Bytes longer = old;
  longer.resize(500, 0x77);
  Bytes a = Convert(longer, 9);
  Bytes b = Convert(old, 9);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), NewScrSize);
}

TEST_F(SettingsTest, ReplacesAnExistingNewFile) {
  // Without truncation the file would keep its 1000 bytes.
  WriteBytes(New("SCR.WD2"), Bytes(1000, 0xFF));
  Bytes neu = Convert(OldSettings(), 2);
  EXPECT_EQ(neu.size(), NewScrSize);
  EXPECT_EQ(Int32At(neu, 39), 2);
}

TEST_F(SettingsTest, ProgressTextFollowsStage2OnRow20) {
  WriteAt("Building indexes ... ", 6, 20);
  Convert(OldSettings(), 1);
  EXPECT_EQ(Row(20), "     Building indexes ...   Converting SCR ...");
  // The last dot stands in column 46; a cursor at 48 means that one blank was written behind it.
  EXPECT_EQ(ConWhereX(), 48);
}

// A step fails either by a host error or by a short transfer: hostErrno is 0 where shortBytes is
// given, and shortBytes is -1 where it is not.
struct FailureCase {
  const char* why;
  FaultOp op;
  const char* file;
  int hostErrno;
  int shortBytes;
  const char* message;
  // -2 means present but shorter than 221 bytes; any other value is the exact size.
  long newFileSize;  // -1: SCR.WD2 must not exist
};

TEST_F(SettingsTest, EachFailedStepEndsWithItsMessage) {
  const FailureCase cases[] = {
      {"old file refused", FaultOpen, "SCR.WDX", EACCES, -1, "Could not open SCR.WDX", -1},
      {"old file read fails", FaultRead, "SCR.WDX", 0, 100, "Could not read SCR.WDX", -1},
      {"old file close fails", FaultClose, "SCR.WDX", ENOSPC, -1, "Could not close SCR.WDX", -1},
      {"new file not created", FaultCreate, "SCR.WD2", EACCES, -1,
       "Could not create C:\\NEW\\SCR.WD2", -1},
      {"disk full at the write", FaultWrite, "SCR.WD2", 0, 50, "Could not write C:\\NEW\\SCR.WD2",
       -2},
      {"close of the new file fails", FaultClose, "SCR.WD2", ENOSPC, -1,
       "Could not close C:\\NEW\\SCR.WD2", static_cast<long>(NewScrSize)},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Console, faults and new file are reset for each case, so that nothing from the case before
    // can satisfy the checks.
    MemConsoleStart();
    FaultReset();
    std::filesystem::remove(New("SCR.WD2"));
    WriteBytes(Old("SCR.WDX"), OldSettings());
    AddFault(c.op, c.file, 1, c.hostErrno, c.shortBytes);
    EXPECT_EQ(ExitCodeOfEnding([] { ConvertSettings(); }), 0);
    EXPECT_EQ(Row(25), c.message);
    if (c.newFileSize == -1) {
      EXPECT_FALSE(Exists(New("SCR.WD2")));
    } else if (c.newFileSize >= 0) {
      EXPECT_EQ(ReadBytes(New("SCR.WD2")).size(), static_cast<size_t>(c.newFileSize));
    } else {
      EXPECT_TRUE(Exists(New("SCR.WD2"))) << "created, then left partly written";
      EXPECT_LT(ReadBytes(New("SCR.WD2")).size(), NewScrSize);
    }
    EXPECT_EQ(ReadBytes(Old("SCR.WDX")), OldSettings()) << "the old file is only read";
  }
}

TEST_F(SettingsTest, ShortOrMissingOldFile) {
  // One byte less than the record is already a read error, and no new file may be created.
  WriteBytes(Old("SCR.WDX"), Bytes(214, 0));
  EXPECT_EQ(ExitCodeOfEnding([] { ConvertSettings(); }), 0);
  EXPECT_EQ(Row(25), "Could not read SCR.WDX");
  EXPECT_FALSE(Exists(New("SCR.WD2")));

  MemConsoleStart();
  std::filesystem::remove(Old("SCR.WDX"));
  EXPECT_EQ(ExitCodeOfEnding([] { ConvertSettings(); }), 0);
  EXPECT_EQ(Row(25), "Could not open SCR.WDX");
  EXPECT_FALSE(Exists(New("SCR.WD2")));
}

}  // namespace
