// INDEX1.WD2 and INDEX2.WD2: the header, the tree walked from the root in key order (page fill,
// entry order, tree shape, every page reached once) and one entry per record in use of
// MASTER.WD2 with the key its fields give.
#include <cstdio>
#include <cstring>

#include "check/check_internal.h"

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

uint8_t* Reached(CheckWork& w) { return CheckBlockOf<uint8_t>(w.reached); }
Frame* Path(CheckWork& w) { return CheckBlockOf<Frame>(w.path); }
CheckEntry* Entries(CheckWork& w) { return CheckBlockOf<CheckEntry>(w.entries); }

const uint8_t* PageAt(const CheckWork& w, int32_t n) {
  return w.walkBytes + size_t(n) * size_t(w.walkPageBytes);
}
const uint8_t* ItemAt(const CheckWork& w, const uint8_t* page, int i) {
  return page + PageHeadBytes + (i - 1) * ItemBytesFor(w.walkKeyLength);
}
const uint8_t* KeyBytes(const CheckWork& w, const CheckEntry& e) {
  return ItemAt(w, PageAt(w, e.page), e.item) + ItemKeyOffset;
}
Text<MaxKeyLen> EntryKey(const CheckWork& w, const CheckEntry& e) {
  Text<MaxKeyLen> k;
  k.len = e.keyLen;
  std::memcpy(k.ch, KeyBytes(w, e), e.keyLen);
  return k;
}

// "(key "ABC", record 7)".
CheckShort Described(const CheckWork& w, const CheckEntry& e) {
  return CheckSay("(key %s, record %d)", CheckQuoted(EntryKey(w, e)).s, e.rec);
}

void CheckLeaf(CheckWork& w, int32_t n, const uint8_t* p, int count, int depth,
               CheckReport& r) {
  for (int i = 1; i <= count; ++i) {
    int32_t sub = LoadInt32(ItemAt(w, p, i) + ItemSubPageOffset);
    if (sub != 0) {
      CheckFault(r, CheckSay("page %d item %d", n, i).s,
                 CheckSay("page %d leaf with a sub-page", n).s,
                 "has sub-page %d but the page is a leaf (lead page 0)", sub);
    }
  }
  if (w.walkLeafDepth == 0) {
    w.walkLeafDepth = depth;
    w.walkLeafDepthPage = n;
  } else if (depth != w.walkLeafDepth) {
    CheckFault(r, CheckSay("page %d", n).s, CheckSay("page %d leaf at another depth", n).s,
               "is a leaf at depth %d, but leaf page %d is at depth %d", depth, w.walkLeafDepthPage,
               w.walkLeafDepth);
  }
}

// Where the pointer to a page stands: the header for the root, else the lead page or an item
// of the page above. Made only for a fault.
CheckShort PointerPlace(const Frame* above, int step) {
  if (above == nullptr) return CheckSay("header");
  if (step == 0) return CheckSay("page %d lead page", above->page);
  return CheckSay("page %d item %d", above->page, step);
}

// Checks the page that step `step` of the page `above` (or the header) points to and makes its
// frame; false when it cannot be walked.
bool EnterPage(CheckContext& c, int32_t n, const Frame* above, int step, CheckReport& r,
               Frame& fr) {
  CheckWork& w = c.work;
  if (n < 1 || n >= w.walkRecords) {
    CheckShort place = PointerPlace(above, step);
    CheckFault(r, place.s, CheckSay("%s points outside the file", place.s).s,
               "points to page %d, outside the file (pages 1 to %d)", n, w.walkRecords - 1);
    c.walkComplete = false;
    return false;
  }
  if (Reached(w)[n]) {
    CheckShort place = PointerPlace(above, step);
    CheckFault(r, place.s, CheckSay("%s points to a page met before", place.s).s,
               "points to page %d, which is reached twice", n);
    c.walkComplete = false;
    return false;
  }
  Reached(w)[n] = 1;
  ++w.walkPagesReached;
  const uint8_t* p = PageAt(w, n);
  int count = p[PageItemCountAt];
  int depth = above == nullptr ? 1 : above->depth + 1;
  bool root = depth == 1;
  if (count > PageItems) {
    CheckFault(r, CheckSay("page %d", n).s, CheckSay("page %d over-filled", n).s,
               "holds %d items; a page has room for %d", count, PageItems);
    count = PageItems;
  } else if (root && count < 1) {
    CheckFault(r, CheckSay("page %d", n).s, CheckSay("page %d empty root", n).s,
               "is the root and holds no item; the root holds 1 to %d", PageItems);
  } else if (!root && count < HalfPage) {
    CheckFault(r, CheckSay("page %d", n).s, CheckSay("page %d under-filled", n).s,
               "holds %d items; every page but the root holds %d to %d", count, HalfPage,
               PageItems);
  }
  fr = Frame{n, depth, count, 0, LoadInt32(p + PageLeadPageAt) == 0};
  if (depth > w.walkHeight) w.walkHeight = depth;
  if (fr.leaf) CheckLeaf(w, n, p, count, depth, r);
  return true;
}

