// wdcheck: verifies a converted file set, tells what the conversion will make of an old set,
// and prints data, index and settings files as tab-separated text. The checks are the check
// library's, the same the converter runs on its own output; this is their command line. It
// only ever reads: every file is opened through the file layer for reading only (so only
// regular files, never a FIFO or device that would block), the folder given being mapped to a
// drive of its own.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/check_tool.h"
#include "platform/files/dosfile.h"
#include "platform/stdfds.h"
#include "store/formats.h"
#include "wd_version.h"

namespace {

// The drive the folder of the files is mapped to; nothing else of the file layer is used.
constexpr char DriveLetter = 'W';

// The check library's context for this run (large: static storage).
CheckContext gCheck;

// The format attribute makes the compiler check the arguments against the format string, as it
// does for printf.
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
  // Text beyond 1023 characters is cut, because vsnprintf stops at the buffer's size; callers use
  // this for short pieces.
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The 255 cap fits the buffer to the worst case: 255 bytes written as \xHH take 1020 characters,
// which leaves room for the terminator in 1100. A negative n is not caught here, so callers must
// pass a length of 0 or more.
std::string Escaped(const uint8_t* p, int n) {
  char buf[1100];
  CheckEscape(p, std::min(n, 255), buf, sizeof buf);
  return buf;
}

// The copy adds the terminating NUL that printf's %s needs, since a TextArg is a pointer and a
// length.
std::string Str(TextArg t) { return std::string(t.ch, t.len); }

// --- Files by host path ------------------------------------------------------------------------

// A file of the folder mapped to the drive: its label, its DOS name there and its host path.
struct HostName {
  // The bare file name, such as MASTER.WD2.
  std::string label;
  // The name handed to the check library, such as W:\MASTER.WD2; it means something only while the
  // drive is mapped to the same folder.
  std::string dos;
  // For messages and for stat in WhyNot; the checks themselves go by the DOS name.
  std::string path;
};

// Must run before InFolder or CheckLoad, which look names up through the drive it maps.
void MapFolder(const std::string& dir) {
  DosFilesInit();
  DosMapDrive(DriveLetter, dir.c_str());
}

// The host path shown for a file: the folder as given and the entry the file layer finds
// (the exact name first, else the one that matches it ignoring case).
HostName InFolder(const std::string& dir, const std::string& name) {
  HostName h;
  h.label = name;
  h.dos = std::string(1, DriveLetter) + ":\\" + name;
  // This stands if the lookup below fails, so that a missing file can still be reported with a
  // path.
  h.path = dir + "/" + name;
  char host[HostPathMax];
  // A result of 0 means the entry was found. Just its last component is taken from the resolved
  // path, so the folder is shown as the user typed it while the name has the case it has on disk:
  // MASTER.WD2 may show as data/master.wd2.
  if (DosResolveName(TextArg(h.dos.c_str()), false, host, sizeof host) == 0) {
    const char* slash = strrchr(host, '/');
    h.path = dir + "/" + (slash != nullptr ? slash + 1 : host);
  }
  return h;
}

// Why the file layer could not read a file, in words; a file that is there but is no regular
// file is named as such.
std::string WhyNot(uint16_t code, const std::string& path) {
  struct stat st;
  // The file layer's "access denied" also covers things that are not regular files, so stat tells
  // these apart from a real lack of permission. If stat fails too, or the file is regular, the
  // switch below gives the plain permission text.
  if (code == DosAccessDenied && stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) {
      return "not a regular file (a FIFO, device or socket); wdcheck reads only regular files";
    }
  }
  switch (code) {
    // Code 0 is no DOS error: it stands for a file that was refused for its size, and LoadDumpFile
    // passes it on purpose in that case.
    case 0: return "larger than 1 GiB, more than this system ever writes";
    case DosFileNotFound:
    case DosPathNotFound: return "No such file or directory";
    case DosTooManyFiles: return "Too many open files";
    case DosAccessDenied: return "Permission denied";
    case DosNoMemory: return "Cannot allocate memory";
    case DosShortRead: return "Input/output error";
    default: return Printf("DOS error %u", code);
  }
}

// --- Reports -----------------------------------------------------------------------------------

