// INDEX1.WD2 and INDEX2.WD2: the header, the tree walked from the root in key order (page fill,
// entry order, tree shape, every page reached once) and one entry per record in use of
// MASTER.WD2 with the key its fields give.
#include <cstdio>
#include <cstring>

#include "check/check_internal.h"

const CheckEntry* CheckWalkEntries;
size_t CheckWalkEntryCount;
bool CheckWalkComplete;

namespace {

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
  const uint8_t* bytes;
  int keyLength;
  int pageBytes;
  int32_t records;  // whole records, header included
  int leafDepth;
  int32_t leafDepthPage;
  int height;
  int32_t pagesReached;
};

IndexWalk gWalk;
CheckBytes gIndexBytes;  // the index being checked; kept, grown to the largest met
void* gReached;
size_t gReachedCap;
void* gPath;
size_t gPathCap;
void* gEntries;
size_t gEntriesCap;
void* gHits;
size_t gHitsCap;

uint8_t* Reached() { return static_cast<uint8_t*>(gReached); }
Frame* Path() { return static_cast<Frame*>(gPath); }
CheckEntry* Entries() { return static_cast<CheckEntry*>(gEntries); }

const uint8_t* PageAt(int32_t n) { return gWalk.bytes + size_t(n) * size_t(gWalk.pageBytes); }
const uint8_t* ItemAt(const uint8_t* page, int i) {
  return page + PageHeadBytes + (i - 1) * ItemBytesFor(gWalk.keyLength);
}

// "(key "ABC", record 7)", in one of two alternating buffers of its own.
const char* Described(const CheckEntry& e) {
  static char buf[2][96];
  static int turn = 0;
  turn = 1 - turn;
  std::snprintf(buf[turn], sizeof buf[turn], "(key %s, record %d)", CheckQuoted(CheckEntryKey(e)),
                e.rec);
  return buf[turn];
}

// The host had no memory for what the check must keep: the file counts as not checked.
void NoMemory(CheckReport& r) {
  CheckFault(r, "", "not checked (no memory)",
             "could not be checked: the host has no memory "
             "for what the check keeps");
}

void CheckLeaf(int32_t n, const uint8_t* p, int count, int depth, CheckReport& r) {
  for (int i = 1; i <= count; ++i) {
    int32_t sub = LoadInt32(ItemAt(p, i) + ItemSubPageOffset);
    if (sub != 0) {
      CheckFault(r, CheckSay("page %d item %d", n, i),
                 CheckSayAgain("page %d leaf with a sub-page", n),
                 "has sub-page %d but the page is a leaf (lead page 0)", sub);
    }
  }
  if (gWalk.leafDepth == 0) {
    gWalk.leafDepth = depth;
    gWalk.leafDepthPage = n;
  } else if (depth != gWalk.leafDepth) {
    CheckFault(r, CheckSay("page %d", n), CheckSayAgain("page %d leaf at another depth", n),
               "is a leaf at depth %d, but leaf page %d is at depth %d", depth, gWalk.leafDepthPage,
               gWalk.leafDepth);
  }
}

// Where the pointer to a page stands: the header for the root, else the lead page or an item
// of the page above. Made only for a fault.
const char* PointerPlace(const Frame* above, int step, char* buf, size_t cap) {
  if (above == nullptr) {
    std::snprintf(buf, cap, "header");
  } else if (step == 0) {
    std::snprintf(buf, cap, "page %d lead page", above->page);
  } else {
    std::snprintf(buf, cap, "page %d item %d", above->page, step);
  }
  return buf;
}

