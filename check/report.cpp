// The reports of the set checks: summary lines and faults per file, the totals, the first
// fault in a few words, and the small text and key helpers every check uses.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/check_internal.h"
#include "store/keys.h"

namespace {

// Puts the prefix in front and formats the message into what is left of the 512 bytes. snprintf
// returns the length the prefix would need, so a prefix must stay below 512 characters or the
// remaining size would wrap; the callers' buffers of 32 and 300 bytes keep it so. The returned
// text holds at most 255 characters, prefix included.
Text255 Formatted(const char* prefix, const char* fmt, va_list ap) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%s", prefix);
  if (n < 0) n = 0;
  std::vsnprintf(buf + n, sizeof buf - size_t(n), fmt, ap);
  return MakeText<255>(buf);
}

Text255 LabelPrefix(const CheckReport& r, const char* where) {
  Text255 t = MakeText<255>(r.label);
  if (where[0] != '\0') {
    TextAppendChar(t, ' ');
    TextAppend(t, where);
  }
  return t;
}

}  // namespace

// Gives the report its label, which starts the lines added later, so it must run before the first
// note or fault. Old summary and fault texts stay in their arrays; the zeroed counts alone make
// them void.
void CheckClearReport(CheckReport& r, TextArg label) {
  TextSet(r.label, label);
  r.readFailed = false;
  r.readCode = 0;
  r.summaryCount = 0;
  r.faultCount = 0;
  r.faultsKept = 0;
  TextClear(r.firstBrief);
}

void CheckNote(CheckReport& r, const char* fmt, ...) {
  if (r.summaryCount >= CheckSummaryMax) return;
  char prefix[32];
  // The label carries its own length, hence the precision. "MASTER.WDX" gives "MASTER.WDX: ", 12
  // of the 31 characters that fit.
  std::snprintf(prefix, sizeof prefix, "%.*s: ", r.label.len, r.label.ch);
  va_list ap;
  va_start(ap, fmt);
  r.summary[r.summaryCount++] = Formatted(prefix, fmt, ap);
  va_end(ap);
}

void CheckNoteFirst(CheckReport& r, const char* fmt, ...) {
  // A full summary gives up its last line here, whereas CheckNote drops the new one.
  if (r.summaryCount >= CheckSummaryMax) r.summaryCount = CheckSummaryMax - 1;
  // Runs from the top down, so that each line is moved before its place is overwritten.
  for (int i = r.summaryCount; i > 0; --i) r.summary[i] = r.summary[i - 1];
  ++r.summaryCount;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%.*s: ", r.label.len, r.label.ch);
  va_list ap;
  va_start(ap, fmt);
  r.summary[0] = Formatted(prefix, fmt, ap);
  va_end(ap);
}

// faultCount goes up for each fault, faultsKept only for those whose text is stored, so the totals
// stay right when the store is full.
void CheckFault(CheckReport& r, const char* where, const char* brief, const char* fmt, ...) {
  // Only the first fault sets the brief: "truncated" on MASTER.WDX becomes "MASTER.WDX truncated",
  // which CheckFirstFault hands out later.
  if (r.faultCount++ == 0) {
    Text255 b = LabelPrefix(r, "");
    TextAppendChar(b, ' ');
    TextAppend(b, brief);
    TextSet(r.firstBrief, b);
  }
  if (r.faultsKept >= CheckFaultsKept) return;
  Text255 place = LabelPrefix(r, where);
  TextAppend(place, ": ");
  // Room for a full Text255 and its end. A long place leaves less of the 255 characters for the
  // message.
  char prefix[300];
  std::snprintf(prefix, sizeof prefix, "%.*s", place.len, place.ch);
  va_list ap;
  va_start(ap, fmt);
  r.faults[r.faultsKept++] = Formatted(prefix, fmt, ap);
  va_end(ap);
}

// Counts as a fault and leaves readFailed alone, so it shows in CheckFaultTotal and not in
// CheckUnreadableTotal.
void CheckNoMemory(CheckReport& r) {
  CheckFault(r, "", "not checked (no memory)",
             "could not be checked: the host has no memory for what the check keeps");
}