CheckEntry ReadEntry(const CheckWork& w, const Frame& fr, int i, CheckReport& r) {
  const uint8_t* item = ItemAt(w, PageAt(w, fr.page), i);
  CheckEntry e;
  e.rec = LoadInt32(item);
  e.page = fr.page;
  e.item = uint8_t(i);
  int len = item[ItemKeyLenOffset];
  if (len > w.walkKeyLength) {
    CheckFault(r, CheckSay("page %d item %d", e.page, i).s,
               CheckSay("page %d key too long", e.page).s,
               "key length is %d; the index's key length is %d", len, w.walkKeyLength);
    len = w.walkKeyLength;
  }
  e.keyLen = uint8_t(len);
  return e;
}

// Unsigned bytes, a prefix before the longer key, then the record number (duplicates are
// allowed in both indexes of this system).
int CompareEntry(const CheckWork& w, const CheckEntry& a, const CheckEntry& b) {
  int n = a.keyLen < b.keyLen ? a.keyLen : b.keyLen;
  int c = std::memcmp(KeyBytes(w, a), KeyBytes(w, b), size_t(n));
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.keyLen != b.keyLen) return a.keyLen < b.keyLen ? -1 : 1;
  if (a.rec != b.rec) return a.rec < b.rec ? -1 : 1;
  return 0;
}

bool TakeEntry(CheckContext& c, const CheckEntry& e, CheckReport& r) {
  CheckWork& w = c.work;
  size_t need = (c.walkEntryCount + 1) * sizeof(CheckEntry);
  if (need > w.entries.capacity && !CheckGrow(w.entries, need)) return false;
  if (c.walkEntryCount > 0) {
    const CheckEntry& before = Entries(w)[c.walkEntryCount - 1];
    int order = CompareEntry(w, before, e);
    if (order >= 0) {
      CheckFault(r, CheckSay("page %d item %d", e.page, e.item).s,
                 CheckSay("page %d out of order", e.page).s,
                 "entry %s %s the entry before it in key order, %s at page %d item %d",
                 Described(w, e).s, order == 0 ? "equals" : "sorts before",
                 Described(w, before).s, before.page, before.item);
    }
  }
  Entries(w)[c.walkEntryCount++] = e;
  return true;
}

// The subtree that step s of a frame descends into: the lead page, or item s's sub-page.
int32_t ChildOf(const CheckWork& w, const Frame& fr, int s) {
  const uint8_t* p = PageAt(w, fr.page);
  return s == 0 ? LoadInt32(p + PageLeadPageAt) : LoadInt32(ItemAt(w, p, s) + ItemSubPageOffset);
}

// Walks the tree from the root in key order, without trusting any pointer: each page is
// entered at most once, so a cycle or a shared page cannot make the walk loop, and the path
// is never longer than the file has pages.
void WalkFrom(CheckContext& c, int32_t root, CheckReport& r) {
  CheckWork& w = c.work;
  if (root == 0) return;
  Frame fr;
  if (!EnterPage(c, root, nullptr, 0, r, fr)) return;
  int depth = 0;
  Path(w)[depth++] = fr;
  while (depth > 0) {
    Frame& top = Path(w)[depth - 1];
    if (top.step > top.items) {
      --depth;
      continue;
    }
    int s = top.step++;
    if (s > 0 && !TakeEntry(c, ReadEntry(w, top, s, r), r)) {
      c.walkComplete = false;
      CheckNoMemory(r);
      return;
    }
    if (top.leaf) continue;
    int32_t child = ChildOf(w, top, s);
    if (child == 0) {
      CheckFault(r, PointerPlace(&top, s).s, CheckSay("page %d sub-page missing", top.page).s,
                 "has no sub-page but page %d is an inner page", top.page);
      continue;
    }
    Frame next;
    if (EnterPage(c, child, &top, s, r, next)) Path(w)[depth++] = next;
  }
}

void ReportUnreached(CheckWork& w, CheckReport& r) {
  const uint8_t* reached = Reached(w);
  int32_t n = 1;
  while (n < w.walkRecords) {
    if (reached[n]) {
      ++n;
      continue;
    }
    int32_t first = n;
    while (n < w.walkRecords && !reached[n]) ++n;
    if (n - 1 == first) {
      CheckFault(r, CheckSay("page %d", first).s, CheckSay("page %d unreachable", first).s,
                 "is not reachable from the root");
    } else {
      CheckFault(r, CheckSay("pages %d to %d", first, n - 1).s,
                 CheckSay("pages %d to %d unreachable", first, n - 1).s,
                 "are not reachable from the root");
    }
  }
}

uint32_t MasterKeyHash(const CheckWork& w, int32_t n) {
  return CheckBlockOf<uint32_t>(w.walkKeyLength == Key1Length ? w.key1 : w.key2)[n];
}

// Record n's key in quotes for a fault's text, read back only when the fault is kept in full.
CheckShort QuotedMasterKey(const CheckContext& c, int32_t n, const CheckReport& r) {
  if (r.faultsKept >= CheckFaultsKept) return CheckSay("%s", "");
  return CheckQuoted(CheckMasterKeyOf(c, n, c.work.walkKeyLength));
}