int MissingFile(const CheckReport& r, const std::string& path) {
  // The result is 1 or 0 so that callers can add the calls up into a count of missing files.
  if (!r.readFailed) return 0;
  printf("cannot read: %s (%s): %s\n", Str(r.label).c_str(), path.c_str(),
         WhyNot(r.readCode, path).c_str());
  return 1;
}

void PrintReport(const CheckReport& r) {
  for (int i = 0; i < r.summaryCount; ++i) printf("%s\n", Str(r.summary[i]).c_str());
  for (int i = 0; i < r.faultsKept; ++i) printf("fault: %s\n", Str(r.faults[i]).c_str());
  // faultCount counts all the faults found, faultsKept just those whose text was stored. With 50
  // found and 40 kept, 40 lines are printed and then "10 more faults not shown". The cast keeps
  // the comparison between unsigned values.
  if (r.faultCount > uint32_t(r.faultsKept)) {
    printf("fault: %s: %u more faults not shown\n", Str(r.label).c_str(),
           unsigned(r.faultCount - uint32_t(r.faultsKept)));
  }
}

// --- The converted set -------------------------------------------------------------------------

int RunNewSetCheck(const std::string& dir) {
  MapFolder(dir);
  HostName master = InFolder(dir, "MASTER.WD2");
  HostName index1 = InFolder(dir, "INDEX1.WD2");
  HostName index2 = InFolder(dir, "INDEX2.WD2");
  HostName scr = InFolder(dir, "SCR.WD2");
  // The names are taken from the HostName locals, which live until this function returns and so
  // outlast the check and the printing of its reports.
  gCheck.names = CheckNamesOf(TextArg(master.dos.c_str()), TextArg(index1.dos.c_str()),
                              TextArg(index2.dos.c_str()), TextArg(scr.dos.c_str()));
  CheckNewSet(gCheck);
  // The loop below indexes this array by report number, so its order must match the CheckNewMaster
  // to CheckNewScr constants, with CheckNewMaster being 0.
  const std::string* paths[] = {&master.path, &index1.path, &index2.path, &scr.path};
  int missing = 0;
  // Unreadable files are all named first, ahead of the summaries and faults of the set.
  for (int i = CheckNewMaster; i <= CheckNewScr; ++i) {
    missing += MissingFile(gCheck.reports[i], *paths[i]);
  }
  for (int i = CheckNewMaster; i <= CheckNewScr; ++i) PrintReport(gCheck.reports[i]);
  size_t faults = CheckFaultTotal(gCheck, CheckNewMaster, CheckNewScr);
  // A missing file outranks faults: one file missing and three faults in the others give exit
  // status 2, not 1, though both counts are printed.
  if (missing > 0) {
    printf("wdcheck: %d files missing or unreadable, %zu faults in the others\n", missing, faults);
    return 2;
  }
  if (faults > 0) {
    printf("wdcheck: %zu faults found\n", faults);
    return 1;
  }
  printf("wdcheck: all checks passed\n");
  return 0;
}

// --- The old set -------------------------------------------------------------------------------

int RunOldSetCheck(const std::string& dir) {
  MapFolder(dir);
  HostName master = InFolder(dir, "MASTER.WDX");
  HostName scr = InFolder(dir, "SCR.WDX");
  // The old names are the last two arguments; the first four belong to the converted set, which
  // plays no part here.
  gCheck.names = CheckNamesOf("", "", "", "", TextArg(master.dos.c_str()), TextArg(scr.dos.c_str()));
  CheckOldSet(gCheck);
  // Both calls run whatever the first returns, so two missing files give two messages and a count
  // of 2.
  int missing = MissingFile(gCheck.reports[CheckOldMaster], master.path) +
                MissingFile(gCheck.reports[CheckOldScr], scr.path);
  PrintReport(gCheck.reports[CheckOldMaster]);
  PrintReport(gCheck.reports[CheckOldScr]);
  size_t faults = CheckFaultTotal(gCheck, CheckOldMaster, CheckOldScr);
  if (missing > 0) {
    printf("wdcheck: %d files missing or unreadable; the conversion would stop\n", missing);
    return 2;
  }
  if (faults > 0) {
    printf("wdcheck: the conversion would fail (%zu faults)\n", faults);
    return 1;
  }
  // Reached once both files were read without faults, so the facts gathered by CheckOldSet can be
  // used for the forecast.
  const CheckOldFacts& om = gCheck.oldFacts;
  // The forecast has at most one free record, and it depends on the last old record alone. With 48
  // records in use and the last one deleted, the line says 48 in use and 1 free, 48 entries in
  // each index and a record count of 48.
  int32_t freeLeft = om.lastDeleted ? 1 : 0;
  printf(
      "the conversion will write MASTER.WD2 with %d records in use and %d free, INDEX1.WD2 "
      "and INDEX2.WD2 with %d entries each, and SCR.WD2 with the record count %d\n",
      om.inUse, freeLeft, om.inUse, om.inUse);
  printf("wdcheck: the old set can be converted\n");
  return 0;
}

