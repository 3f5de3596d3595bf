// The reports of the set checks: summary lines and faults per file, the totals, the first
// fault in a few words, and the small text and key helpers every check uses.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/check_internal.h"

CheckReport CheckReports[CheckFileCount];

namespace {

char gSay[2][160];
char gQuoted[2][64];
int gQuotedTurn = 0;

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
  std::snprintf(prefix, sizeof prefix, "%.*s: ", r.label.len, r.label.ch);
  va_list ap;
  va_start(ap, fmt);
  r.summary[r.summaryCount++] = Formatted(prefix, fmt, ap);
  va_end(ap);
}

void CheckNoteFirst(CheckReport& r, const char* fmt, ...) {
  if (r.summaryCount >= CheckSummaryMax) r.summaryCount = CheckSummaryMax - 1;
  for (int i = r.summaryCount; i > 0; --i) r.summary[i] = r.summary[i - 1];
  ++r.summaryCount;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%.*s: ", r.label.len, r.label.ch);
  va_list ap;
  va_start(ap, fmt);
  r.summary[0] = Formatted(prefix, fmt, ap);
  va_end(ap);
}

void CheckFault(CheckReport& r, const char* where, const char* brief, const char* fmt, ...) {
  if (r.faultCount++ == 0) {
    Text255 b = LabelPrefix(r, "");
    TextAppendChar(b, ' ');
    TextAppend(b, brief);
    TextSet(r.firstBrief, b);
  }
  if (r.faultsKept >= CheckFaultsKept) return;
  Text255 place = LabelPrefix(r, where);
  TextAppend(place, ": ");
  char prefix[300];
  std::snprintf(prefix, sizeof prefix, "%.*s", place.len, place.ch);
  va_list ap;
  va_start(ap, fmt);
  r.faults[r.faultsKept++] = Formatted(prefix, fmt, ap);
  va_end(ap);
}

const char* CheckSay(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(gSay[0], sizeof gSay[0], fmt, ap);
  va_end(ap);
  return gSay[0];
}

const char* CheckSayAgain(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(gSay[1], sizeof gSay[1], fmt, ap);
  va_end(ap);
  return gSay[1];
}