void CheckOneEntry(const CheckContext& c, const CheckEntry& e, uint8_t* hits, CheckReport& r) {
  const CheckWork& w = c.work;
  int32_t records = w.masterRecords;
  // The place of an entry is made only for a fault: this runs once per entry.
  if (e.rec < 1 || e.rec >= records) {
    CheckFault(r, CheckSay("page %d item %d", e.page, e.item).s,
               CheckSay("page %d entry for no record", e.page).s,
               "entry %s names no record of MASTER.WD2 (records 1 to %d)", Described(w, e).s,
               records - 1);
    return;
  }
  if (CheckBlockOf<uint8_t>(w.state)[e.rec] != CheckRecInUse) {
    CheckFault(r, CheckSay("page %d item %d", e.page, e.item).s,
               CheckSay("page %d entry for a free record", e.page).s,
               "entry %s names record %d, which is not in use in MASTER.WD2", Described(w, e).s,
               e.rec);
    return;
  }
  if (hits[e.rec]++ > 0) {
    CheckFault(r, CheckSay("page %d item %d", e.page, e.item).s,
               CheckSay("page %d second entry for record %d", e.page, e.rec).s,
               "entry %s is a second entry for record %d", Described(w, e).s, e.rec);
    return;
  }
  if (MasterKeyHash(w, e.rec) != CheckHashBytes(KeyBytes(w, e), e.keyLen)) {
    CheckFault(r, CheckSay("page %d item %d", e.page, e.item).s,
               CheckSay("page %d wrong key for record %d", e.page, e.rec).s,
               "entry %s: record %d's fields give the key %s", Described(w, e).s, e.rec,
               QuotedMasterKey(c, e.rec, r).s);
  }
}

// Every record in use has exactly one entry, with the key its fields give, and nothing else.
void CrossCheck(CheckContext& c, CheckReport& r) {
  CheckWork& w = c.work;
  int32_t records = w.masterRecords;
  if (!CheckGrow(w.hits, size_t(records))) {
    CheckNoMemory(r);
    return;
  }
  uint8_t* hits = CheckBlockOf<uint8_t>(w.hits);
  std::memset(hits, 0, size_t(records));
  for (size_t i = 0; i < c.walkEntryCount; ++i) CheckOneEntry(c, Entries(w)[i], hits, r);
  const uint8_t* state = CheckBlockOf<uint8_t>(w.state);
  for (int32_t n = 1; n < records; ++n) {
    if (state[n] == CheckRecInUse && hits[n] == 0) {
      CheckFault(r, "", CheckSay("record %d has no entry", n).s,
                 "record %d of MASTER.WD2 (key %s) has no entry", n, QuotedMasterKey(c, n, r).s);
    }
  }
}

}  // namespace

Text<MaxKeyLen> CheckEntryKey(const CheckContext& c, const CheckEntry& e) {
  return EntryKey(c.work, e);
}

void CheckWalkIndex(CheckContext& c, const CheckBytes& bytes, int keyLength, CheckReport& r) {
  CheckWork& w = c.work;
  w.walkBytes = bytes.data;
  w.walkKeyLength = keyLength;
  w.walkPageBytes = CheckPageBytes(keyLength);
  w.walkRecords = int32_t(bytes.size / size_t(w.walkPageBytes));
  w.walkLeafDepth = 0;
  w.walkLeafDepthPage = 0;
  w.walkHeight = 0;
  w.walkPagesReached = 0;
  c.walkEntryCount = 0;
  c.walkComplete = true;
  c.walkEntries = nullptr;
  size_t pages = size_t(w.walkRecords) + 1;
  if (!CheckGrow(w.reached, pages) || !CheckGrow(w.path, pages * sizeof(Frame))) {
    c.walkComplete = false;
    CheckNoMemory(r);
    return;
  }
  std::memset(w.reached.data, 0, pages);
  int32_t root = bytes.size >= size_t(HeaderRootAt + 4) ? LoadInt32(bytes.data + HeaderRootAt) : 0;
  WalkFrom(c, root, r);
  c.walkEntries = Entries(w);
}

void CheckIndexFile(CheckContext& c, TextArg name, int keyLength, CheckReport& r) {
  CheckWork& w = c.work;
  CheckBytes& b = w.indexBytes;
  if (!CheckLoadFor(c, name, b, r, c.fromMedium)) return;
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
  CheckWalkIndex(c, b, keyLength, r);
  ReportUnreached(w, r);
  if (w.masterUsable) CrossCheck(c, r);
  size_t entries = c.walkEntryCount;
  size_t reached = size_t(w.walkPagesReached);
  size_t room = reached * PageItems;
  int fill = reached == 0 ? 0 : int((entries * 100 + room / 2) / room);
  CheckNoteFirst(r, "%zu entries, %d pages, height %d, fill %d%% (key length %d, root page %d)",
                 entries, records - 1, w.walkHeight, fill, keyLength, LoadInt32(h + HeaderRootAt));
}
