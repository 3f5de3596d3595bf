// wdsample: writes a realistic, seeded old-format data set (MASTER.WDX, SCR.WDX) into a folder.
//
// Usage: wdsample DIR [--records N] [--seed S] [--deleted-percent P] [--last-deleted] [--no-scr]
//   DIR                 folder to write into (created if it does not exist)
//   --records N         data records behind the header, 0 to 70000 (default 2000)
//   --seed S            seed of the generator, any unsigned number (default 1)
//   --deleted-percent P about P percent of the records are deleted, 0 to 100 (default 10)
//   --last-deleted      the last record is a deleted one (otherwise it is in use)
//   --no-scr            do not write SCR.WDX
// The same arguments always give the same bytes. Files are written with plain host calls.
//
// The layouts of both files are in store/formats.h; what this tool puts into them:
//
// MASTER.WDX: records of 216 bytes; record n starts at byte n * 216.
//   Record 0, the header: four 16-bit little-endian words, then 208 bytes of filler.
//     word 1 = 216 (record length), word 2 = deleted records, word 3 = 0xFFFF,
//     word 4 = a stale count, deliberately NOT the file's record count (N + 1), so that the
//     reader's write-back of word 4 at close is visible; bytes 8-215: a label text of
//     capacity 30 at byte 8, then seeded bytes.
//   Records 1 to N, one address each. Texts are a length byte followed by their capacity in
//   character positions; the positions behind the length hold leftovers (spaces, zero bytes
//   or letters of an earlier value), as the old program left them.
//     bytes   0-1   status word: 0 = in use; deleted records carry varied non-zero words
//                   (0xFFFF, 1, 2, 5, 0x8000, 0x0100, others), often in runs
//     bytes   2-32  last name, capacity 30 (the first key field): duplicates, lower case,
//                   names with spaces ("van der Berg", "De La Cruz"), characters from 128 up,
//                   now and then empty
//     bytes  33-53  first name, capacity 20
//     bytes  54-94  street, capacity 40
//     bytes  95-125 city, capacity 30
//     bytes 126-128 state, capacity 2
//     bytes 129-143 phone, capacity 14
//     bytes 144-152 date added "MM/DD/YY", capacity 8
//     bytes 153-162 ZIP code, capacity 9 (the second key field): 5 digits, 9 digits, and a
//                   few postal codes with spaces and lower case ("k1a 0b1")
//     bytes 163-193 company, capacity 30
//     bytes 194-214 remark, capacity 20
//     byte  215     mailing flag: 'Y', 'N' or 0
//   Deleted records keep the data they held when they were deleted.
//
// SCR.WDX: one record of 215 bytes.
//     bytes   0-30  company name, capacity 30
//     bytes  31-36  six bytes of old settings (non-zero, seeded)
//     bytes  37-41  text, capacity 4 (printer port)
//     bytes  42-46  text, capacity 4 (label size)
//     bytes 47-214  eight texts of capacity 20, at 47 + 21 * (i - 1) (field captions)
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/stdfds.h"
#include "store/formats.h"
#include "wd_version.h"

namespace {

constexpr int OldRecordBytes = OldRecordSize;
constexpr int ScrSize = OldSettingsSize;
constexpr long MaxRecords = 70000;

struct Options {
  std::string dir;
  long records = 2000;
  uint64_t seed = 1;
  int deletedPercent = 10;
  bool lastDeleted = false;
  bool writeScr = true;
};

// splitmix64: small, fast and the same on every host.
struct Rng {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(N)];
  }
};

