// The keys of the two indexes, made from a master record's key fields (their layout is in
// store/formats.h): the one key builder of the conversion and of the check of what it wrote.
// Inline: the index rebuild and the check make two keys of every record.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "store/formats.h"

// A text field of a record (length byte first), cut to the characters the keys use.
inline TextArg KeyField(const uint8_t* field, int used) {
  uint8_t len = field[0];
  if (len > used) len = static_cast<uint8_t>(used);
  return TextArg(reinterpret_cast<const char*>(field + 1), len);
}

// Appends the characters of `field` that are not spaces while the key has room.
template <int N>
inline void AppendWithoutSpaces(Text<N>& key, TextArg field) {
  for (int i = 0; i < field.len && key.len < N; ++i) {
    char c = field.ch[i];
    if (c != ' ') key.ch[key.len++] = c;
  }
}

// INDEX1's key of a record whose first key field holds `firstField`. The field is cut before
// its spaces go, so nothing beyond its first 30 characters reaches the key; the upper-casing
// comes last, on the few characters kept.
inline Text<Key1Length> BuildKey1(TextArg firstField) {
  Text<Key1Length> key;
  key.len = 0;
  TextArg used(firstField.ch,
               firstField.len < FirstKeyFieldUsed ? firstField.len : FirstKeyFieldUsed);
  AppendWithoutSpaces(key, used);
  for (int i = 0; i < key.len; ++i) key.ch[i] = AsciiUpper(key.ch[i]);
  return key;
}

// INDEX2's key from the second key field and the record's INDEX1 key.
inline Text<Key2Length> BuildKey2From(TextArg secondField, const Text<Key1Length>& key1) {
  Text<Key2Length> key;
  key.len = 0;
  TextArg used(secondField.ch,
               secondField.len < SecondKeyFieldUsed ? secondField.len : SecondKeyFieldUsed);
  AppendWithoutSpaces(key, used);
  int key1Len = key1.len < Key1Length ? key1.len : Key1Length;
  for (int i = 0; i < key1Len && key.len < Key2Length; ++i) key.ch[key.len++] = key1.ch[i];
  return key;
}

// INDEX2's key from both key fields.
inline Text<Key2Length> BuildKey2(TextArg firstField, TextArg secondField) {
  return BuildKey2From(secondField, BuildKey1(firstField));
}
