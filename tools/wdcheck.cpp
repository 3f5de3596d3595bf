// wdcheck: verifies a converted file set, tells what the conversion will make of an old set,
// and prints data, index and settings files as tab-separated text. It only ever reads: every
// file is opened read-only with plain host calls, by host path.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "legacy/legacy.h"
#include "store/store.h"

namespace {

// --- File layouts ---------------------------------------------------------------------------

constexpr int OldRecLen = 216;
constexpr int NewRecLen = MaxDataRecSize;  // 218
constexpr int OldScrLen = 215;
constexpr int NewScrLen = 221;
constexpr int StoreHeaderBytes = 14;  // FirstFree, FreeCount, HeaderRoot, RecSize
constexpr int Key1Len = 5;
constexpr int Key2Len = 14;
// The two key fields: a length byte, then the characters, of which the keys use the first 30
// and the first 9. In the old record they lie two bytes earlier (16-bit status word).
constexpr int NewFirstFieldAt = 4;
constexpr int NewSecondFieldAt = 155;
constexpr int OldFirstFieldAt = 2;
constexpr int OldSecondFieldAt = 153;
constexpr int FirstFieldUsed = 30;
constexpr int SecondFieldUsed = 9;
constexpr int ScrCountAt = 39;
constexpr int ScrMarkerAt = 31;
constexpr uint8_t ScrMarker = 3;
constexpr int32_t EndOfChain = -1;
constexpr size_t MaxFileBytes = size_t(1) << 30;  // nothing this system writes comes near it
constexpr size_t FaultsShownPerFile = 100;

int PageBytesFor(int keyLength) { return 5 + PageItems * (keyLength + 9); }

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t Get32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                 (uint32_t(p[3]) << 24));
}

std::string Format(const char* fmt, va_list ap) {
  char buf[1024];
  vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = Format(fmt, ap);
  va_end(ap);
  return s;
}

// Bytes that would break a tab-separated line or a terminal are written as \xHH.
std::string Escaped(const uint8_t* p, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c == '\\') {
      s += "\\\\";
    } else if (c < 32 || c >= 127) {
      s += Printf("\\x%02X", c);
    } else {
      s += char(c);
    }
  }
  return s;
}

// --- Reading host files ---------------------------------------------------------------------

struct HostFile {
  std::string label;  // the name in messages: MASTER.WD2, or the path given to --dump
  std::string path;   // host path
  std::vector<uint8_t> bytes;
  bool ok = false;    // read completely
  std::string error;  // why not
};

bool ReadWhole(HostFile& f) {
  int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    f.error = strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    f.error = S_ISDIR(st.st_mode) ? "it is a folder" : strerror(errno);
    close(fd);
    return false;
  }
  f.bytes.clear();
  uint8_t chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      f.error = strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    if (f.bytes.size() + size_t(got) > MaxFileBytes) {
      f.error = "larger than 1 GiB, more than this system ever writes";
      close(fd);
      return false;
    }
    f.bytes.insert(f.bytes.end(), chunk, chunk + got);
  }
  close(fd);
  f.ok = true;
  return true;
}

// Finds `name` in `dir` as the file layer would: the exact name first, else the one entry that
// matches it ignoring case.
void LocateInDir(const std::string& dir, const char* name, HostFile& f) {
  f.label = name;
  f.path = dir + "/" + name;
  struct stat st;
  if (stat(f.path.c_str(), &st) == 0 || errno != ENOENT) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  int matches = 0;
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name) == 0) {
      ++matches;
      found = e->d_name;
    }
  }
  closedir(d);
  if (matches == 1) f.path = dir + "/" + found;
}

bool LoadFromDir(const std::string& dir, const char* name, HostFile& f) {
  LocateInDir(dir, name, f);
  return ReadWhole(f);
}

// --- Reports --------------------------------------------------------------------------------

// What one file's check found: a summary line and the faults in plain words.
struct FileReport {
  std::string label;
  std::vector<std::string> summary;
  std::vector<std::string> faults;
  size_t faultCount = 0;
};