// --- Dumps -------------------------------------------------------------------------------------

// A file given by host path, read whole through the file layer.
struct DumpFile {
  std::string label;  // the path as given
  CheckBytes bytes;
};

// A text field is a length byte followed by its characters. The length is limited to the part in
// use, so a damaged length byte cannot pull in the bytes after it: with used at 10, a length of
// 200 shows 10 characters.
std::string FieldText(const uint8_t* field, int used) {
  return Escaped(field + 1, std::min<int>(field[0], used));
}

std::string KeyText(const Text<MaxKeyLen>& k) {
  return Escaped(reinterpret_cast<const uint8_t*>(k.ch), k.len);
}

// Record 0 is the header, so data record n starts n whole lengths into the file: with 216-byte
// records, record 3 is at byte 648. The product is made in size_t so that it does not overflow an
// int in a large file.
const uint8_t* RecordAt(const DumpFile& f, int recLen, int32_t n) {
  return f.bytes.data + size_t(n) * size_t(recLen);
}

// One line per record: number, status, the two key fields as the keys see them, the keys.
void DumpRecords(const DumpFile& f, int recLen, bool old) {
  // The division drops an incomplete record at the end; the heading line reports those bytes as
  // trailing.
  int32_t whole = int32_t(f.bytes.size / size_t(recLen));
  int first = old ? OldFirstKeyFieldAt : NewFirstKeyFieldAt;
  int second = old ? OldSecondKeyFieldAt : NewSecondKeyFieldAt;
  // Counting starts at 1 to pass over the header record, so a file holding just its header prints
  // no lines.
  for (int32_t n = 1; n < whole; ++n) {
    const uint8_t* rec = RecordAt(f, recLen, n);
    // The status is 16 bits wide in the old layout and 32 in the new one; in both, zero means in
    // use.
    int32_t status = old ? LoadUInt16(rec) : LoadInt32(rec);
    const char* state = status == 0 ? "in-use" : old ? "deleted" : "free";
    // A free record of the new layout gets four empty columns, which keeps six columns on each
    // line. Deleted records of the old layout still go on to have their fields and keys printed.
    if (!old && status != 0) {
      printf("%d\t%s\t\t\t\t\n", n, state);
      continue;
    }
    // The keys are computed here from the fields, not read from an index, so this column can be
    // compared with an index dump. Key 2 needs both fields.
    printf("%d\t%s\t%s\t%s\t%s\t%s\n", n, state, FieldText(rec + first, FirstKeyFieldUsed).c_str(),
           FieldText(rec + second, SecondKeyFieldUsed).c_str(),
           KeyText(CheckKey1Of(rec + first)).c_str(),
           KeyText(CheckKey2Of(rec + first, rec + second)).c_str());
  }
}

int DumpOldMaster(const DumpFile& f) {
  size_t size = f.bytes.size;
  // Printed before the length check, so that a short file is still described. A file of 500 bytes
  // with 216-byte records shows 2 whole records and 68 trailing bytes.
  printf("# %s\told data file\trecord length %d\twhole records %zu\ttrailing bytes %zu\n",
         f.label.c_str(), OldRecordSize, size / OldRecordSize, size % OldRecordSize);
  if (size < size_t(OldRecordSize)) {
    printf("# shorter than its header record\n");
    return 1;
  }
  const uint8_t* h = f.bytes.data;
  printf("# header words\t%u\t%u\t%u\t%u\n", LoadUInt16(h), LoadUInt16(h + 2), LoadUInt16(h + 4),
         LoadUInt16(h + 6));
  printf("# record\tstatus\tfirst field\tsecond field\tkey 1\tkey 2\n");
  DumpRecords(f, OldRecordSize, true);
  return 0;
}

