// The program carries no test services: the symbols of the built, unstripped wdconv (local ones
// included) hold none of the fault table's routines, counters or hold hook, while the test build
// of the program, wdconv_faulty, holds them, so the names looked for are the real ones; nor the
// file layer's and console's services that only tests call.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/test_support.h"

namespace {

const std::string BuildDir = WD_BUILD_DIR;

// Every symbol of the program, demangled, one a line ("address kind name").
std::string SymbolsOf(const std::string& program) {
  std::string out;
  int status = Shell("nm -C '" + BuildDir + "/" + program + "' 2>/dev/null", &out);
  EXPECT_EQ(status, 0) << "nm " << program;
  return out;
}

// Whether `name` stands in the symbol list as a whole identifier (a routine's, a variable's or
// one in the anonymous namespace).
bool Holds(const std::string& symbols, const std::string& name) {
  std::regex whole("(^|[^A-Za-z0-9_])" + name + "([^A-Za-z0-9_]|$)");
  return std::regex_search(symbols, whole);
}

struct TestService {
  const char* name;
  bool inFaultyBuild;  // wdconv_faulty links it (the counters of older builds exist nowhere)
  bool linkerDrops = false;  // in the library, left out of the program by the linker
};

// The sanitizer build's instrumentation keeps every routine's section reachable, so there the
// linker cannot drop the library's test-only routines; the shipped build is the normal one.
constexpr bool LinkerDropsUnreached = !UnderAddressSanitizer;

const TestService TestServices[] = {
    {"FaultAdd", true},          {"FaultReset", true},
    {"FaultCheckTable", true},   {"FaultOpsSeen", true},
    {"FaultRoomLeft", true},     {"FaultNone", true},
    {"FaultSetHoldHook", true},  {"FaultTableOut", true},
    {"gFaults", true},           {"gFaultSeen", true},
    {"gFaultCount", true},       {"gOpsSeen", true},
    {"gHoldHook", true},         {"gFaultTableSize", false},
    {"gFaultOpsCounted", false}, {"FaultCountSeekAndTransfer", false},
    // Services of the file layer and the console that only the tests call; the linker leaves
    // them out of the programs, which never reach them.
    {"DosSetDrive", false, true},        {"DosChangeDir", false, true},
    {"DosFolderSyncsDone", false, true}, {"SetProgramExitHook", false, true},
};

TEST(ProductSymbols, HoldNoTestServiceWhileTheFaultyBuildDoes) {
  std::string product = SymbolsOf("wdconv");
  std::string faulty = SymbolsOf("tests/wdconv_faulty");
  // The lists are real: the file layer and its one hook (null in the program) are in both.
  for (const char* common : {"DosReset", "gFaultHook"}) {
    ASSERT_TRUE(Holds(product, common)) << common;
    ASSERT_TRUE(Holds(faulty, common)) << common;
  }
  for (const TestService& s : TestServices) {
    if (s.linkerDrops && !LinkerDropsUnreached) continue;
    EXPECT_FALSE(Holds(product, s.name)) << s.name << " is in wdconv";
    if (s.inFaultyBuild) {
      EXPECT_TRUE(Holds(faulty, s.name)) << s.name << " not in wdconv_faulty";
    }
  }
}

}  // namespace