// Checks the page that step `step` of the page `above` (or the header) points to and makes its
// frame; false when it cannot be walked.
bool EnterPage(int32_t n, const Frame* above, int step, CheckReport& r, Frame& fr) {
  char place[48];
  if (n < 1 || n >= gWalk.records) {
    PointerPlace(above, step, place, sizeof place);
    CheckFault(r, place, CheckSayAgain("%s points outside the file", place),
               "points to page %d, outside the file (pages 1 to %d)", n, gWalk.records - 1);
    CheckWalkComplete = false;
    return false;
  }
  if (Reached()[n]) {
    PointerPlace(above, step, place, sizeof place);
    CheckFault(r, place, CheckSayAgain("%s points to a page met before", place),
               "points to page %d, which is reached twice", n);
    CheckWalkComplete = false;
    return false;
  }
  Reached()[n] = 1;
  ++gWalk.pagesReached;
  const uint8_t* p = PageAt(n);
  int count = p[PageItemCountAt];
  int depth = above == nullptr ? 1 : above->depth + 1;
  bool root = depth == 1;
  if (count > PageItems) {
    CheckFault(r, CheckSay("page %d", n), CheckSayAgain("page %d over-filled", n),
               "holds %d items; a page has room for %d", count, PageItems);
    count = PageItems;
  } else if (root && count < 1) {
    CheckFault(r, CheckSay("page %d", n), CheckSayAgain("page %d empty root", n),
               "is the root and holds no item; the root holds 1 to %d", PageItems);
  } else if (!root && count < HalfPage) {
    CheckFault(r, CheckSay("page %d", n), CheckSayAgain("page %d under-filled", n),
               "holds %d items; every page but the root holds %d to %d", count, HalfPage,
               PageItems);
  }
  fr = Frame{n, depth, count, 0, LoadInt32(p + PageLeadPageAt) == 0};
  if (depth > gWalk.height) gWalk.height = depth;
  if (fr.leaf) CheckLeaf(n, p, count, depth, r);
  return true;
}

CheckEntry ReadEntry(const Frame& fr, int i, CheckReport& r) {
  const uint8_t* item = ItemAt(PageAt(fr.page), i);
  CheckEntry e;
  e.rec = LoadInt32(item);
  e.page = fr.page;
  e.item = uint8_t(i);
  int len = item[ItemKeyLenOffset];
  if (len > gWalk.keyLength) {
    CheckFault(r, CheckSay("page %d item %d", e.page, i),
               CheckSayAgain("page %d key too long", e.page),
               "key length is %d; the index's key length is %d", len, gWalk.keyLength);
    len = gWalk.keyLength;
  }
  e.keyLen = uint8_t(len);
  return e;
}

const uint8_t* KeyBytes(const CheckEntry& e) {
  return ItemAt(PageAt(e.page), e.item) + ItemKeyOffset;
}

// Unsigned bytes, a prefix before the longer key, then the record number (duplicates are
// allowed in both indexes of this system).
int CompareEntry(const CheckEntry& a, const CheckEntry& b) {
  int n = a.keyLen < b.keyLen ? a.keyLen : b.keyLen;
  int c = std::memcmp(KeyBytes(a), KeyBytes(b), size_t(n));
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.keyLen != b.keyLen) return a.keyLen < b.keyLen ? -1 : 1;
  if (a.rec != b.rec) return a.rec < b.rec ? -1 : 1;
  return 0;
}

bool TakeEntry(const CheckEntry& e, CheckReport& r) {
  size_t need = (CheckWalkEntryCount + 1) * sizeof(CheckEntry);
  if (need > gEntriesCap && !CheckGrow(gEntries, gEntriesCap, need)) return false;
  if (CheckWalkEntryCount > 0) {
    const CheckEntry& before = Entries()[CheckWalkEntryCount - 1];
    int c = CompareEntry(before, e);
    if (c >= 0) {
      char earlier[96];
      std::snprintf(earlier, sizeof earlier, "%s", Described(before));
      CheckFault(r, CheckSay("page %d item %d", e.page, e.item),
                 CheckSayAgain("page %d out of order", e.page),
                 "entry %s %s the entry before it in key order, %s at page %d item %d",
                 Described(e), c == 0 ? "equals" : "sorts before", earlier, before.page,
                 before.item);
    }
  }
  Entries()[CheckWalkEntryCount++] = e;
  return true;
}