int DumpNewMaster(const DumpFile& f) {
  size_t size = f.bytes.size;
  // No length check is needed before the header is read: Dump calls this once the file is known to
  // hold at least one full record of this size.
  const uint8_t* h = f.bytes.data;
  printf("# %s\tdata file\trecord length %d\twhole records %zu\ttrailing bytes %zu\n",
         f.label.c_str(), NewRecordSize, size / NewRecordSize, size % NewRecordSize);
  printf("# header\tFirstFree %d\tFreeCount %d\n", LoadInt32(h + HeaderFirstFreeAt),
         LoadInt32(h + HeaderFreeCountAt));
  printf("# record\tstatus\tfirst field\tsecond field\tkey 1\tkey 2\n");
  DumpRecords(f, NewRecordSize, false);
  return 0;
}

int DumpIndex(const DumpFile& f, int keyLength) {
  // The walk needs a report to write its faults to, so the first index's slot is borrowed for
  // whichever index is dumped. Those faults are not printed; walkComplete alone decides the
  // closing message.
  CheckReport& r = gCheck.reports[CheckIndex1];
  CheckClearReport(r, TextArg(f.label.c_str()));
  CheckWalkIndex(gCheck, f.bytes, keyLength, r);
  int pageBytes = CheckPageBytes(keyLength);
  // This count includes the header, which takes up one page's length, hence records - 1 in the
  // line below: a file five page lengths long has 4 pages.
  int32_t records = int32_t(f.bytes.size / size_t(pageBytes));
  int32_t root = LoadInt32(f.bytes.data + HeaderRootAt);
  printf("# %s\tindex\tkey length %d\tpage bytes %d\tpages %d\troot page %d\tentries %zu\n",
         f.label.c_str(), keyLength, pageBytes, records - 1, root, gCheck.walkEntryCount);
  printf("# key\trecord\n");
  for (size_t i = 0; i < gCheck.walkEntryCount; ++i) {
    const CheckEntry& e = gCheck.walkEntries[i];
    printf("%s\t%d\n", KeyText(CheckEntryKey(gCheck, e)).c_str(), e.rec);
  }
  // Entries reached before the damage have been printed by now, so the output is partial but
  // present, and status 1 marks it.
  if (!gCheck.walkComplete) {
    printf(
        "# the tree is damaged: some pages could not be walked (wdcheck on the folder "
        "tells more)\n");
    return 1;
  }
  return 0;
}

void DumpText(const uint8_t* s, size_t size, const CheckScrText& t) {
  // A text whose length byte lies past the end of a short file is left out.
  if (size_t(t.at) >= size) return;
  int len = s[t.at];
  // The value is limited by both the text's capacity and the bytes left after its length byte. In
  // a 40-byte file, a text at 30 with capacity 20 has 9 bytes available. The length column still
  // shows the stored length, so a damaged one can be seen.
  int avail = int(std::min(size - size_t(t.at) - 1, size_t(t.capacity)));
  printf("%d\ttext %d\t%d\t%s\n", t.at, t.capacity, len,
         Escaped(s + t.at + 1, std::min(len, avail)).c_str());
}

std::string HexBytes(const uint8_t* p, int n) {
  std::string s;
  // The separating space goes before each byte but the first, giving text such as 0A FF.
  for (int i = 0; i < n; ++i) s += Printf(i ? " %02X" : "%02X", p[i]);
  return s;
}