// Returns the text by value, so several results can stand in one argument list without sharing a
// buffer. Text beyond the buffer is cut.
CheckShort CheckSay(const char* fmt, ...) {
  CheckShort t;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(t.s, sizeof t.s, fmt, ap);
  va_end(ap);
  return t;
}

void CheckEscape(const uint8_t* p, int n, char* out, size_t cap) {
  size_t len = 0;
  // Five free bytes are asked for even when one would do: the longest escape takes four, and
  // snprintf writes its end behind them. Output that runs out of room therefore stops between
  // characters, not inside an escape.
  for (int i = 0; i < n && len + 5 <= cap; ++i) {
    uint8_t c = p[i];
    if (c == '\\') {
      out[len++] = '\\';
      out[len++] = '\\';
    } else if (c < 32 || c >= 127) {
      std::snprintf(out + len, cap - len, "\\x%02X", c);
      len += 4;
    } else {
      out[len++] = char(c);
    }
  }
  if (cap > 0) out[len < cap ? len : cap - 1] = '\0';
}

// What a quoted key takes at most: MaxKeyLen bytes of four characters each, two quotes, the end.
constexpr size_t QuotedRoom = 64;
static_assert(QuotedRoom >= MaxKeyLen * 4 + 3 && QuotedRoom <= sizeof(CheckShort::s));

CheckShort CheckQuoted(const Text<MaxKeyLen>& k) {
  CheckShort out;
  out.s[0] = '"';
  // Writing starts behind the opening quote with 62 bytes of room, so the end lands at index 62 at
  // the latest. The closing quote then takes that place and the new end index 63, the last of
  // QuotedRoom.
  CheckEscape(reinterpret_cast<const uint8_t*>(k.ch), k.len, out.s + 1, QuotedRoom - 2);
  std::strcat(out.s, "\"");
  return out;
}

// Growing may move the block, so pointers into it must be taken again from block.data afterwards,
// as LoadOpened does.
bool CheckGrow(CheckBlock& block, size_t bytes) {
  if (bytes <= block.capacity && block.data != nullptr) return true;
  // With a capacity of 4096, a request for 5000 bytes gets 8192 and one for 10000 gets 10000.
  size_t want = bytes < 2 * block.capacity ? 2 * block.capacity : bytes;  // doubling: linear
  if (want < 4096) want = 4096;
  void* grown = std::realloc(block.data, want);
  // A failed realloc leaves the old memory in place, and block still describes it, so its contents
  // are kept.
  if (grown == nullptr) return false;
  block.data = grown;
  block.capacity = want;
  return true;
}

// Both ends of the range are included, and faults whose text was not kept count too. A file that
// could not be read is counted by CheckUnreadableTotal instead.
uint32_t CheckFaultTotal(const CheckContext& c, CheckFileId first, CheckFileId last) {
  uint32_t n = 0;
  for (int i = first; i <= last; ++i) n += c.reports[i].faultCount;
  return n;
}

int CheckUnreadableTotal(const CheckContext& c, CheckFileId first, CheckFileId last) {
  int n = 0;
  for (int i = first; i <= last; ++i) n += c.reports[i].readFailed ? 1 : 0;
  return n;
}

namespace {

// A file that cannot be found is "missing"; one the host had no memory to read, "not checked";
// one that is there but cannot be read, "unreadable".
const char* WhyUnread(uint16_t code) {
  // The words begin with a blank because CheckFirstFault appends them directly to the label, as in
  // "SCR.WDX missing".
  switch (code) {
    case DosFileNotFound:
    case DosPathNotFound: return " missing";
    case CheckTooLarge: return " too large";
    case DosNoMemory: return " not checked (no memory)";
    default: return " unreadable";
  }
}

}  // namespace