void Note(FileReport& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Note(FileReport& r, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  r.summary.push_back(r.label + ": " + Format(fmt, ap));
  va_end(ap);
}

// `where` is "" or a place in the file ("page 3 item 5", "record 7", "header").
void Fault(FileReport& r, const std::string& where, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void Fault(FileReport& r, const std::string& where, const char* fmt, ...) {
  ++r.faultCount;
  if (r.faults.size() >= FaultsShownPerFile) return;
  va_list ap;
  va_start(ap, fmt);
  std::string place = where.empty() ? r.label : r.label + " " + where;
  r.faults.push_back("fault: " + place + ": " + Format(fmt, ap));
  va_end(ap);
}

void PrintReport(const FileReport& r) {
  for (const std::string& s : r.summary) printf("%s\n", s.c_str());
  for (const std::string& s : r.faults) printf("%s\n", s.c_str());
  if (r.faultCount > r.faults.size()) {
    printf("fault: %s: %zu more faults not shown\n", r.label.c_str(),
           r.faultCount - r.faults.size());
  }
}

// --- Keys and the entry order ---------------------------------------------------------------

struct Key {
  uint8_t len = 0;
  uint8_t ch[MaxKeyLen] = {};
};

bool KeysEqual(const Key& a, const Key& b) {
  return a.len == b.len && memcmp(a.ch, b.ch, a.len) == 0;
}

std::string Quoted(const Key& k) { return "\"" + Escaped(k.ch, k.len) + "\""; }

// A text field at `field` (length byte first), of which `used` characters count, with every
// space left out, cut to `keep` characters.
Key FieldWithoutSpaces(const uint8_t* field, int used, int keep) {
  Key k;
  int n = std::min<int>(field[0], used);
  for (int i = 0; i < n && k.len < keep; ++i) {
    if (field[1 + i] != ' ') k.ch[k.len++] = field[1 + i];
  }
  return k;
}

// INDEX1's key: the first 30 characters of the first field, spaces out, the first 5 of those,
// a to z in upper case.
Key Key1Of(const uint8_t* firstField) {
  Key k = FieldWithoutSpaces(firstField, FirstFieldUsed, Key1Len);
  for (int i = 0; i < k.len; ++i) {
    if (k.ch[i] >= 'a' && k.ch[i] <= 'z') k.ch[i] = uint8_t(k.ch[i] - 'a' + 'A');
  }
  return k;
}

// INDEX2's key: the first 9 characters of the second field without spaces, as they are,
// followed by INDEX1's key.
Key Key2Of(const uint8_t* firstField, const uint8_t* secondField) {
  Key k = FieldWithoutSpaces(secondField, SecondFieldUsed, SecondFieldUsed);
  Key k1 = Key1Of(firstField);
  for (int i = 0; i < k1.len && k.len < Key2Len; ++i) k.ch[k.len++] = k1.ch[i];
  return k;
}

// Unsigned bytes, a prefix before the longer key, then the record number (duplicates are
// allowed in both indexes of this system).
int CompareEntry(const Key& a, int32_t aRec, const Key& b, int32_t bRec) {
  int n = std::min(a.len, b.len);
  int c = memcmp(a.ch, b.ch, size_t(n));
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.len != b.len) return a.len < b.len ? -1 : 1;
  if (aRec != bRec) return aRec < bRec ? -1 : 1;
  return 0;
}

// --- MASTER.WD2 -----------------------------------------------------------------------------

enum RecordState : uint8_t { RecordHeader, RecordInUse, RecordFree, RecordStray };

struct MasterView {
  bool usable = false;  // records can be cross-checked against the indexes
  const HostFile* file = nullptr;
  int32_t recCount = 0;  // whole records, header included
  std::vector<uint8_t> state;
  int32_t inUse = 0;
  int32_t onChain = 0;
};

const uint8_t* RecordAt(const HostFile& f, int recLen, int32_t n) {
  return f.bytes.data() + size_t(n) * size_t(recLen);
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Checks the store header that data and index files share; `recLen` is what the file must
// have. Returns the number of whole records, or 0 when not even the header is there.
int32_t CheckStoreHeader(const HostFile& f, int recLen, FileReport& r) {
  size_t size = f.bytes.size();
  if (size < size_t(recLen)) {
    Fault(r, "", "%zu bytes, shorter than its header record of %d bytes", size, recLen);
    return 0;
  }
  if (size % size_t(recLen) != 0) {
    Fault(r, "", "%zu bytes behind the last whole record of %d bytes (a truncated file?)",
          size % size_t(recLen), recLen);
  }
  const uint8_t* h = f.bytes.data();
  if (Get16(h + 12) != recLen) {
    Fault(r, "header", "record size is %u, not %d", Get16(h + 12), recLen);
  }
  if (!AllZero(h + StoreHeaderBytes, size_t(recLen - StoreHeaderBytes))) {
    Fault(r, "header", "bytes %d to %d are not all zero", StoreHeaderBytes, recLen - 1);
  }
  return int32_t(size / size_t(recLen));
}

// Follows the free chain from the header's FirstFree and marks its records free.
void WalkFreeChain(const HostFile& f, MasterView& m, int32_t firstFree, int32_t freeCount,
                   FileReport& r) {
  int32_t length = 0;
  int32_t cur = firstFree;
  std::string from = "the header's FirstFree";
  bool wellFormed = true;
  while (cur != EndOfChain) {
    if (cur == 0) {
      Fault(r, "free chain", "%s is 0; a link is never 0 (record 0 is the header)", from.c_str());
      wellFormed = false;
      break;
    }
    if (cur < 0 || cur >= m.recCount) {
      Fault(r, "free chain", "%s is %d, outside the file (records 1 to %d)", from.c_str(), cur,
            m.recCount - 1);
      wellFormed = false;
      break;
    }
    if (m.state[size_t(cur)] == RecordFree) {
      Fault(r, "free chain", "%s leads back to record %d: the chain has a cycle", from.c_str(),
            cur);
      wellFormed = false;
      break;
    }
    m.state[size_t(cur)] = RecordFree;
    ++length;
    from = Printf("the link in record %d", cur);
    cur = Get32(RecordAt(f, NewRecLen, cur));
  }
  m.onChain = length;
  if (firstFree == EndOfChain && freeCount != 0) {
    Fault(r, "header", "FirstFree is -1 (no free record) but FreeCount is %d", freeCount);
  } else if (wellFormed && length != freeCount) {
    Fault(r, "free chain", "holds %d records but the header's FreeCount is %d", length,
          freeCount);
  }
}

void CheckMaster(const HostFile& f, MasterView& m, FileReport& r) {
  m.file = &f;
  m.recCount = CheckStoreHeader(f, NewRecLen, r);
  if (m.recCount == 0) return;
  const uint8_t* h = f.bytes.data();
  int32_t firstFree = Get32(h);
  int32_t freeCount = Get32(h + 4);
  if (Get32(h + 8) != 0) Fault(r, "header", "root field is %d; a data file carries 0", Get32(h + 8));
  if (freeCount < 0 || freeCount > m.recCount - 1) {
    Fault(r, "header", "FreeCount is %d; the file has %d records behind its header", freeCount,
          m.recCount - 1);
  }
  m.state.assign(size_t(m.recCount), RecordInUse);
  m.state[0] = RecordHeader;
  WalkFreeChain(f, m, firstFree, freeCount, r);
  for (int32_t n = 1; n < m.recCount; ++n) {
    if (m.state[size_t(n)] == RecordFree) continue;
    int32_t status = Get32(RecordAt(f, NewRecLen, n));
    if (status == 0) {
      ++m.inUse;
    } else {
      m.state[size_t(n)] = RecordStray;
      Fault(r, Printf("record %d", n), "status is %d: neither in use (0) nor on the free chain",
            status);
    }
  }
  m.usable = true;
  r.summary.insert(r.summary.begin(),
                   Printf("%s: %d records in use, %d free (%d records with the header)",
                          r.label.c_str(), m.inUse, m.onChain, m.recCount));
}

Key MasterKey(const MasterView& m, int32_t n, int keyLength) {
  const uint8_t* rec = RecordAt(*m.file, NewRecLen, n);
  return keyLength == Key1Len ? Key1Of(rec + NewFirstFieldAt)
                              : Key2Of(rec + NewFirstFieldAt, rec + NewSecondFieldAt);
}

// --- Index files ----------------------------------------------------------------------------

struct Entry {
  Key key;
  int32_t rec;
  int32_t page;
  int item;
};

std::string Place(const Entry& e) { return Printf("page %d item %d", e.page, e.item); }
std::string Described(const Entry& e) {
  return Printf("(key %s, record %d)", Quoted(e.key).c_str(), e.rec);
}

// One page on the walk's path: its number, depth (root 1), item count, and the next step.
// Step s visits item s (for s > 0) and then the subtree after it (s = 0: the lead page).
struct Frame {
  int32_t page;
  int depth;
  int items;
  int step;
  bool leaf;
};

struct IndexWalk {
  const HostFile* file;
  int keyLength;
  int pageBytes;
  int32_t records;  // whole records, header included
  std::vector<uint8_t> reached;
  std::vector<Entry> entries;  // in walk order
  int leafDepth = 0;
  int32_t leafDepthPage = 0;
  int height = 0;
  int32_t pagesReached = 0;
  bool complete = true;  // every pointer led to a readable page once
};

const uint8_t* PageAt(const IndexWalk& w, int32_t n) { return RecordAt(*w.file, w.pageBytes, n); }
const uint8_t* ItemAt(const IndexWalk& w, const uint8_t* page, int i) {
  return page + 5 + (i - 1) * (w.keyLength + 9);
}

// Checks a page that `from` points to and makes its frame; false when it cannot be walked.
bool EnterPage(IndexWalk& w, int32_t n, int depth, const std::string& from, FileReport& r,
               Frame& fr) {
  if (n < 1 || n >= w.records) {
    Fault(r, from, "points to page %d, outside the file (pages 1 to %d)", n, w.records - 1);
    w.complete = false;
    return false;
  }
  if (w.reached[size_t(n)]) {
    Fault(r, from, "points to page %d, which is reached twice", n);
    w.complete = false;
    return false;
  }
  w.reached[size_t(n)] = 1;
  ++w.pagesReached;
  const uint8_t* p = PageAt(w, n);
  int count = p[0];
  bool root = depth == 1;
  std::string where = Printf("page %d", n);
  if (count > PageItems) {
    Fault(r, where, "holds %d items; a page has room for %d", count, PageItems);
    count = PageItems;
  } else if (root && count < 1) {
    Fault(r, where, "is the root and holds no item; the root holds 1 to %d", PageItems);
  } else if (!root && count < HalfPage) {
    Fault(r, where, "holds %d items; every page but the root holds %d to %d", count, HalfPage,
          PageItems);
  }
  fr = Frame{n, depth, count, 0, Get32(p + 1) == 0};
  w.height = std::max(w.height, depth);
  if (fr.leaf) {
    for (int i = 1; i <= count; ++i) {
      int32_t sub = Get32(ItemAt(w, p, i) + 4);
      if (sub != 0) {
        Fault(r, Printf("page %d item %d", n, i),
              "has sub-page %d but the page is a leaf (lead page 0)", sub);
      }
    }
    if (w.leafDepth == 0) {
      w.leafDepth = depth;
      w.leafDepthPage = n;
    } else if (depth != w.leafDepth) {
      Fault(r, where, "is a leaf at depth %d, but leaf page %d is at depth %d", depth,
            w.leafDepthPage, w.leafDepth);
    }
  }
  return true;
}

Entry ReadEntry(const IndexWalk& w, const Frame& fr, int i, FileReport& r) {
  const uint8_t* item = ItemAt(w, PageAt(w, fr.page), i);
  Entry e;
  e.rec = Get32(item);
  e.page = fr.page;
  e.item = i;
  int len = item[8];
  if (len > w.keyLength) {
    Fault(r, Place(e), "key length is %d; the index's key length is %d", len, w.keyLength);
    len = w.keyLength;
  }
  e.key.len = uint8_t(len);
  memcpy(e.key.ch, item + 9, size_t(len));
  return e;
}

void TakeEntry(IndexWalk& w, const Entry& e, FileReport& r) {
  if (!w.entries.empty()) {
    const Entry& before = w.entries.back();
    int c = CompareEntry(before.key, before.rec, e.key, e.rec);
    if (c >= 0) {
      Fault(r, Place(e), "entry %s %s the entry before it in key order, %s at %s",
            Described(e).c_str(), c == 0 ? "equals" : "sorts before",
            Described(before).c_str(), Place(before).c_str());
    }
  }
  w.entries.push_back(e);
}

// The subtree that step s of a frame descends into: the lead page, or item s's sub-page.
int32_t ChildOf(const IndexWalk& w, const Frame& fr, int s) {
  const uint8_t* p = PageAt(w, fr.page);
  return s == 0 ? Get32(p + 1) : Get32(ItemAt(w, p, s) + 4);
}

std::string ChildPlace(const Frame& fr, int s) {
  return s == 0 ? Printf("page %d lead page", fr.page) : Printf("page %d item %d", fr.page, s);
}

// Walks the tree from the root in key order, without trusting any pointer: each page is
// entered at most once, so a cycle or a shared page cannot make the walk loop.
void WalkIndex(IndexWalk& w, int32_t root, FileReport& r) {
  w.reached.assign(size_t(w.records), 0);
  if (root == 0) return;
  std::vector<Frame> path;
  Frame fr;
  if (!EnterPage(w, root, 1, "header", r, fr)) return;
  path.push_back(fr);
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.step > top.items) {
      path.pop_back();
      continue;
    }
    int s = top.step++;
    if (s > 0) TakeEntry(w, ReadEntry(w, top, s, r), r);
    if (top.leaf) continue;
    int32_t child = ChildOf(w, top, s);
    if (child == 0) {
      Fault(r, ChildPlace(top, s), "has no sub-page but page %d is an inner page", top.page);
      continue;
    }
    Frame next;
    Frame copy = top;  // `top` may move when the path grows
    if (EnterPage(w, child, copy.depth + 1, ChildPlace(copy, s), r, next)) path.push_back(next);
  }
}