// The subtree that step s of a frame descends into: the lead page, or item s's sub-page.
int32_t ChildOf(const Frame& fr, int s) {
  const uint8_t* p = PageAt(fr.page);
  return s == 0 ? LoadInt32(p + PageLeadPageAt) : LoadInt32(ItemAt(p, s) + ItemSubPageOffset);
}

// Walks the tree from the root in key order, without trusting any pointer: each page is
// entered at most once, so a cycle or a shared page cannot make the walk loop, and the path
// is never longer than the file has pages.
void WalkFrom(int32_t root, CheckReport& r) {
  if (root == 0) return;
  Frame fr;
  if (!EnterPage(root, nullptr, 0, r, fr)) return;
  int depth = 0;
  Path()[depth++] = fr;
  while (depth > 0) {
    Frame& top = Path()[depth - 1];
    if (top.step > top.items) {
      --depth;
      continue;
    }
    int s = top.step++;
    if (s > 0 && !TakeEntry(ReadEntry(top, s, r), r)) {
      CheckWalkComplete = false;
      NoMemory(r);
      return;
    }
    if (top.leaf) continue;
    int32_t child = ChildOf(top, s);
    if (child == 0) {
      char place[48];
      CheckFault(r, PointerPlace(&top, s, place, sizeof place),
                 CheckSayAgain("page %d sub-page missing", top.page),
                 "has no sub-page but page %d is an inner page", top.page);
      continue;
    }
    Frame next;
    if (EnterPage(child, &top, s, r, next)) Path()[depth++] = next;
  }
}

void ReportUnreached(CheckReport& r) {
  int32_t n = 1;
  while (n < gWalk.records) {
    if (Reached()[n]) {
      ++n;
      continue;
    }
    int32_t first = n;
    while (n < gWalk.records && !Reached()[n]) ++n;
    if (n - 1 == first) {
      CheckFault(r, CheckSay("page %d", first), CheckSayAgain("page %d unreachable", first),
                 "is not reachable from the root");
    } else {
      CheckFault(r, CheckSay("pages %d to %d", first, n - 1),
                 CheckSayAgain("pages %d to %d unreachable", first, n - 1),
                 "are not reachable from the root");
    }
  }
}

uint32_t MasterKeyHash(int32_t n) {
  return gWalk.keyLength == Key1Length ? CheckMaster.key1[n] : CheckMaster.key2[n];
}

// Record n's key in quotes for a fault's text, read back only when the fault is kept in full.
const char* QuotedMasterKey(int32_t n, const CheckReport& r) {
  if (r.faultsKept >= CheckFaultsKept) return "";
  return CheckQuoted(CheckMasterKeyOf(n, gWalk.keyLength));
}

// The place of an entry, made only for a fault: this runs once per entry.
const char* EntryPlace(const CheckEntry& e, char* where, size_t cap) {
  std::snprintf(where, cap, "page %d item %d", e.page, e.item);
  return where;
}

void CheckOneEntry(const CheckEntry& e, uint8_t* hits, CheckReport& r) {
  const CheckMasterView& m = CheckMaster;
  char where[48];
  if (e.rec < 1 || e.rec >= m.records) {
    CheckFault(
        r, EntryPlace(e, where, sizeof where), CheckSay("page %d entry for no record", e.page),
        "entry %s names no record of MASTER.WD2 (records 1 to %d)", Described(e), m.records - 1);
    return;
  }
  if (m.state[e.rec] != CheckRecInUse) {
    CheckFault(r, EntryPlace(e, where, sizeof where),
               CheckSay("page %d entry for a free record", e.page),
               "entry %s names record %d, which is not in use in MASTER.WD2", Described(e), e.rec);
    return;
  }
  if (hits[e.rec]++ > 0) {
    CheckFault(r, EntryPlace(e, where, sizeof where),
               CheckSay("page %d second entry for record %d", e.page, e.rec),
               "entry %s is a second entry for record %d", Described(e), e.rec);
    return;
  }
  if (MasterKeyHash(e.rec) != CheckHashBytes(KeyBytes(e), e.keyLen)) {
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%s", QuotedMasterKey(e.rec, r));
    CheckFault(r, EntryPlace(e, where, sizeof where),
               CheckSay("page %d wrong key for record %d", e.page, e.rec),
               "entry %s: record %d's fields give the key %s", Described(e), e.rec, wanted);
  }
}

