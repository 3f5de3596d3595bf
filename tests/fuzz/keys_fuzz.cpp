// Fuzz target: the terminal key decoder on arbitrary byte streams. Decoding must always make
// progress when no more bytes can come, never read or claim beyond what it was given, give
// only key bytes of the PC keyboard's form, and decide a key the same way whether the bytes
// behind it have arrived yet or not (keys typed fast arrive in one read).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal/term_keys.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

std::string Describe(const uint8_t* p, size_t n) {
  std::string s;
  char buf[8];
  for (size_t i = 0; i < n && i < 48; ++i) {
    std::snprintf(buf, sizeof buf, "%02X ", p[i]);
    s += buf;
  }
  return s;
}

bool Same(const KeyDecode& a, const KeyDecode& b) {
  if (a.consumed != b.consumed || a.outLen != b.outLen) return false;
  for (int i = 0; i < a.outLen; ++i) {
    if (a.out[i] != b.out[i]) return false;
  }
  return true;
}

void CheckShape(const KeyDecode& d, const uint8_t* p, size_t n, bool more) {
  FUZZ_CHECK(d.consumed <= n, "consumed beyond the input: " + Describe(p, n));
  FUZZ_CHECK(d.outLen <= 2, "more than two key bytes: " + Describe(p, n));
  if (!more) FUZZ_CHECK(d.consumed >= 1, "no progress with no more bytes: " + Describe(p, n));
  if (d.consumed == 0) FUZZ_CHECK(d.outLen == 0, "key bytes while waiting: " + Describe(p, n));
  // An extended key is 0 then a non-zero code; a one-byte key is any character.
  if (d.outLen == 2) {
    FUZZ_CHECK(d.out[0] == 0 && d.out[1] != 0, "extended key form: " + Describe(p, n));
  }
}

// The key at p decided on any prefix (more bytes may follow) equals what all n bytes give
// under the same condition: bytes arriving later never change a decided key, nor turn it
// back into a wait.
void CheckPrefixes(const uint8_t* p, size_t n, const KeyDecode& full) {
  size_t limit = n < 40 ? n : 40;
  for (size_t k = 1; k < limit; ++k) {
    KeyDecode d = DecodeKeyBytes(p, k, true);
    CheckShape(d, p, k, true);
    if (d.consumed == 0) continue;
    FUZZ_CHECK(Same(d, full), "decided differently on " + std::to_string(k) + " of " +
                                  std::to_string(n) + " bytes: " + Describe(p, n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  size_t steps = 0;
  while (at < size) {
    const uint8_t* p = data + at;
    size_t n = size - at;
    KeyDecode waiting = DecodeKeyBytes(p, n, true);
    CheckShape(waiting, p, n, true);
    KeyDecode d = waiting.consumed > 0 ? waiting : DecodeKeyBytes(p, n, false);
    CheckShape(d, p, n, false);
    CheckPrefixes(p, n, waiting);
    at += d.consumed;
    FUZZ_CHECK(++steps <= size, "more keys than bytes");
  }
  FUZZ_CHECK(at == size, "stream not consumed exactly");
  return 0;
}