void ReportUnreached(const IndexWalk& w, FileReport& r) {
  int32_t n = 1;
  while (n < w.records) {
    if (w.reached[size_t(n)]) {
      ++n;
      continue;
    }
    int32_t first = n;
    while (n < w.records && !w.reached[size_t(n)]) ++n;
    if (n - 1 == first) {
      Fault(r, Printf("page %d", first), "is not reachable from the root");
    } else {
      Fault(r, Printf("pages %d to %d", first, n - 1), "are not reachable from the root");
    }
  }
}

// Every record in use has exactly one entry, with the key its fields give, and nothing else.
void CrossCheck(const IndexWalk& w, const MasterView& m, FileReport& r) {
  std::vector<uint8_t> hits(size_t(m.recCount), 0);
  for (const Entry& e : w.entries) {
    if (e.rec < 1 || e.rec >= m.recCount) {
      Fault(r, Place(e), "entry %s names no record of MASTER.WD2 (records 1 to %d)",
            Described(e).c_str(), m.recCount - 1);
      continue;
    }
    if (m.state[size_t(e.rec)] != RecordInUse) {
      Fault(r, Place(e), "entry %s names record %d, which is not in use in MASTER.WD2",
            Described(e).c_str(), e.rec);
      continue;
    }
    if (hits[size_t(e.rec)]++ > 0) {
      Fault(r, Place(e), "entry %s is a second entry for record %d", Described(e).c_str(),
            e.rec);
      continue;
    }
    Key want = MasterKey(m, e.rec, w.keyLength);
    if (!KeysEqual(want, e.key)) {
      Fault(r, Place(e), "entry %s: record %d's fields give the key %s", Described(e).c_str(),
            e.rec, Quoted(want).c_str());
    }
  }
  for (int32_t n = 1; n < m.recCount; ++n) {
    if (m.state[size_t(n)] == RecordInUse && hits[size_t(n)] == 0) {
      Fault(r, "", "record %d of MASTER.WD2 (key %s) has no entry", n,
            Quoted(MasterKey(m, n, w.keyLength)).c_str());
    }
  }
}