// Every record in use has exactly one entry, with the key its fields give, and nothing else.
void CrossCheck(CheckReport& r) {
  const CheckMasterView& m = CheckMaster;
  if (!CheckGrow(gHits, gHitsCap, size_t(m.records))) {
    NoMemory(r);
    return;
  }
  uint8_t* hits = static_cast<uint8_t*>(gHits);
  std::memset(hits, 0, size_t(m.records));
  for (size_t i = 0; i < CheckWalkEntryCount; ++i) CheckOneEntry(Entries()[i], hits, r);
  for (int32_t n = 1; n < m.records; ++n) {
    if (m.state[n] == CheckRecInUse && hits[n] == 0) {
      CheckFault(r, "", CheckSay("record %d has no entry", n),
                 "record %d of MASTER.WD2 (key %s) has no entry", n, QuotedMasterKey(n, r));
    }
  }
}

}  // namespace

Text<14> CheckEntryKey(const CheckEntry& e) {
  Text<14> k;
  k.len = e.keyLen;
  std::memcpy(k.ch, KeyBytes(e), e.keyLen);
  return k;
}

void CheckWalkIndex(const CheckBytes& bytes, int keyLength, CheckReport& r) {
  gWalk = IndexWalk{bytes.data, keyLength, CheckPageBytes(keyLength), 0, 0, 0, 0, 0};
  gWalk.records = int32_t(bytes.size / size_t(gWalk.pageBytes));
  CheckWalkEntryCount = 0;
  CheckWalkComplete = true;
  CheckWalkEntries = nullptr;
  size_t pages = size_t(gWalk.records) + 1;
  if (!CheckGrow(gReached, gReachedCap, pages) ||
      !CheckGrow(gPath, gPathCap, pages * sizeof(Frame))) {
    CheckWalkComplete = false;
    NoMemory(r);
    return;
  }
  std::memset(gReached, 0, pages);
  int32_t root = bytes.size >= size_t(HeaderRootAt + 4) ? LoadInt32(bytes.data + HeaderRootAt) : 0;
  WalkFrom(root, r);
  CheckWalkEntries = Entries();
}

void CheckIndexFile(TextArg name, int keyLength, CheckReport& r) {
  CheckBytes& b = gIndexBytes;
  bool tooLarge = false;
  if (uint16_t code = CheckLoad(name, b, tooLarge)) {
    CheckReadFailure(r, code);
    return;
  }
  if (tooLarge) {
    CheckReadFailure(r, 0);
    return;
  }
  int pageBytes = CheckPageBytes(keyLength);
  int32_t records = CheckStoreHeader(b.data, int64_t(b.size), pageBytes, r);
  if (records == 0) return;
  const uint8_t* h = b.data;
  if (LoadInt32(h + HeaderFirstFreeAt) != CheckEndOfChain) {
    CheckFault(r, "header", "header first free set", "FirstFree is %d, not -1",
               LoadInt32(h + HeaderFirstFreeAt));
  }
  if (LoadInt32(h + HeaderFreeCountAt) != 0) {
    CheckFault(r, "header", "header free count set", "FreeCount is %d, not 0",
               LoadInt32(h + HeaderFreeCountAt));
  }
  CheckWalkIndex(b, keyLength, r);
  ReportUnreached(r);
  if (CheckMaster.usable) CrossCheck(r);
  size_t entries = CheckWalkEntryCount;
  size_t reached = size_t(gWalk.pagesReached);
  size_t room = reached * PageItems;
  int fill = reached == 0 ? 0 : int((entries * 100 + room / 2) / room);
  CheckNoteFirst(r, "%zu entries, %d pages, height %d, fill %d%% (key length %d, root page %d)",
                 entries, records - 1, gWalk.height, fill, keyLength, LoadInt32(h + HeaderRootAt));
}