// Prints as much as the file holds, testing the size before each group of fields, so a cut-off
// settings file can still be looked at.
int DumpScr(const DumpFile& f, bool old) {
  const uint8_t* s = f.bytes.data;
  size_t size = f.bytes.size;
  int want = old ? OldSettingsSize : NewSettingsSize;
  printf("# %s\t%s settings record\t%zu bytes (one record is %d)\n", f.label.c_str(),
         old ? "old" : "new", size, want);
  printf("# offset\tfield\tlength\tvalue\n");
  const CheckScrText* texts = old ? CheckOldScrTexts : CheckNewScrTexts;
  // The first text is printed apart from the rest so that the fields between it and the next text
  // come out in file order.
  DumpText(s, size, texts[0]);
  constexpr int oldSettingsAt = ScrFirstTextAt + ScrFirstTextCapacity + 1;  // 31
  constexpr int oldSettingsBytes = OldScrSmallText1At - oldSettingsAt;      // 6
  // These bytes end where the first small text starts, 31 + 6 = 37, so a file of that size holds
  // them all.
  if (old && size >= size_t(OldScrSmallText1At)) {
    printf("%d\tbytes\t%d\t%s\n", oldSettingsAt, oldSettingsBytes,
           HexBytes(s + oldSettingsAt, oldSettingsBytes).c_str());
  }
  if (!old && size >= size_t(NewScrSmallText1At)) {
    printf("%d\tbyte\t1\t%u\n", NewScrMarkAt, s[NewScrMarkAt]);
    printf("%d\tbytes\t%d\t%s\n", NewScrZeroAt, NewScrZeroBytes,
           HexBytes(s + NewScrZeroAt, NewScrZeroBytes).c_str());
    printf("%d\tcount\t4\t%d\n", NewScrCountAt, LoadInt32(s + NewScrCountAt));
  }
  // Starts at 1 because text 0 is already printed.
  for (int i = 1; i < CheckScrTextCount; ++i) DumpText(s, size, texts[i]);
  // A file longer than one record still gives 0; a shorter one gives 1, even though its readable
  // fields were printed.
  return size >= size_t(want) ? 0 : 1;
}

// A path ending in a slash gives an empty name, which LoadDumpFile turns down.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives "." for "A.WD2", "/" for "/A.WD2" and "data" for "data/A.WD2"; the root needs its own case
// because cutting at the slash would leave nothing.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Upper(std::string s) {
  for (char& c : s) {
    // Changes ASCII letters alone, so the result does not depend on the locale.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  // The size is compared first because s.size() - n would wrap round for a string shorter than the
  // tail.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int Unknown(const std::string& path, const char* why) {
  fprintf(stderr, "wdcheck: %s: %s\n", path.c_str(), why);
  return 2;
}

// Reads the file by host path: its folder becomes the drive, its name the DOS name there.
bool LoadDumpFile(const std::string& path, DumpFile& f) {
  f.label = path;
  // Cleared first so that the early return below leaves an empty buffer rather than unset fields.
  f.bytes = CheckBytes{nullptr, 0, 0};
  std::string base = BaseName(path);
  std::string dos = std::string(1, DriveLetter) + ":\\" + base;
  // The limit applies to the whole DOS name, so the drive, colon and backslash take three
  // characters of it.
  if (base.empty() || dos.size() > size_t(DosNameMax)) {
    fprintf(stderr, "wdcheck: cannot read %s: %s\n", path.c_str(),
            base.empty() ? "no file name" : "the file name is longer than the file layer takes");
    return false;
  }
  MapFolder(FolderOf(path));
  bool tooLarge = false;
  uint16_t code = CheckLoad(TextArg(dos.c_str()), f.bytes, tooLarge);
  // Both must be tested: a file that is too large can come back with code 0, which would otherwise
  // look like success.
  if (code == 0 && !tooLarge) return true;
  fprintf(stderr, "wdcheck: cannot read %s: %s\n", path.c_str(),
          WhyNot(tooLarge ? 0 : code, path).c_str());
  return false;
}

int Dump(const std::string& path) {
  DumpFile f;
  if (!LoadDumpFile(path, f)) return 2;
  // Upper case is used for recognising the kind of file, so master.wdx is treated as MASTER.WDX;
  // messages keep the path as given.
  std::string base = Upper(BaseName(path));
  size_t size = f.bytes.size;
  if (EndsWith(base, ".WDX")) {
    // The size test recognises a settings file under another name, such as COPY.WDX. It comes
    // before the INDEX test, so a file of exactly that size is dumped as settings whatever it is
    // called.
    if (base == "SCR.WDX" || size == size_t(OldSettingsSize)) return DumpScr(f, true);
    if (base.rfind("INDEX", 0) == 0) {
      return Unknown(path,
                     "old index files are never read by the conversion; their layout is "
                     "not known here");
    }
    // What is left with this ending is taken for a data file; DumpOldMaster itself handles one
    // shorter than a record.
    return DumpOldMaster(f);
  }
  if (!EndsWith(base, ".WD2")) return Unknown(path, "not a .WDX or .WD2 file");
  if (base == "SCR.WD2" || size == size_t(NewSettingsSize)) return DumpScr(f, false);
  // The record size is read from the header next, so the header must be there in full.
  if (size < size_t(HeaderBytes)) return Unknown(path, "too short for a store header");
  int recSize = LoadUInt16(f.bytes.data + HeaderRecSizeAt);
  // From here on the file holds at least its header record, which DumpNewMaster and DumpIndex rely
  // on.
  if (size < size_t(recSize)) return Unknown(path, "shorter than its header record");
  if (recSize == NewRecordSize) return DumpNewMaster(f);
  // An index page is a head plus PageItems items of equal size, so the key length can be worked
  // back from the record size. If the head were 4 bytes, with 10 items and the key at offset 9, a
  // size of 154 would give (154 - 4) / 10 - 9 = 6. A remainder means the size is no index page's.
  if (recSize > PageHeadBytes && (recSize - PageHeadBytes) % PageItems == 0) {
    int keyLength = (recSize - PageHeadBytes) / PageItems - ItemKeyOffset;
    // The range check keeps an odd record size from passing a negative or too long key length to
    // the index walk.
    if (keyLength >= 0 && keyLength <= MaxKeyLen) return DumpIndex(f, keyLength);
  }
  return Unknown(path, "its header's record size fits neither a data file nor an index");
}