void CheckIndex(const HostFile& f, int keyLength, const MasterView& m, FileReport& r) {
  int pageBytes = PageBytesFor(keyLength);
  IndexWalk w;
  w.file = &f;
  w.keyLength = keyLength;
  w.pageBytes = pageBytes;
  w.records = CheckStoreHeader(f, pageBytes, r);
  if (w.records == 0) return;
  const uint8_t* h = f.bytes.data();
  if (Get32(h) != EndOfChain) Fault(r, "header", "FirstFree is %d, not -1", Get32(h));
  if (Get32(h + 4) != 0) Fault(r, "header", "FreeCount is %d, not 0", Get32(h + 4));
  int32_t root = Get32(h + 8);
  WalkIndex(w, root, r);
  ReportUnreached(w, r);
  if (m.usable) CrossCheck(w, m, r);
  int fill = w.pagesReached == 0
                 ? 0
                 : int((w.entries.size() * 100 + size_t(w.pagesReached) * PageItems / 2) /
                       (size_t(w.pagesReached) * PageItems));
  r.summary.insert(r.summary.begin(),
                   Printf("%s: %zu entries, %d pages, height %d, fill %d%% (key length %d, "
                          "root page %d)",
                          r.label.c_str(), w.entries.size(), w.records - 1, w.height, fill,
                          keyLength, root));
}

