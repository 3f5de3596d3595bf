// Speed of key insertion through the page stack: 32767 entries with realistic keys into an
// index of 5-character surname keys, one of 14-character ZIP+surname keys, and both at once
// as the index rebuild fills them. Reports entries per second and page reads and writes per
// entry (file operations counted by the file layer's hook in one counting pass after the timed
// ones, so that these run as the program does).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/op_count.h"
#include "platform/batchconsole.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "store/store.h"

namespace {

// Nothing here reads a key or shows a line: the batch run's console with nobody at it.
uint8_t NoKeys() { return 27; }
void NoLines(int, const char*, bool) {}

constexpr int EntryCount = 32767;

struct Keys {
  std::vector<Text<5>> surname;   // first five letters of the surname, upper case
  std::vector<Text<14>> zipName;  // nine characters of the ZIP code, then the surname key
};

// Surnames drawn with a skewed distribution, so that common names repeat many times.
const Keys& BenchKeys() {
  static Keys keys = [] {
    static const char* names[] = {
        "SMITH", "JOHNS", "WILLI", "BROWN", "JONES", "MILLE", "DAVIS", "GARCI", "RODRI", "WILSO",
        "MARTI", "ANDER", "TAYLO", "THOMA", "HERNA", "MOORE", "JACKS", "THOMP", "WHITE", "LOPEZ",
        "LEE",   "GONZA", "HARRI", "CLARK", "LEWIS", "ROBIN", "WALKE", "PEREZ", "HALL",  "YOUNG",
        "ALLEN", "SANCH", "WRIGH", "KING",  "SCOTT", "GREEN", "BAKER", "ADAMS", "NELSO", "HILL",
        "RAMIR", "CAMPB", "MITCH", "ROBER", "CARTE", "PHILL", "EVANS", "TURNE", "TORRE", "PARKE",
        "COLLI", "EDWAR", "STEWA", "FLORE", "MORRI", "NGUYE", "MURPH", "RIVER", "COOK",  "ROGER",
        "MORGA", "PETER", "COOPE", "REED",  "BAILE", "BELL",  "GOMEZ", "KELLY", "HOWAR", "WARD",
        "COX",   "DIAZ",  "RICHA", "WOOD",  "WATSO", "BROOK", "BENNE", "GRAY",  "JAMES", "REYES",
        "CRUZ",  "HUGHE", "PRICE", "MYERS", "LONG",  "FOSTE", "SANDE", "ROSS",  "MORAL", "POWEL",
        "SULLI", "RUSSE", "ORTIZ", "JENKI", "GUTIE", "PERRY", "BUTLE", "BARNE", "FISHE", "HENDE"};
    constexpr int Names = sizeof names / sizeof names[0];
    std::mt19937 rng(1990);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Keys k;
    for (int i = 0; i < EntryCount; ++i) {
      int n = static_cast<int>(Names * u(rng) * u(rng));  // skewed toward the first names
      k.surname.push_back(MakeText<5>(names[n]));
      char zip[16];
      std::snprintf(zip, sizeof zip, "%05u-%03u", static_cast<unsigned>(rng() % 100000),
                    static_cast<unsigned>(rng() % 1000));
      Text<14> z = MakeText<14>(zip);
      TextAppend(z, names[n]);
      k.zipName.push_back(z);
    }
    return k;
  }();
  return keys;
}

// A fresh folder as drive C:, the memory console (nothing touches a terminal), the store.
class BenchPlace {
 public:
  BenchPlace() {
    char pattern[] = "/tmp/storebench.XXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    DosFilesInit();
    BatchConsoleStart(NoKeys, NoLines);
  }
  ~BenchPlace() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_, old_;
};

// `reads` and `writes`: those of one counting pass of `perPass` entries.
void Report(benchmark::State& state, int64_t entries, int64_t perPass, uint32_t reads,
            uint32_t writes) {
  state.SetItemsProcessed(entries);
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
  state.counters["reads/entry"] = static_cast<double>(reads) / static_cast<double>(perPass);
  state.counters["writes/entry"] = static_cast<double>(writes) / static_cast<double>(perPass);
}

// which: 1 = the surname index, 2 = the ZIP+surname index, 3 = both, interleaved.
void FillIndexes(benchmark::State& state, int which) {
  const Keys& keys = BenchKeys();
  BenchPlace place;
  static IndexFileHandle index1, index2;  // slots refer to them: one fixed place
  std::vector<Text<5>> key1 = keys.surname;
  std::vector<Text<14>> key2 = keys.zipName;
  auto fill = [&] {
    StoreInit();
    if (which & 1) MakeIndex(index1, "INDEX1.WD2", Key1Length, 1);
    if (which & 2) MakeIndex(index2, "INDEX2.WD2", Key2Length, 1);
    for (int32_t r = 1; r <= EntryCount; ++r) {
      if (which & 1) AddKey(index1, r, key1[r - 1]);
      if (which & 2) AddKey(index2, r, key2[r - 1]);
    }
    if (which & 1) CloseIndex(index1);
    if (which & 2) CloseIndex(index2);
  };
  const int64_t perPass = EntryCount * ((which & 1) + ((which & 2) >> 1));
  int64_t entries = 0;
  for (auto _ : state) {
    fill();
    entries += perPass;
  }
  // After the loop: nothing here is timed.
  CountOperations(true);
  fill();
  uint32_t reads = OperationsCounted(FaultRead), writes = OperationsCounted(FaultWrite);
  CountOperations(false);
  Report(state, entries, perPass, reads, writes);
}

void BM_SurnameIndex(benchmark::State& state) { FillIndexes(state, 1); }
void BM_ZipSurnameIndex(benchmark::State& state) { FillIndexes(state, 2); }
void BM_BothIndexesAsTheRebuild(benchmark::State& state) { FillIndexes(state, 3); }

BENCHMARK(BM_SurnameIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipSurnameIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothIndexesAsTheRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
