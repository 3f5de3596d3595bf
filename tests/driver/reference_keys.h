// The two index keys of a master record as the tests compute them, written from their
// definition rather than from the stages' code, and the text fields they are made from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// The keys, from their definition: cut, drop spaces, cut again; upper case for the name part.
inline std::string ReferenceKey1(const std::string& field) {
  std::string s;
  for (char c : field.substr(0, 30)) {
    if (c != ' ') s += c;
  }
  s = s.substr(0, 5);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

inline std::string ReferenceKey2(const std::string& first, const std::string& second) {
  std::string s;
  for (char c : second.substr(0, 9)) {
    if (c != ' ') s += c;
  }
  return s + ReferenceKey1(first);
}

// A text field of a record: the length byte (cut to `used`) and that many characters.
inline std::string FieldAt(const uint8_t* rec, size_t at, size_t used) {
  size_t len = std::min<size_t>(rec[at], used);
  return std::string(reinterpret_cast<const char*>(rec + at + 1), len);
}