// --- SCR.WD2 --------------------------------------------------------------------------------

struct ScrText {
  int at;
  int capacity;
};
constexpr ScrText OldScrTexts[] = {{0, 30},   {37, 4},   {42, 4},   {47, 20},  {68, 20},
                                   {89, 20},  {110, 20}, {131, 20}, {152, 20}, {173, 20},
                                   {194, 20}};
constexpr ScrText NewScrTexts[] = {{0, 30},   {43, 4},   {48, 4},   {53, 20},  {74, 20},
                                   {95, 20},  {116, 20}, {137, 20}, {158, 20}, {179, 20},
                                   {200, 20}};

void CheckNewScr(const HostFile& f, const MasterView& m, FileReport& r) {
  size_t size = f.bytes.size();
  if (size != size_t(NewScrLen)) {
    Fault(r, "", "%zu bytes; the settings file holds one record of %d bytes", size, NewScrLen);
  }
  if (size < size_t(ScrCountAt + 4)) return;
  const uint8_t* s = f.bytes.data();
  int32_t count = Get32(s + ScrCountAt);
  Note(r, "record count %d", count);
  if (m.usable && count != m.inUse) {
    Fault(r, "offset 39", "record count is %d but MASTER.WD2 has %d records in use", count,
          m.inUse);
  } else if (count < 0) {
    Fault(r, "offset 39", "record count is %d, less than 0", count);
  }
  if (s[ScrMarkerAt] != ScrMarker) {
    Fault(r, "offset 31", "byte is %u; the conversion writes %u", s[ScrMarkerAt], ScrMarker);
  }
  if (!AllZero(s + 32, 7)) Fault(r, "offsets 32 to 38", "are not all zero");
  for (const ScrText& t : NewScrTexts) {
    if (size_t(t.at) < size && s[t.at] > t.capacity) {
      Fault(r, Printf("offset %d", t.at), "text length %u is more than its capacity %d", s[t.at],
            t.capacity);
    }
  }
}

// --- The converted set ----------------------------------------------------------------------

int MissingFile(const HostFile& f) {
  printf("cannot read: %s (%s): %s\n", f.label.c_str(), f.path.c_str(), f.error.c_str());
  return 1;
}