// First means first in file order, not in time. Within one file a failed read goes before its
// faults. When nothing is found, brief keeps what it held.
bool CheckFirstFault(const CheckContext& c, CheckFileId first, CheckFileId last,
                     Text<CheckBriefMax>& brief) {
  for (int i = first; i <= last; ++i) {
    const CheckReport& r = c.reports[i];
    if (r.readFailed) {
      brief = MakeText<CheckBriefMax>(r.label);
      TextAppend(brief, WhyUnread(r.readCode));
      return true;
    }
    if (r.faultCount > 0) {
      brief = r.firstBrief;
      return true;
    }
  }
  return false;
}

// --- Keys and little-endian numbers ------------------------------------------------------------

int CheckPageBytes(int keyLength) { return PageBytesFor(uint8_t(keyLength)); }

// INDEX1's key, as the conversion makes it.
Text<MaxKeyLen> CheckKey1Of(const uint8_t* firstField) {
  Text<MaxKeyLen> k;
  TextSet(k, BuildKey1(KeyField(firstField, FirstKeyFieldUsed)));
  return k;
}

// INDEX2's key, as the conversion makes it.
Text<MaxKeyLen> CheckKey2Of(const uint8_t* firstField, const uint8_t* secondField) {
  return CheckKey2With(secondField, CheckKey1Of(firstField));
}

// Takes key 1 ready made, so a caller that already has it need not build it again.
Text<MaxKeyLen> CheckKey2With(const uint8_t* secondField, const Text<MaxKeyLen>& key1) {
  return BuildKey2From(KeyField(secondField, SecondKeyFieldUsed), MakeText<Key1Length>(key1));
}

// The hashes of the keys the conversion's key builder makes of the two fields.
void CheckKeyHashesOf(const uint8_t* firstField, const uint8_t* secondField, uint32_t& key1,
                      uint32_t& key2) {
  Text<Key1Length> k1 = BuildKey1(KeyField(firstField, FirstKeyFieldUsed));
  Text<Key2Length> k2 = BuildKey2From(KeyField(secondField, SecondKeyFieldUsed), k1);
  TextArg a(k1), b(k2);  // lengths within the texts' capacities
  // Only the characters in use are hashed, neither the length nor the unused rest of the text.
  key1 = CheckHashBytes(reinterpret_cast<const uint8_t*>(a.ch), a.len);
  key2 = CheckHashBytes(reinterpret_cast<const uint8_t*>(b.ch), b.len);
}

namespace {

// The settings record's texts in order: the text of 30, the two small texts, the eight of 20.
constexpr CheckScrText ScrTextsFrom(int smallText1, int smallText2, int textsAt, int i) {
  // For i from 3 to 10 the offset steps by the stride: 3 gives textsAt itself, 10 gives textsAt
  // plus seven strides.
  if (i == 0) return {ScrFirstTextAt, ScrFirstTextCapacity};
  if (i == 1) return {smallText1, ScrSmallTextCapacity};
  if (i == 2) return {smallText2, ScrSmallTextCapacity};
  return {textsAt + ScrTextStride * (i - 3), ScrTextCapacity};
}

constexpr CheckScrText OldText(int i) {
  return ScrTextsFrom(OldScrSmallText1At, OldScrSmallText2At, OldScrTextsAt, i);
}
constexpr CheckScrText NewText(int i) {
  return ScrTextsFrom(NewScrSmallText1At, NewScrSmallText2At, NewScrTextsAt, i);
}

}  // namespace

// Entry i here and entry i of CheckNewScrTexts are the same text in the two layouts, so the order
// must stay alike. The offset is that of the text's length byte, which CheckOldScrBytes reads.
const CheckScrText CheckOldScrTexts[CheckScrTextCount] = {OldText(0), OldText(1), OldText(2), OldText(3),
                                           OldText(4), OldText(5), OldText(6), OldText(7),
                                           OldText(8), OldText(9), OldText(10)};
const CheckScrText CheckNewScrTexts[CheckScrTextCount] = {NewText(0), NewText(1), NewText(2), NewText(3),
                                           NewText(4), NewText(5), NewText(6), NewText(7),
                                           NewText(8), NewText(9), NewText(10)};
