// Tests of the index keys: StripChar, BuildKey1 and BuildKey2.
#include <gtest/gtest.h>

#include <string>

#include "driver/stages.h"

namespace {

// Checks the key builders against fixed examples, each chosen to pin down the order in which a
// field is cut, stripped of blanks and shortened. S and A convert between std::string and the
// length-counted text the builders use.
std::string S(TextArg t) { return std::string(t.ch, t.len); }
TextArg A(const std::string& s) { return TextArg(s.data(), s.size()); }

struct Key1Case {
  const char* why;
  std::string field;
  std::string key1;
};

// The field is cut to 30 characters, then stripped, then cut to 5 in upper case. So 29 blanks and
// ABCDEFG leave just A, as B is already the 31st character.
TEST(BuildKey1Test, Examples) {
  const Key1Case cases[] = {
      {"spaces go wherever they stand", "van der Berg", "VANDE"},
      {"spaces go before the first 5 are taken", "J O N E S W", "JONES"},
      {"empty field, empty key", "", ""},
      {"only spaces", "      ", ""},
      {"short name", "Ng", "NG"},
      {"lower case becomes upper case", "smith", "SMITH"},
      {"other characters stay", "o'brien", "O'BRI"},
      {"characters from 128 up stay", "m\x81ller", "M\x81LLE"},
      {"beyond 30 is cut before stripping", std::string(29, ' ') + "ABCDEFG", "A"},
      {"30 spaces then letters give nothing", std::string(30, ' ') + "XYZ", ""},
      {"a long field", "Featherstonehaugh-Montgomery", "FEATH"},
  };
  for (const Key1Case& c : cases) {
    EXPECT_EQ(S(BuildKey1(A(c.field))), c.key1) << c.why;
  }
}

struct Key2Case {
  const char* why;
  std::string first;
  std::string second;
  std::string key2;
};

// The second field is cut to 9 characters and stripped with its case kept, then key 1 follows:
// "12345678 9" loses its last 9 before the blank goes, giving 12345678LEE. A key has at most 9 + 5
// = 14 characters.
TEST(BuildKey2Test, Examples) {
  const Key2Case cases[] = {
      {"second field without spaces, then key 1", "Smith", "1 23", "123SMITH"},
      {"nine characters with spaces", "Jones", "1 2 3 4 5", "12345JONES"},
      {"empty first field", "", "02134 12", "0213412"},
      {"both empty", "", "", ""},
      {"lower case kept in the ZIP part", "de la cruz", "k1a 0b1", "k1a0b1DELAC"},
      {"beyond 9 is cut before stripping", "Lee", "12345678 9", "12345678LEE"},
      {"a full nine-character ZIP", "van der Berg", "021341234", "021341234VANDE"},
  };
  for (const Key2Case& c : cases) {
    EXPECT_EQ(S(BuildKey2(A(c.first), A(c.second))), c.key2) << c.why;
  }
}

TEST(StripCharTest, RemovesEveryOccurrenceAndKeepsAtMost80) {
  EXPECT_EQ(S(StripChar("a-b--c-", '-')), "abc");
  EXPECT_EQ(S(StripChar("", ' ')), "");
  EXPECT_EQ(S(StripChar("   ", ' ')), "");
  EXPECT_EQ(S(StripChar("no change", 'x')), "no change");
  // The blank is character 80. Removing it leaves 79 letters, and no b from beyond the limit moves
  // up into the gap.
  std::string longText = std::string(79, 'a') + " " + std::string(20, 'b');
  EXPECT_EQ(S(StripChar(A(longText), ' ')), std::string(79, 'a'))
      << "only the first 80 characters are looked at";
  std::string eighty(80, 'z');
  EXPECT_EQ(S(StripChar(A(eighty + "tail"), ' ')), eighty);
}

}  // namespace