int CheckConvertedSet(const std::string& dir) {
  HostFile master, index1, index2, scr;
  int missing = 0;
  if (!LoadFromDir(dir, "MASTER.WD2", master)) missing += MissingFile(master);
  if (!LoadFromDir(dir, "INDEX1.WD2", index1)) missing += MissingFile(index1);
  if (!LoadFromDir(dir, "INDEX2.WD2", index2)) missing += MissingFile(index2);
  if (!LoadFromDir(dir, "SCR.WD2", scr)) missing += MissingFile(scr);

  MasterView m;
  size_t faults = 0;
  FileReport reports[4];
  reports[0].label = "MASTER.WD2";
  reports[1].label = "INDEX1.WD2";
  reports[2].label = "INDEX2.WD2";
  reports[3].label = "SCR.WD2";
  if (master.ok) CheckMaster(master, m, reports[0]);
  if (index1.ok) CheckIndex(index1, Key1Len, m, reports[1]);
  if (index2.ok) CheckIndex(index2, Key2Len, m, reports[2]);
  if (scr.ok) CheckNewScr(scr, m, reports[3]);
  for (const FileReport& r : reports) {
    PrintReport(r);
    faults += r.faultCount;
  }
  if (missing > 0) {
    printf("wdcheck: %d files missing or unreadable, %zu faults in the others\n", missing,
           faults);
    return 2;
  }
  if (faults > 0) {
    printf("wdcheck: %zu faults found\n", faults);
    return 1;
  }
  printf("wdcheck: all checks passed\n");
  return 0;
}

// --- The old set ----------------------------------------------------------------------------

struct OldMaster {
  int32_t whole = 0;  // whole records, header included
  int32_t inUse = 0;
  int32_t deleted = 0;
  bool lastDeleted = false;
};

void CheckWritable(const HostFile& f, const char* stop, FileReport& r) {
  // The conversion opens both old files for reading and writing.
  if (faccessat(AT_FDCWD, f.path.c_str(), W_OK, AT_EACCESS) != 0) {
    Fault(r, "", "cannot be opened for writing (%s); the conversion opens it for reading and "
          "writing and would stop with %s", strerror(errno), stop);
  }
}

void CheckOldMaster(const HostFile& f, OldMaster& om, FileReport& r) {
  size_t size = f.bytes.size();
  CheckWritable(f, "\"DATA-file I/O error 241\"", r);
  if (size < size_t(OldRecLen)) {
    Fault(r, "", "%zu bytes, shorter than its header record of %d bytes; the conversion would "
          "stop reading it with \"DATA-file I/O error 153\"", size, OldRecLen);
    return;
  }
  om.whole = int32_t(size / size_t(OldRecLen));
  for (int32_t n = 1; n < om.whole; ++n) {
    bool used = Get16(RecordAt(f, OldRecLen, n)) == 0;
    ++(used ? om.inUse : om.deleted);
    om.lastDeleted = !used;
  }
  Note(r, "%d whole records: the header and %d data records, %d in use and %d deleted",
       om.whole, om.whole - 1, om.inUse, om.deleted);
  if (size % size_t(OldRecLen) != 0) {
    Note(r, "%zu bytes behind the last whole record, which the conversion ignores",
         size % size_t(OldRecLen));
  }
  const uint8_t* h = f.bytes.data();
  Note(r, "header words %u %u %u %u", Get16(h), Get16(h + 2), Get16(h + 4), Get16(h + 6));
  if (om.whole > LegacyMaxRecords) {
    Fault(r, "", "%d whole records; the old format addresses at most %d (the header and %d data "
          "records), and the conversion refuses the file (\"DATA-file I/O error %u\")",
          om.whole, LegacyMaxRecords, LegacyMaxRecords - 1, LegacyTooLongStatus);
  } else if (Get16(h + 6) != uint16_t(om.whole)) {
    Note(r, "the conversion rewrites header word 4 (now %u) with the record count %d",
         Get16(h + 6), om.whole);
  }
}

void CheckOldScr(const HostFile& f, FileReport& r) {
  size_t size = f.bytes.size();
  CheckWritable(f, "\"Could not open SCR.WDX\"", r);
  if (size < size_t(OldScrLen)) {
    Fault(r, "", "%zu bytes, shorter than its one record of %d bytes; the conversion would stop "
          "with \"Could not read SCR.WDX\"", size, OldScrLen);
    return;
  }
  if (size == size_t(OldScrLen)) {
    Note(r, "%zu bytes, one record", size);
  } else {
    Note(r, "%zu bytes; the conversion reads only the first %d", size, OldScrLen);
  }
  for (const ScrText& t : OldScrTexts) {
    uint8_t len = f.bytes[size_t(t.at)];
    if (len > t.capacity) {
      Note(r, "offset %d: text length %u is more than its capacity %d; the conversion cuts it "
           "to %d characters", t.at, len, t.capacity, t.capacity);
    }
  }
}