void CheckEscape(const uint8_t* p, int n, char* out, size_t cap) {
  size_t len = 0;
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

const char* CheckQuoted(const Text<14>& k) {
  char* out = gQuoted[gQuotedTurn];
  gQuotedTurn = 1 - gQuotedTurn;
  out[0] = '"';
  CheckEscape(reinterpret_cast<const uint8_t*>(k.ch), k.len, out + 1, sizeof gQuoted[0] - 2);
  std::strcat(out, "\"");
  return out;
}

bool CheckGrow(void*& block, size_t& capacity, size_t bytes) {
  if (bytes <= capacity && block != nullptr) return true;
  size_t want = bytes < 2 * capacity ? 2 * capacity : bytes;  // doubling keeps growth linear
  if (want < 4096) want = 4096;
  void* grown = std::realloc(block, want);
  if (grown == nullptr) return false;
  block = grown;
  capacity = want;
  return true;
}

uint32_t CheckFaultTotal(CheckFileId first, CheckFileId last) {
  uint32_t n = 0;
  for (int i = first; i <= last; ++i) n += CheckReports[i].faultCount;
  return n;
}

int CheckUnreadableTotal(CheckFileId first, CheckFileId last) {
  int n = 0;
  for (int i = first; i <= last; ++i) n += CheckReports[i].readFailed ? 1 : 0;
  return n;
}

// A file that cannot be found is "missing"; one that is there but cannot be read, "unreadable".
bool CheckFirstFault(CheckFileId first, CheckFileId last, Text<CheckBriefMax>& brief) {
  for (int i = first; i <= last; ++i) {
    const CheckReport& r = CheckReports[i];
    if (r.readFailed) {
      brief = MakeText<CheckBriefMax>(r.label);
      bool gone = r.readCode == 2 || r.readCode == 3;
      TextAppend(brief, gone ? " missing" : r.readCode == 0 ? " too large" : " unreadable");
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

int CheckPageBytes(int keyLength) { return 5 + 48 * (keyLength + 9); }


namespace {

// A text field (length byte first) of which `used` characters count, spaces left out, cut to
// `keep` characters.
Text<14> FieldWithoutSpaces(const uint8_t* field, int used, int keep) {
  Text<14> k;
  k.len = 0;
  int n = field[0] < used ? field[0] : used;
  for (int i = 0; i < n && k.len < keep; ++i) {
    if (field[1 + i] != ' ') k.ch[k.len++] = char(field[1 + i]);
  }
  return k;
}

constexpr int FirstFieldUsed = 30;
constexpr int SecondFieldUsed = 9;

}  // namespace

// INDEX1's key: the first 30 characters of the first field, spaces out, the first 5 of those,
// a to z in upper case.
Text<14> CheckKey1Of(const uint8_t* firstField) {
  Text<14> k = FieldWithoutSpaces(firstField, FirstFieldUsed, CheckKey1Len);
  for (int i = 0; i < k.len; ++i) {
    if (k.ch[i] >= 'a' && k.ch[i] <= 'z') k.ch[i] = char(k.ch[i] - 'a' + 'A');
  }
  return k;
}

// INDEX2's key: the first 9 characters of the second field without spaces, as they are,
// followed by INDEX1's key.
Text<14> CheckKey2Of(const uint8_t* firstField, const uint8_t* secondField) {
  return CheckKey2With(secondField, CheckKey1Of(firstField));
}

Text<14> CheckKey2With(const uint8_t* secondField, const Text<14>& key1) {
  Text<14> k = FieldWithoutSpaces(secondField, SecondFieldUsed, SecondFieldUsed);
  TextAppend(k, key1);
  return k;
}



namespace {

constexpr uint32_t kHashStart = 2166136261u;
uint32_t HashOn(uint32_t h, uint8_t c) { return (h ^ c) * 16777619u; }

}  // namespace

uint32_t CheckHashBytes(const uint8_t* p, int n) {
  uint32_t h = kHashStart;
  for (int i = 0; i < n; ++i) h = HashOn(h, p[i]);
  return h ^ uint32_t(n);
}

uint32_t CheckKeyHash(const Text<14>& key) {
  return CheckHashBytes(reinterpret_cast<const uint8_t*>(key.ch), key.len);
}

// The same as hashing CheckKey1Of and CheckKey2Of, in one go over the two fields.
void CheckKeyHashesOf(const uint8_t* firstField, const uint8_t* secondField, uint32_t& key1,
                      uint32_t& key2) {
  uint8_t k1[CheckKey1Len];
  int n1 = 0;
  int used = firstField[0] < FirstFieldUsed ? firstField[0] : FirstFieldUsed;
  for (int i = 0; i < used && n1 < CheckKey1Len; ++i) {
    uint8_t c = firstField[1 + i];
    if (c == ' ') continue;
    k1[n1++] = (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c;
  }
  key1 = CheckHashBytes(k1, n1);
  uint32_t h = kHashStart;
  int n2 = 0;
  used = secondField[0] < SecondFieldUsed ? secondField[0] : SecondFieldUsed;
  for (int i = 0; i < used; ++i) {
    uint8_t c = secondField[1 + i];
    if (c != ' ') {
      h = HashOn(h, c);
      ++n2;
    }
  }
  for (int i = 0; i < n1; ++i) h = HashOn(h, k1[i]);
  key2 = h ^ uint32_t(n2 + n1);
}

const CheckScrText CheckOldScrTexts[11] = {{0, 30},   {37, 4},   {42, 4},   {47, 20},
                                           {68, 20},  {89, 20},  {110, 20}, {131, 20},
                                           {152, 20}, {173, 20}, {194, 20}};
const CheckScrText CheckNewScrTexts[11] = {{0, 30},   {43, 4},   {48, 4},   {53, 20},
                                           {74, 20},  {95, 20},  {116, 20}, {137, 20},
                                           {158, 20}, {179, 20}, {200, 20}};