// --- Command line ---------------------------------------------------------------------------

const char* const Usage =
    "usage: wdcheck [DIR]          check the converted set in DIR (default: .)\n"
    "       wdcheck --old [DIR]    check an old set before conversion\n"
    "       wdcheck --dump FILE    print a data, index or settings file as text\n"
    "       wdcheck --help | --version\n";

void PrintHelp() {
  printf("%s", Usage);
  printf(
      "\n"
      "wdcheck only reads the files it is given, and opens only regular files: a FIFO or a\n"
      "device under a file's name is refused at once, as a file it cannot read.\n"
      "\n"
      "wdcheck [DIR] checks MASTER.WD2 (header, free chain), INDEX1.WD2 and INDEX2.WD2 (B-tree\n"
      "shape, page fill, entry order, one entry per record in use with the key its fields\n"
      "give) and SCR.WD2 (size, record count). It prints a summary and every fault, one a line\n"
      "beginning with \"fault: \".\n"
      "\n"
      "wdcheck --old [DIR] counts the records of MASTER.WDX, checks SCR.WDX's size and says\n"
      "whether the conversion can run and what it will write.\n"
      "\n"
      "wdcheck --dump FILE prints tab-separated lines: records of a data file (number, status,\n"
      "the two key fields, the two keys), an index's entries in key order (key, record), or a\n"
      "settings record's fields (offset, field, length, value). Lines starting with # describe\n"
      "the file. Bytes outside printable ASCII are written as \\xHH.\n"
      "\n"
      "Exit status: 0 all is well; 1 a fault (or the conversion would fail, or a dump could\n"
      "not walk a damaged index); 2 a file is missing or unreadable, --dump cannot tell what\n"
      "kind of file it is, or the command line is wrong.\n");
}

// Returns the exit status for a wrong command line, so main can return the call directly.
int UsageError(const char* why) {
  fprintf(stderr, "wdcheck: %s\n%s", why, Usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A file opened while descriptor 0, 1 or 2 is closed would be given that number, and printed
  // output would then go to the wrong place.
  if (!OpenClosedStandardDescriptors()) return 1;  // before anything is opened
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--help") {
    if (args.size() > 1) return UsageError("--help takes nothing more");
    PrintHelp();
    return 0;
  }
  // With anything after it, --version does not match here and ends as "too many arguments" below.
  if (args.size() == 1 && args[0] == "--version") {
    printf("wdcheck %s (revision %s)\n", ProgramVersion, SourceRevision);
    return 0;
  }
  if (!args.empty() && args[0] == "--dump") {
    if (args.size() != 2) return UsageError("--dump takes one file");
    return Dump(args[1]);
  }
  bool old = !args.empty() && args[0] == "--old";
  // Once --old is removed, the checks that follow serve both modes, and what remains is at most
  // the folder.
  if (old) args.erase(args.begin());
  if (args.size() > 1) return UsageError("too many arguments");
  // A lone "-" is not taken for an option but for a folder's name, hence the test for more than
  // one character.
  if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    return UsageError(("unknown option " + args[0]).c_str());
  }
  std::string dir = args.empty() ? "." : args[0];
  return old ? RunOldSetCheck(dir) : RunNewSetCheck(dir);
}