int CheckOldSet(const std::string& dir) {
  HostFile master, scr;
  int missing = 0;
  if (!LoadFromDir(dir, "MASTER.WDX", master)) missing += MissingFile(master);
  if (!LoadFromDir(dir, "SCR.WDX", scr)) missing += MissingFile(scr);
  FileReport rm, rs;
  rm.label = "MASTER.WDX";
  rs.label = "SCR.WDX";
  OldMaster om;
  if (master.ok) CheckOldMaster(master, om, rm);
  if (scr.ok) CheckOldScr(scr, rs);
  PrintReport(rm);
  PrintReport(rs);
  size_t faults = rm.faultCount + rs.faultCount;
  if (missing > 0) {
    printf("wdcheck: %d files missing or unreadable; the conversion would stop\n", missing);
    return 2;
  }
  if (faults > 0) {
    printf("wdcheck: the conversion would fail (%zu faults)\n", faults);
    return 1;
  }
  int32_t freeLeft = om.lastDeleted ? 1 : 0;
  printf("the conversion will write MASTER.WD2 with %d records in use and %d free, INDEX1.WD2 "
         "and INDEX2.WD2 with %d entries each, and SCR.WD2 with the record count %d\n",
         om.inUse, freeLeft, om.inUse, om.inUse);
  printf("wdcheck: the old set can be converted\n");
  return 0;
}

// --- Dumps ----------------------------------------------------------------------------------

std::string FieldText(const uint8_t* field, int used) {
  return Escaped(field + 1, std::min<int>(field[0], used));
}

std::string KeyText(const Key& k) { return Escaped(k.ch, k.len); }

// One line per record: number, status, the two key fields as the keys see them, the keys.
void DumpRecords(const HostFile& f, int recLen, bool old) {
  int32_t whole = int32_t(f.bytes.size() / size_t(recLen));
  int first = old ? OldFirstFieldAt : NewFirstFieldAt;
  int second = old ? OldSecondFieldAt : NewSecondFieldAt;
  for (int32_t n = 1; n < whole; ++n) {
    const uint8_t* rec = RecordAt(f, recLen, n);
    int32_t status = old ? Get16(rec) : Get32(rec);
    const char* state = status == 0 ? "in-use" : old ? "deleted" : "free";
    if (!old && status != 0) {
      printf("%d\t%s\t\t\t\t\n", n, state);
      continue;
    }
    printf("%d\t%s\t%s\t%s\t%s\t%s\n", n, state,
           FieldText(rec + first, FirstFieldUsed).c_str(),
           FieldText(rec + second, SecondFieldUsed).c_str(),
           KeyText(Key1Of(rec + first)).c_str(),
           KeyText(Key2Of(rec + first, rec + second)).c_str());
  }
}

int DumpOldMaster(const HostFile& f) {
  size_t size = f.bytes.size();
  printf("# %s\told data file\trecord length %d\twhole records %zu\ttrailing bytes %zu\n",
         f.label.c_str(), OldRecLen, size / OldRecLen, size % OldRecLen);
  if (size < size_t(OldRecLen)) {
    printf("# shorter than its header record\n");
    return 1;
  }
  const uint8_t* h = f.bytes.data();
  printf("# header words\t%u\t%u\t%u\t%u\n", Get16(h), Get16(h + 2), Get16(h + 4), Get16(h + 6));
  printf("# record\tstatus\tfirst field\tsecond field\tkey 1\tkey 2\n");
  DumpRecords(f, OldRecLen, true);
  return 0;
}

int DumpNewMaster(const HostFile& f) {
  size_t size = f.bytes.size();
  const uint8_t* h = f.bytes.data();
  printf("# %s\tdata file\trecord length %d\twhole records %zu\ttrailing bytes %zu\n",
         f.label.c_str(), NewRecLen, size / NewRecLen, size % NewRecLen);
  printf("# header\tFirstFree %d\tFreeCount %d\n", Get32(h), Get32(h + 4));
  printf("# record\tstatus\tfirst field\tsecond field\tkey 1\tkey 2\n");
  DumpRecords(f, NewRecLen, false);
  return 0;
}

int DumpIndex(const HostFile& f, int keyLength) {
  FileReport r;
  r.label = f.label;
  IndexWalk w;
  w.file = &f;
  w.keyLength = keyLength;
  w.pageBytes = PageBytesFor(keyLength);
  w.records = int32_t(f.bytes.size() / size_t(w.pageBytes));
  int32_t root = Get32(f.bytes.data() + 8);
  WalkIndex(w, root, r);
  printf("# %s\tindex\tkey length %d\tpage bytes %d\tpages %d\troot page %d\tentries %zu\n",
         f.label.c_str(), keyLength, w.pageBytes, w.records - 1, root, w.entries.size());
  printf("# key\trecord\n");
  for (const Entry& e : w.entries) printf("%s\t%d\n", KeyText(e.key).c_str(), e.rec);
  if (!w.complete) {
    printf("# the tree is damaged: some pages could not be walked (wdcheck on the folder "
           "tells more)\n");
    return 1;
  }
  return 0;
}

