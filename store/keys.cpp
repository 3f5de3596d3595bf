// The keys of the two indexes, made from a master record's key fields: the one key builder of
// the conversion and of the check of what it wrote.
#include "console/helpers.h"
#include "store/formats.h"

namespace {

// Appends the characters of `field` that are not spaces while the key has room.
template <int N>
void AppendWithoutSpaces(Text<N>& key, TextArg field) {
  for (int i = 0; i < field.len && key.len < N; ++i) {
    char c = field.ch[i];
    if (c != ' ') key.ch[key.len++] = c;
  }
}

TextArg Cut(TextArg field, int used) {
  return TextArg(field.ch, field.len < used ? field.len : used);
}

}  // namespace

// The field is cut before its spaces go, so nothing beyond its first 30 characters reaches
// the key; the upper-casing comes last, on the few characters kept.
Text<5> BuildKey1(TextArg firstField) {
  Text<5> key;
  key.len = 0;
  AppendWithoutSpaces(key, Cut(firstField, FirstKeyFieldUsed));
  Text255 upper = UpperCase(key);
  TextSet(key, upper);
  return key;
}

Text<14> BuildKey2From(TextArg secondField, const Text<5>& key1) {
  Text<14> key;
  key.len = 0;
  AppendWithoutSpaces(key, Cut(secondField, SecondKeyFieldUsed));
  TextAppend(key, key1);
  return key;
}

Text<14> BuildKey2(TextArg firstField, TextArg secondField) {
  return BuildKey2From(secondField, BuildKey1(firstField));
}