const char* const LastNames[] = {
    "Smith",       "Johnson",      "Williams",
    "Brown",       "Jones",        "Miller",
    "Davis",       "Garcia",       "Rodriguez",
    "Wilson",      "Martinez",     "Anderson",
    "Taylor",      "Thomas",       "Hernandez",
    "Moore",       "Martin",       "Jackson",
    "Thompson",    "White",        "Lopez",
    "Lee",         "Gonzalez",     "Harris",
    "Clark",       "Lewis",        "Robinson",
    "Walker",      "Perez",        "Hall",
    "Young",       "Allen",        "Sanchez",
    "Wright",      "King",         "Scott",
    "Green",       "Baker",        "Adams",
    "Nelson",      "Hill",         "Ramirez",
    "Campbell",    "Mitchell",     "Roberts",
    "Carter",      "Phillips",     "Evans",
    "Turner",      "Torres",       "O'Brien",
    "McDonald",    "van der Berg", "De La Cruz",
    "van Dyke",    "Le Blanc",     "St. John",
    "Di Marco",    "smith",        "jones",
    "de la Rosa",  "von Trapp",    "Ng",
    "Wu",          "Li",           "Featherstonehaugh-Montgomery",
    "M\x81ller",   "Sch\x94n",     "Fran\x87ois",
    "J O N E S W", "Mac Gregor",   "Al Rashid",
    "Ten Eyck",    "Vander Zee",   "Du Pont",
};
const char* const FirstNames[] = {
    "Mary",      "Patricia",   "Linda",   "Barbara", "Elizabeth", "Jennifer", "Maria",
    "Susan",     "Margaret",   "Dorothy", "James",   "John",      "Robert",   "Michael",
    "William",   "David",      "Richard", "Charles", "Joseph",    "Thomas",   "Ann-Marie",
    "Jean Paul", "Mr. & Mrs.", "Dr.",     "",        "Li",
};
const char* const Streets[] = {
    "Main St",      "Oak Avenue",       "Maple Dr",         "Cedar Lane",
    "Elm Street",   "Washington Blvd",  "Lake Shore Drive", "Park Place",
    "Hillcrest Rd", "Sunset Boulevard", "Church St",        "Mill Road",
    "River Road",   "Highland Ave",     "Rue St-Denis",     "Broadway",
};
struct Place {
  const char* city;
  const char* state;
  const char* zip;  // first digits; the rest is seeded
};
const Place Places[] = {
    {"Springfield", "IL", "627"},    {"Portland", "OR", "972"},   {"Boston", "MA", "021"},
    {"Austin", "TX", "787"},         {"Madison", "WI", "537"},    {"Albany", "NY", "122"},
    {"Sacramento", "CA", "958"},     {"Denver", "CO", "802"},     {"Columbus", "OH", "432"},
    {"Salt Lake City", "UT", "841"}, {"St. Paul", "MN", "551"},   {"New Orleans", "LA", "701"},
    {"Santa Fe", "NM", "875"},       {"Burlington", "VT", "054"}, {"Tallahassee", "FL", "323"},
};
// Canadian customers: postal codes with a space, some typed in lower case.
const char* const PostalCodes[] = {"K1A 0B1", "k1a 0b1", "M5V 3L9", "h2x 1y4", "V6B 4Y8"};
const char* const Companies[] = {
    "",
    "",
    "",
    "Acme Hardware",
    "Blue Ridge Farms",
    "Central Library",
    "City of Springfield",
    "First Baptist Church",
    "Garden Club",
    "Hillside Elementary PTA",
    "Lakeview Dental",
    "Northfield Garden Supplies Ltd",
    "Rotary Club",
    "St. Mary's Hospital",
    "Tri-County Feed",
};
const char* const Remarks[] = {
    "",
    "",
    "",
    "",
    "Christmas card",
    "Newsletter",
    "Donor 1989",
    "Volunteer",
    "Moved?",
    "Do not mail",
    "Renewal due",
    "Board member",
    "VIP",
};
const uint16_t DeletedWords[] = {0xFFFF, 1, 2, 5, 0x8000, 0x0100, 0x7FFF, 3, 0x00FF};

void PutWord(uint8_t* at, uint16_t w) {
  at[0] = static_cast<uint8_t>(w & 0xFF);
  at[1] = static_cast<uint8_t>(w >> 8);
}

// Writes a text of the given capacity at `at`: length byte, characters, then leftovers.
void PutText(Rng& rng, uint8_t* at, int capacity, const std::string& s) {
  size_t n = s.size() < static_cast<size_t>(capacity) ? s.size() : static_cast<size_t>(capacity);
  at[0] = static_cast<uint8_t>(n);
  std::memcpy(at + 1, s.data(), n);
  uint8_t* rest = at + 1 + n;
  size_t restLen = static_cast<size_t>(capacity) - n;
  switch (rng.Below(3)) {
    case 0: std::memset(rest, ' ', restLen); break;
    case 1: std::memset(rest, 0, restLen); break;
    default:
      for (size_t i = 0; i < restLen; ++i) rest[i] = static_cast<uint8_t>('a' + rng.Below(26));
  }
}

std::string Digits(Rng& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng.Below(10));
  return s;
}

std::string ZipCode(Rng& rng, const Place& place) {
  uint32_t kind = rng.Below(100);
  if (kind < 4) return rng.Pick(PostalCodes);
  std::string zip = place.zip + Digits(rng, 2);
  if (kind < 30) zip += Digits(rng, 4);  // ZIP+4 typed without its dash
  return zip;
}