void DumpText(const uint8_t* s, size_t size, const ScrText& t) {
  if (size_t(t.at) >= size) return;
  int len = s[t.at];
  int avail = int(std::min(size - size_t(t.at) - 1, size_t(t.capacity)));
  printf("%d\ttext %d\t%d\t%s\n", t.at, t.capacity, len,
         Escaped(s + t.at + 1, std::min(len, avail)).c_str());
}

std::string HexBytes(const uint8_t* p, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Printf(i ? " %02X" : "%02X", p[i]);
  return s;
}

int DumpScr(const HostFile& f, bool old) {
  const uint8_t* s = f.bytes.data();
  size_t size = f.bytes.size();
  int want = old ? OldScrLen : NewScrLen;
  printf("# %s\t%s settings record\t%zu bytes (one record is %d)\n", f.label.c_str(),
         old ? "old" : "new", size, want);
  printf("# offset\tfield\tlength\tvalue\n");
  const ScrText* texts = old ? OldScrTexts : NewScrTexts;
  DumpText(s, size, texts[0]);
  if (old && size >= 37) printf("31\tbytes\t6\t%s\n", HexBytes(s + 31, 6).c_str());
  if (!old && size >= 43) {
    printf("31\tbyte\t1\t%u\n", s[31]);
    printf("32\tbytes\t7\t%s\n", HexBytes(s + 32, 7).c_str());
    printf("39\tcount\t4\t%d\n", Get32(s + 39));
  }
  for (int i = 1; i < 11; ++i) DumpText(s, size, texts[i]);
  return size >= size_t(want) ? 0 : 1;
}

std::string UpperBaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return base;
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int Unknown(const HostFile& f, const char* why) {
  fprintf(stderr, "wdcheck: %s: %s\n", f.path.c_str(), why);
  return 2;
}

int Dump(const std::string& path) {
  HostFile f;
  f.path = path;
  f.label = path;
  if (!ReadWhole(f)) {
    fprintf(stderr, "wdcheck: cannot read %s: %s\n", path.c_str(), f.error.c_str());
    return 2;
  }
  std::string base = UpperBaseName(path);
  size_t size = f.bytes.size();
  if (EndsWith(base, ".WDX")) {
    if (base == "SCR.WDX" || size == size_t(OldScrLen)) return DumpScr(f, true);
    if (base.rfind("INDEX", 0) == 0) {
      return Unknown(f, "old index files are never read by the conversion; their layout is "
                     "not known here");
    }
    return DumpOldMaster(f);
  }
  if (!EndsWith(base, ".WD2")) return Unknown(f, "not a .WDX or .WD2 file");
  if (base == "SCR.WD2" || size == size_t(NewScrLen)) return DumpScr(f, false);
  if (size < size_t(StoreHeaderBytes)) return Unknown(f, "too short for a store header");
  int recSize = Get16(f.bytes.data() + 12);
  if (size < size_t(recSize)) return Unknown(f, "shorter than its header record");
  if (recSize == NewRecLen) return DumpNewMaster(f);
  if (recSize > 5 && (recSize - 5) % PageItems == 0) {
    int keyLength = (recSize - 5) / PageItems - 9;
    if (keyLength >= 0 && keyLength <= MaxKeyLen) return DumpIndex(f, keyLength);
  }
  return Unknown(f, "its header's record size fits neither a data file nor an index");
}

// --- Command line ---------------------------------------------------------------------------

const char* const Usage =
    "usage: wdcheck [DIR]          check the converted set in DIR (default: .)\n"
    "       wdcheck --old [DIR]    check an old set before conversion\n"
    "       wdcheck --dump FILE    print a data, index or settings file as text\n"
    "       wdcheck --help\n";

void PrintHelp() {
  printf("%s", Usage);
  printf(
      "\n"
      "wdcheck only reads the files it is given.\n"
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

int UsageError(const char* why) {
  fprintf(stderr, "wdcheck: %s\n%s", why, Usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--help") {
    if (args.size() > 1) return UsageError("--help takes nothing more");
    PrintHelp();
    return 0;
  }
  if (!args.empty() && args[0] == "--dump") {
    if (args.size() != 2) return UsageError("--dump takes one file");
    return Dump(args[1]);
  }
  bool old = !args.empty() && args[0] == "--old";
  if (old) args.erase(args.begin());
  if (args.size() > 1) return UsageError("too many arguments");
  if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    return UsageError(("unknown option " + args[0]).c_str());
  }
  std::string dir = args.empty() ? "." : args[0];
  return old ? CheckOldSet(dir) : CheckConvertedSet(dir);
}
