// Length-prefixed texts of a fixed capacity: a length byte followed by up to N characters.
// The same layout is used inside file records, so a Text<N> is exactly N + 1 bytes with no
// padding, trivially copyable, and never touches the heap. Assigning a longer text keeps its
// first N characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

template <int N>
struct Text {
  static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 characters");
  uint8_t len;
  char ch[N];
};

using Text255 = Text<255>;

// A read-only view of a text of any capacity, so that operations can take "a text" without
// caring about its declared capacity. It never owns the characters.
struct TextArg {
  const char* ch;
  uint8_t len;

  template <int N>
  TextArg(const Text<N>& t) : ch(t.ch), len(t.len <= N ? t.len : N) {}
  TextArg(const char* s) : ch(s), len(ClipLen(std::strlen(s))) {}
  TextArg(const char* s, size_t n) : ch(s), len(ClipLen(n)) {}

  static uint8_t ClipLen(size_t n) { return n > 255 ? 255 : static_cast<uint8_t>(n); }
};

template <int N>
inline void TextSet(Text<N>& t, TextArg src) {
  size_t n = src.len < N ? src.len : N;
  std::memmove(t.ch, src.ch, n);
  t.len = static_cast<uint8_t>(n);
}

template <int N>
inline void TextClear(Text<N>& t) {
  t.len = 0;
}

template <int N>
inline void TextAppend(Text<N>& t, TextArg src) {
  size_t room = static_cast<size_t>(N) - t.len;
  size_t n = src.len < room ? src.len : room;
  std::memmove(t.ch + t.len, src.ch, n);
  t.len = static_cast<uint8_t>(t.len + n);
}

template <int N>
inline void TextAppendChar(Text<N>& t, char c) {
  if (t.len < N) t.ch[t.len++] = c;
}

inline std::string_view TextView(TextArg t) { return std::string_view(t.ch, t.len); }

inline bool TextEquals(TextArg a, TextArg b) {
  return a.len == b.len && std::memcmp(a.ch, b.ch, a.len) == 0;
}

// Letters a-z as A-Z; every other byte, 128-255 included, as it is (host names and DOS names
// are matched this way, whatever the locale).
inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool SameIgnoringCase(const char* a, size_t alen, const char* b, size_t blen) {
  if (alen != blen) return false;
  for (size_t i = 0; i < alen; i++)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Builds a text from any argument, e.g. MakeText<65>("C:\\DATA\\").
template <int N>
inline Text<N> MakeText(TextArg src) {
  Text<N> t;
  t.len = 0;
  TextSet(t, src);
  return t;
}

static_assert(sizeof(Text<30>) == 31 && alignof(Text<30>) == 1);
static_assert(std::is_trivially_copyable_v<Text<255>>);