// The generator is called in a sequence of statements of its own wherever one expression would
// need several of its values: the order in which a compiler evaluates function arguments and
// the operands of + is unspecified, and the same arguments must give the same bytes with every
// compiler. (The order is the one the g++ build always had, so that its samples stay as they
// were: the parts drawn from the last to the first.)
std::string Phone(Rng& rng) {
  if (rng.Chance(15)) return "";
  std::string line = Digits(rng, 4);
  std::string exchange = Digits(rng, 3);
  std::string area = Digits(rng, 3);
  return "(" + area + ") " + exchange + "-" + line;
}

std::string DateAdded(Rng& rng) {
  unsigned year = 85 + rng.Below(10);
  unsigned day = 1 + rng.Below(28);
  unsigned month = 1 + rng.Below(12);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%02u", month, day, year);
  return buf;
}

void MakeAddress(Rng& rng, uint8_t* rec) {
  const Place& place = Places[rng.Below(sizeof Places / sizeof Places[0])];
  std::string last = rng.Chance(2) ? "" : rng.Pick(LastNames);
  const char* streetName = rng.Pick(Streets);
  std::string street = std::to_string(1 + rng.Below(9999)) + " " + streetName;
  if (rng.Chance(10)) street += ", Apt " + std::to_string(1 + rng.Below(40));
  PutText(rng, rec + OldFirstKeyFieldAt, FirstKeyFieldUsed, last);
  PutText(rng, rec + 33, 20, rng.Pick(FirstNames));
  PutText(rng, rec + 54, 40, street);
  PutText(rng, rec + 95, 30, place.city);
  PutText(rng, rec + 126, 2, place.state);
  PutText(rng, rec + 129, 14, Phone(rng));
  PutText(rng, rec + 144, 8, DateAdded(rng));
  PutText(rng, rec + OldSecondKeyFieldAt, SecondKeyFieldUsed, ZipCode(rng, place));
  PutText(rng, rec + 163, 30, rng.Pick(Companies));
  PutText(rng, rec + 194, 20, rng.Pick(Remarks));
  const uint8_t flags[] = {'Y', 'Y', 'Y', 'N', 0};
  rec[OldRecordBytes - 1] = flags[rng.Below(5)];
}

// Decides which records are deleted: runs start at random and go on with even chances, which
// gives about P percent deleted records.
std::vector<uint16_t> StatusWords(Rng& rng, const Options& o) {
  std::vector<uint16_t> words(static_cast<size_t>(o.records), 0);
  double q = o.deletedPercent / 100.0;
  double startChance = q >= 1.0 ? 1.0 : q / (2.0 - q);
  bool inRun = false;
  size_t deletedSoFar = 0;
  for (auto& w : words) {
    bool deleted = inRun ? rng.Chance(50) || o.deletedPercent == 100
                         : rng.Below(1000000) < startChance * 1000000;
    inRun = deleted;
    if (!deleted) continue;
    // The first two deleted records carry 0xFFFF and 1; the others vary.
    w = deletedSoFar < 2 ? DeletedWords[deletedSoFar]
                         : DeletedWords[rng.Below(sizeof DeletedWords / 2)];
    if (w == 3 && rng.Chance(50)) w = static_cast<uint16_t>(1 + rng.Below(0xFFFE));
    ++deletedSoFar;
  }
  if (!words.empty()) {
    if (o.lastDeleted && words.back() == 0) words.back() = 0xFFFF;
    if (!o.lastDeleted) words.back() = 0;
  }
  return words;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "wdsample: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) std::fprintf(stderr, "wdsample: cannot write %s\n", path.c_str());
  return ok;
}

void MakeHeader(Rng& rng, uint8_t* rec, long records, long deleted) {
  PutWord(rec + 0, OldRecordBytes);
  PutWord(rec + 2, static_cast<uint16_t>(deleted));
  PutWord(rec + 4, 0xFFFF);
  uint16_t stale = static_cast<uint16_t>((records + 1 + 1234) & 0xFFFF);
  PutWord(rec + 6, stale);
  for (int i = 8; i < OldRecordBytes; ++i) rec[i] = static_cast<uint8_t>(rng.Next());
  PutText(rng, rec + 8, 30, "MAILING LIST DATA");
}

