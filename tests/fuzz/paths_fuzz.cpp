// Fuzz target: path validation on arbitrary typed texts. An accepted path must be one that a
// file name can be appended to (allowed characters only, upper case, no doubled backslash or
// colon, a bare drive or ending in a backslash, at most 53 characters); a refused one must
// still have been upper-cased in place; and the result must follow the validation rules, here
// restated independently of the system's code; validating an accepted path again keeps it.
//
// Input layout: byte 0 picks the current directory, the rest is the typed text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/dialogue.h"
#include "platform/files/dosfile.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

const char* const CurrentDirs[] = {
    "C:\\",
    "C:\\DATA",
    "D:\\WALD\\OLD",
    "C:\\A234567890123456789012345678901234567890123456789",   // 52 characters
    "C:\\A2345678901234567890123456789012345678901234567890",  // 53 characters
};
constexpr size_t DirCount = sizeof CurrentDirs / sizeof CurrentDirs[0];

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

bool Allowed(char c) {
  if (IsLetter(c) || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'()-./:@\\^_{}", c) != nullptr;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

struct Verdict {
  bool accepted;
  std::string path;
};

// The rules as the dialogue applies them to the upper-cased text, the first that decides ending
// the check: nothing typed takes the current folder (with a closing backslash unless it is a
// root); a character outside the allowed set, a doubled backslash or colon, "\:", a first
// backslash in second place or a colon anywhere but second is refused; one letter is a drive,
// one backslash the current drive's root, a letter and colon stay; anything else gets a
// trailing slash behind a name (in third place or later) turned into a backslash, and a closing
// backslash when there is room for it (a full field without one is refused).
Verdict Model(const std::string& typed, const std::string& currentDir) {
  std::string p = Upper(typed);
  std::string def = currentDir;
  if (def.size() > 3) def += '\\';
  if (def.size() > static_cast<size_t>(PathMax)) def.resize(PathMax);
  if (p.empty()) return {true, def};
  for (char c : p) {
    if (!Allowed(c)) return {false, p};
  }
  if (p.find("\\\\") != std::string::npos || p.find("::") != std::string::npos) return {false, p};
  if (p == "\\:") return {false, p};
  if (p.find('\\') == 1) return {false, p};
  size_t colon = p.find(':');
  if (colon == 0 || (colon != std::string::npos && colon >= 2)) return {false, p};
  if (p.size() == 1 && IsLetter(p[0])) return {true, p + ":"};
  if (p.size() == 1 && p[0] == '\\') return {true, def.substr(0, 2) + "\\"};
  if (p.size() == 2 && IsLetter(p[0]) && p[1] == ':') return {true, p};
  if (p.size() > 2 && p.back() == '/' && p[p.size() - 2] != '\\' && p[p.size() - 2] != '/')
    p.back() = '\\';  // a trailing slash behind a name stands for the backslash
  if (p.size() == static_cast<size_t>(PathMax) && p.back() != '\\') return {false, p};
  if (p.back() != '\\') p += '\\';
  return {true, p};
}

std::string Show(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return "\"" + out + "\"";
}

// What every accepted path must be, whatever was typed.
void CheckAcceptedShape(const std::string& p, const std::string& why) {
  FUZZ_CHECK(!p.empty() && p.size() <= static_cast<size_t>(PathMax), why);
  for (char c : p) FUZZ_CHECK(Allowed(c), why);
  FUZZ_CHECK(p.find("\\\\") == std::string::npos, why);
  FUZZ_CHECK(p.find("::") == std::string::npos, why);
  bool bareDrive = p.size() == 2 && IsLetter(p[0]) && p[1] == ':';
  FUZZ_CHECK(bareDrive || p.back() == '\\', why);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DosFilesInit();  // C: is the folder the target runs in
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string currentDir = CurrentDirs[data[0] % DirCount];
  std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);
  if (typed.size() > static_cast<size_t>(PathMax)) typed.resize(PathMax);  // the field's room

  Text<PathMax> path = MakeText<PathMax>(TextArg(typed.data(), typed.size()));
  bool accepted = ValidatePathFrom(path, TextArg(currentDir.data(), currentDir.size()));
  std::string result(path.ch, path.len);
  std::string why = "typed " + Show(typed) + " in " + currentDir + " gives " +
                    (accepted ? "accepted " : "refused ") + Show(result);

  Verdict expect = Model(typed, currentDir);
  FUZZ_CHECK(accepted == expect.accepted && result == expect.path,
             why + ", the rules give " + Show(expect.path));
  if (!accepted) FUZZ_CHECK(result == Upper(typed), why + ": not upper-cased in place");
  // An empty text takes the current directory as it is; a 53-character one has no room for
  // the backslash (the rules keep 53 characters), so only typed paths must have the shape.
  if (accepted && !typed.empty()) CheckAcceptedShape(result, why);
  if (accepted && typed.empty() && currentDir.size() < static_cast<size_t>(PathMax)) {
    CheckAcceptedShape(result, why);
  }

  // The dialogue shows the accepted path in its field; going back and leaving the field again
  // validates that text once more, which must keep it as it is.
  // The one exception the rules make: one typed character other than a letter or a backslash
  // ("." or "1") is accepted with a backslash appended, and that text then has its first
  // backslash at position 2, which the rules refuse.
  bool knownException = result.size() == 2 && result[1] == '\\' && !IsLetter(result[0]);
  if (accepted && !knownException &&
      result.size() < static_cast<size_t>(PathMax) + (result.back() == '\\')) {
    Text<PathMax> again = path;
    bool reAccepted = ValidatePathFrom(again, TextArg(currentDir.data(), currentDir.size()));
    FUZZ_CHECK(reAccepted && std::string(again.ch, again.len) == result,
               why + ", validated again gives " + Show(std::string(again.ch, again.len)));
  }

  // Through the file layer's current directory the typed (non-empty) cases decide alike.
  if (!typed.empty()) {
    Text255 hostDir;
    DosCurrentDir(hostDir);
    Text<PathMax> viaHost = MakeText<PathMax>(TextArg(typed.data(), typed.size()));
    bool hostAccepted = ValidatePath(viaHost);
    Verdict hostExpect = Model(typed, std::string(hostDir.ch, hostDir.len));
    FUZZ_CHECK(hostAccepted == hostExpect.accepted &&
                   std::string(viaHost.ch, viaHost.len) == hostExpect.path,
               why + " (through the file layer's directory)");
  }
  return 0;
}