bool WriteMaster(const Options& o, Rng& rng, long& inUse) {
  std::vector<uint16_t> words = StatusWords(rng, o);
  std::vector<uint8_t> bytes(static_cast<size_t>(o.records + 1) * OldRecordBytes, 0);
  long deleted = 0;
  for (long r = 1; r <= o.records; ++r) {
    uint8_t* rec = bytes.data() + r * OldRecordBytes;
    MakeAddress(rng, rec);
    uint16_t w = words[static_cast<size_t>(r - 1)];
    PutWord(rec, w);
    if (w != 0) ++deleted;
  }
  MakeHeader(rng, bytes.data(), o.records, deleted);
  inUse = o.records - deleted;
  return WriteFile(o.dir + "/MASTER.WDX", bytes);
}

bool WriteScr(const Options& o, Rng& rng) {
  std::vector<uint8_t> rec(ScrSize, 0);
  PutText(rng, rec.data() + ScrFirstTextAt, ScrFirstTextCapacity,
          Companies[3 + rng.Below(12)]);  // never an empty one
  for (int i = ScrFirstTextAt + ScrFirstTextCapacity + 1; i < OldScrSmallText1At; ++i) {
    rec[i] = static_cast<uint8_t>(1 + rng.Below(255));
  }
  PutText(rng, rec.data() + OldScrSmallText1At, ScrSmallTextCapacity, "LPT1");
  PutText(rng, rec.data() + OldScrSmallText2At, ScrSmallTextCapacity,
          rng.Chance(50) ? "3x1" : "4x2");
  const char* const captions[ScrTextCount] = {"Last name", "First name", "Street", "City",
                                              "State",     "ZIP code",   "Phone",  "Company"};
  for (int i = 0; i < ScrTextCount; ++i) {
    PutText(rng, rec.data() + OldScrTextsAt + ScrTextStride * i, ScrTextCapacity, captions[i]);
  }
  return WriteFile(o.dir + "/SCR.WDX", rec);
}

void Usage(FILE* to) {
  std::fputs(
      "Usage: wdsample DIR [--records N] [--seed S] [--deleted-percent P] [--last-deleted]"
      " [--no-scr]\n"
      "Writes an old-format data set (MASTER.WDX, SCR.WDX) into DIR.\n"
      "  --records N          data records behind the header, 0 to 70000 (default 2000)\n"
      "  --seed S             seed of the generator (default 1); same arguments, same bytes\n"
      "  --deleted-percent P  about P percent of the records are deleted, 0-100 (default 10)\n"
      "  --last-deleted       the last record is deleted (otherwise it is in use)\n"
      "  --no-scr             do not write SCR.WDX\n"
      "  --help, --version    show this help, or the version, and exit\n",
      to);
}

bool ParseNumber(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Returns 0 when the arguments are good, else the exit code to end with.
int ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    long v = 0;
    std::string shown = i + 1 < argc ? a + " " + argv[i + 1] : a;
    bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return -1;
    } else if (a == "--version") {
      std::printf("wdsample %s (revision %s)\n", ProgramVersion, SourceRevision);
      return -1;
    } else if (a == "--records" && hasValue && ParseNumber(argv[++i], 0, MaxRecords, v)) {
      o.records = v;
    } else if (a == "--seed" && hasValue && ParseNumber(argv[++i], 0, 0x7FFFFFFFL, v)) {
      o.seed = static_cast<uint64_t>(v);
    } else if (a == "--deleted-percent" && hasValue && ParseNumber(argv[++i], 0, 100, v)) {
      o.deletedPercent = static_cast<int>(v);
    } else if (a == "--last-deleted") {
      o.lastDeleted = true;
    } else if (a == "--no-scr") {
      o.writeScr = false;
    } else if (!a.empty() && a[0] != '-' && o.dir.empty()) {
      o.dir = a;
    } else {
      std::fprintf(stderr, "wdsample: bad argument '%s'\n", (a[0] == '-' ? shown : a).c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (o.dir.empty()) {
    Usage(stderr);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return 1;  // before anything is opened
  Options o;
  int parsed = ParseArgs(argc, argv, o);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;
  if (mkdir(o.dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "wdsample: cannot make %s: %s\n", o.dir.c_str(), std::strerror(errno));
    return 1;
  }
  Rng rng{o.seed * 0x2545F4914F6CDD1Dull + 17};
  long inUse = 0;
  if (!WriteMaster(o, rng, inUse)) return 1;
  if (o.writeScr && !WriteScr(o, rng)) return 1;
  std::printf("wdsample: %ld records (%ld in use, %ld deleted) in %s/MASTER.WDX%s\n", o.records,
              inUse, o.records - inUse, o.dir.c_str(), o.writeScr ? ", SCR.WDX" : "");
  return 0;
}
