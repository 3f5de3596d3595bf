// The terminal key-sequence decoder, the code page 437 table and the final-screen text.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/keys.h"
#include "platform/console.h"
#include "tests/support/memconsole.h"
#include "platform/terminal/term_cp437.h"
#include "platform/terminal/term_glyphs.h"
#include "platform/terminal/term_keys.h"
#include "platform/terminal/term_render.h"

namespace {

KeyDecode Decode(const std::string& bytes, bool more) {
  return DecodeKeyBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), more);
}

std::string Codes(const KeyDecode& k) {
  std::string s;
  for (int i = 0; i < k.outLen; ++i) s += (i ? "," : "") + std::to_string(k.out[i]);
  return s;
}

struct SequenceCase {
  std::string bytes;
  const char* codes;  // "" for a sequence that is no key
};

const std::vector<SequenceCase> Sequences = {
    {"\x1b[A", "0,72"},
    {"\x1b[B", "0,80"},
    {"\x1b[C", "0,77"},
    {"\x1b[D", "0,75"},
    {"\x1bOA", "0,72"},
    {"\x1bOD", "0,75"},
    {"\x1b[H", "0,71"},
    {"\x1b[F", "0,79"},
    {"\x1bOH", "0,71"},
    {"\x1bOF", "0,79"},
    {"\x1b[1~", "0,71"},
    {"\x1b[7~", "0,71"},
    {"\x1b[4~", "0,79"},
    {"\x1b[8~", "0,79"},
    {"\x1b[2~", "0,82"},
    {"\x1b[3~", "0,83"},
    {"\x1b[5~", "0,73"},
    {"\x1b[6~", "0,81"},
    {"\x1b[5;5~", "0,132"},
    {"\x1b[6;5~", "0,118"},
    {"\x1b[1;5D", "0,115"},
    {"\x1b[1;5C", "0,116"},
    {"\x1b[1;2A", "0,72"},
    {"\x1bOP", "0,59"},
    {"\x1bOQ", "0,60"},
    {"\x1bOR", "0,61"},
    {"\x1bOS", "0,62"},
    {"\x1b[11~", "0,59"},
    {"\x1b[14~", "0,62"},
    {"\x1b[15~", "0,63"},
    {"\x1b[17~", "0,64"},
    {"\x1b[18~", "0,65"},
    {"\x1b[19~", "0,66"},
    {"\x1b[20~", "0,67"},
    {"\x1b[21~", "0,68"},
    {"\x1b[23~", "0,133"},
    {"\x1b[[A", "0,59"},
    {"\x1b[[E", "0,63"},
    {"\x1b[Z", "0,15"},
    {"\x1bq", "0,16"},
    {"\x1bp", "0,25"},
    {"\x1b"
     "A",
     "0,30"},
    {"\x1bl", "0,38"},
    {"\x1bz", "0,44"},
    {"\x1bm", "0,50"},
    {"\x1b"
     "1",
     "0,120"},
    {"\x1b"
     "0",
     "0,129"},
    {"\x1bOM", "13"},
    {"\x1b[?1;2c", ""},
    {"\x1b[I", ""},
    {"\x1b[99~", "0,255"},
    {"\x1b[200~", ""},
    {"\x1b[1 q", ""},
    {"\x1b[24~", "0,134"},
    {"\x1b[E", "0,76"},
    {"\x1bOE", "0,76"},
    {"\x1b[G", "0,76"},
    {"\x1b[1;2B", "0,80"},
    {"\x1b[1;2H", "0,71"},
    {"\x1b[1;2F", "0,79"},
    {"\x1b[5;2~", "0,73"},
    {"\x1b[6;2~", "0,81"},
    {"\x1b[2;2~", "0,82"},
    {"\x1b[3;2~", "0,83"},
    {"\x1b[a", "0,72"},
    {"\x1b[b", "0,80"},
    {"\x1b[c", "0,77"},
    {"\x1b[d", "0,75"},
    {"\x1b[3$", "0,83"},
    {"\x1b[8$", "0,79"},
    {"\x1bOp", "48"},
    {"\x1bOy", "57"},
    {"\x1bOk", "43"},
    {"\x1bOn", "46"},
    {"\x1bOX", "61"},
};

// Alt with a key: Esc and the key's bytes in one read (rxvt puts Esc before a whole sequence).
const std::vector<SequenceCase> AltKeys = {
    {"\x1b\x7f", "0,14"},
    {"\x1b\b", "0,14"},
    {"\x1b\t", "0,165"},
    {"\x1b\r", "0,28"},
    {"\x1b ", "0,57"},
    {"\x1b\x1b", "0,1"},
    {"\x1b-", "0,130"},
    {"\x1b=", "0,131"},
    {"\x1b]", "0,27"},
    {"\x1b;", "0,39"},
    {"\x1b'", "0,40"},
    {"\x1b`", "0,41"},
    {"\x1b\\", "0,43"},
    {"\x1b,", "0,51"},
    {"\x1b.", "0,52"},
    {"\x1b/", "0,53"},
    {"\x1b{", "0,26"},
    {"\x1b_", "0,130"},
    {"\x1b+", "0,131"},
    {"\x1b}", "0,27"},
    {"\x1b:", "0,39"},
    {"\x1b\"", "0,40"},
    {"\x1b~", "0,41"},
    {"\x1b|", "0,43"},
    {"\x1b<", "0,51"},
    {"\x1b>", "0,52"},
    {"\x1b?", "0,53"},
    {"\x1b!", "0,120"},
    {"\x1b(", "0,128"},
    {"\x1b)", "0,129"},
    {"\x1b"
     "5",
     "0,124"},
    {"\x1b"
     "9",
     "0,128"},
    {"\x1bQ", "0,16"},
    {"\x1b\x01", "0,255"},
    {"\x1b\n", "0,255"},
    {std::string("\x1b\0", 2), "0,255"},
    {"\x1b\xc3\xa9", "0,255"},
    {"\x1b\xe2\x82\xac", "0,255"},
    {"\x1b\x80", "0,255"},
    {"\x1b\x1b[A", "0,152"},
    {"\x1b\x1b[B", "0,160"},
    {"\x1b\x1b[D", "0,155"},
    {"\x1b\x1b[C", "0,157"},
    {"\x1b\x1bOA", "0,152"},
    {"\x1b\x1b[7~", "0,151"},
    {"\x1b\x1b[8~", "0,159"},
    {"\x1b\x1b[5~", "0,153"},
    {"\x1b\x1b[6~", "0,161"},
    {"\x1b\x1b[2~", "0,162"},
    {"\x1b\x1b[3~", "0,163"},
    {"\x1b\x1b[11~", "0,104"},
    {"\x1b\x1b[21~", "0,113"},
    {"\x1b\x1bOP", "0,104"},
    {"\x1b\x1b[24~", "0,140"},
    {"\x1b\x1b[Z", "0,165"},
    {"\x1b\x1bOM", "0,28"},
    {"\x1b\x1b[2^", "0,162"},
    {"\x1b\x1b[99~", "0,255"},
    {"\x1b\x1b[E", "0,255"},
    {"\x1b\x1b[[A", "0,104"},
};

// Function and cursor keys with Shift, Ctrl and Alt: xterm's modifier parameter (1 + 1 Shift,
// 2 Alt, 4 Ctrl, 8 Meta), rxvt's final bytes and small letters.
const std::vector<SequenceCase> ModifiedKeys = {
    {"\x1b[1;2P", "0,84"},   {"\x1b[1;5P", "0,94"},   {"\x1b[1;3P", "0,104"},
    {"\x1b[1;5Q", "0,95"},   {"\x1b[1;2S", "0,87"},   {"\x1b[1;2R", "0,86"},
    {"\x1bO2P", "0,84"},     {"\x1bO5Q", "0,95"},     {"\x1b[12;5~", "0,95"},
    {"\x1b[19;2~", "0,91"},  {"\x1b[15;3~", "0,108"}, {"\x1b[21;2~", "0,93"},
    {"\x1b[21;5~", "0,103"}, {"\x1b[21;3~", "0,113"}, {"\x1b[17;6~", "0,99"},
    {"\x1b[18;7~", "0,110"}, {"\x1b[20;4~", "0,112"}, {"\x1b[14;8~", "0,107"},
    {"\x1b[13;9~", "0,106"}, {"\x1b[23;2~", "0,135"}, {"\x1b[24;2~", "0,136"},
    {"\x1b[23;5~", "0,137"}, {"\x1b[24;5~", "0,138"}, {"\x1b[23;3~", "0,139"},
    {"\x1b[24;3~", "0,140"}, {"\x1b[1;5A", "0,141"},  {"\x1b[1;5B", "0,145"},
    {"\x1b[1;5H", "0,119"},  {"\x1b[1;5F", "0,117"},  {"\x1b[2;5~", "0,146"},
    {"\x1b[3;5~", "0,147"},  {"\x1b[1;6D", "0,115"},  {"\x1b[1;6C", "0,116"},
    {"\x1b[1;3A", "0,152"},  {"\x1b[1;3B", "0,160"},  {"\x1b[1;3D", "0,155"},
    {"\x1b[1;3C", "0,157"},  {"\x1b[1;3H", "0,151"},  {"\x1b[1;3F", "0,159"},
    {"\x1b[5;3~", "0,153"},  {"\x1b[6;3~", "0,161"},  {"\x1b[2;3~", "0,162"},
    {"\x1b[3;3~", "0,163"},  {"\x1b[1;4A", "0,152"},  {"\x1b[1;7B", "0,160"},
    {"\x1b[1;8C", "0,157"},  {"\x1b[1;9D", "0,155"},  {"\x1b[5;7~", "0,153"},
    {"\x1b[1;5E", "0,143"},  {"\x1b[2^", "0,146"},    {"\x1b[7^", "0,119"},
    {"\x1b[12^", "0,95"},    {"\x1b[12@", "0,95"},    {"\x1b[12$", "0,85"},
    {"\x1bOa", "0,141"},     {"\x1bOb", "0,145"},     {"\x1bOc", "0,116"},
    {"\x1bOd", "0,115"},
};

// Keys the PC keyboard has no code for: 0 and a code that no command and no field takes.
const std::vector<SequenceCase> UnknownKeys = {
    {"\x1b[25~", "0,255"},     {"\x1b[34~", "0,255"},   {"\x1b[1;17A", "0,255"},
    {"\x1b[27;5;9~", "0,255"}, {"\x1b[97;5u", "0,255"}, {"\x1bOz", "0,255"},
    {"\x1b[[F", "0,255"},      {"\x1b[3;5A", "0,255"},  {"\x1b[5a", "0,255"},
    {"\x1b[25^", "0,255"},     {"\x1b[3;5^", "0,255"},  {"\x1b[1;3E", "0,255"},
    {"\x1b[1;20~", "0,255"},   {"\x1b[J", "0,255"},     {"\x1bO2z", "0,255"},
};

// What terminals send that is no key: reports, focus events, paste markers. Dropped whole.
const std::vector<SequenceCase> NotKeys = {
    {"\x1b[>0;95;0c", ""},
    {"\x1b[0n", ""},
    {"\x1b[12;40R", ""},
    {"\x1b[O", ""},
    {"\x1b[201~", ""},
    {"\x1b[<0;10;5M", ""},
    {"\x1b[8;25;80t", ""},
    {"\x1b[?1;2$y", ""},
    {"\x1b[1;2c", ""},
    {"\x1b[M !!", ""},                         // a mouse click in the oldest form
    {"\x1b[M\xe0\xa1\xa1", ""},                // ... with high bytes for a large position
    {"\x1b[32;10;5M", ""},                     // urxvt's mouse report
    {"\x1b[<0;10;5m", ""},                     // SGR mouse release
    {"\x1b]11;rgb:0000/0000/0000\x07", ""},    // a colour reply ended by BEL
    {"\x1b]10;rgb:ffff/ffff/ffff\x1b\\", ""},  // ... ended by ST
    {"\x1bP1$r0;1m\x1b\\", ""},                // a setting reply
    {"\x1bP>|xterm(380)\x1b\\", ""},           // the terminal's name and version
    {"\x1b_Gi=1;OK\x1b\\", ""},                // a graphics reply
};

std::vector<SequenceCase> AllSequences() {
  std::vector<SequenceCase> all;
  for (const auto* table : {&Sequences, &AltKeys, &ModifiedKeys, &UnknownKeys, &NotKeys}) {
    all.insert(all.end(), table->begin(), table->end());
  }
  return all;
}

// The bytes of a case for a failure message, control and upper bytes in hex.
std::string Shown(const std::string& bytes) {
  std::string s;
  char hex[8];
  for (unsigned char b : bytes) {
    if (b >= 32 && b < 127) {
      s += static_cast<char>(b);
    } else {
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      s += hex;
    }
  }
  return s;
}

// The control code that ReadKeyCode makes of these key bytes, on the memory console.
uint8_t Translated(const KeyDecode& k) {
  MemConsoleStart(true);
  MemConsoleKeys(std::string(reinterpret_cast<const char*>(k.out), k.outLen));
  return ReadKeyCode();
}

// A code that some editor or prompt acts on: a leaving or editing code, or a typed character.
bool ActsOnSomething(uint8_t code) {
  const uint8_t Commands[] = {KeyHome, KeyPgDn,      KeyRight,      KeyUp,   KeyEnd,
                              KeyDel,  KeyBackspace, KeyEnter,      KeyPgUp, KeyLeft,
                              KeyDown, KeyEsc,       KeyClearField, KeySpace};
  for (uint8_t c : Commands) {
    if (c == code) return true;
  }
  return code >= 32 && code <= 126;
}

// The key a decode gives, as ReadKeyCode hands it on; "" when no key came.
std::string Refusal(const KeyDecode& k) {
  if (k.outLen == 0) return "no key";
  uint8_t code = Translated(k);
  return ActsOnSomething(code) ? "acts as " + std::to_string(code) : "";
}

TEST(KeyDecoder, SequencesGiveThePcCodesAndAreUsedWhole) {
  for (const auto& c : AllSequences()) {
    KeyDecode k = Decode(c.bytes + "x", true);  // a following key is not taken along
    EXPECT_EQ(k.consumed, c.bytes.size()) << Shown(c.bytes);
    EXPECT_EQ(Codes(k), c.codes) << Shown(c.bytes);
    KeyDecode last = Decode(c.bytes, false);  // nothing more to come: the same key
    EXPECT_EQ(last.consumed, c.bytes.size()) << Shown(c.bytes);
    EXPECT_EQ(Codes(last), c.codes) << Shown(c.bytes);
  }
}

// Alt, Ctrl or Shift never turns a key into one that leaves, edits, cancels or types: every
// such key the PC keyboard has no command for reaches the editors as a key they refuse.
TEST(KeyDecoder, NoAltModifiedOrUnknownKeyActsAsACommandOrACharacter) {
  for (const auto* table : {&AltKeys, &ModifiedKeys, &UnknownKeys}) {
    for (const auto& c : *table) {
      KeyDecode k = Decode(c.bytes, false);
      EXPECT_EQ(Refusal(k), "") << Shown(c.bytes);
    }
  }
}

// The same over every byte behind an Esc, and over every modifier on every key sequence.
TEST(KeyDecoder, EveryAltByteAndEveryModifierIsRefused) {
  for (int b = 0; b < 256; ++b) {
    std::string bytes = {'\x1b', static_cast<char>(b)};
    KeyDecode k = Decode(bytes, false);
    EXPECT_EQ(k.consumed, 2u) << "Esc " << b;
    EXPECT_EQ(Refusal(k), "") << "Esc " << b;
  }
  const std::string Letters = "ABCDHFEGPQRSZ";
  const std::string CursorLetters = "ABCDHFEG";
  for (int m = 2; m <= 20; ++m) {
    std::string mod = std::to_string(m);
    std::vector<std::pair<std::string, bool>> keys;  // sequence, a cursor key
    for (char f : Letters) {
      bool cursor = CursorLetters.find(f) != std::string::npos;
      keys.push_back({"\x1b[1;" + mod + f, cursor});
      keys.push_back({"\x1bO" + mod + f, cursor});
    }
    for (int n = 1; n <= 40; ++n) {
      keys.push_back({"\x1b[" + std::to_string(n) + ";" + mod + "~", n <= 8});
    }
    for (const auto& [seq, cursor] : keys) {
      KeyDecode k = Decode(seq, false);
      ASSERT_EQ(k.consumed, seq.size()) << Shown(seq);
      if (m == 2 && cursor) continue;  // Shift alone keeps a cursor key: checked by the table
      EXPECT_EQ(Refusal(k), "") << Shown(seq);
      EXPECT_EQ(Refusal(Decode("\x1b" + seq, false)), "") << "Esc " << Shown(seq);
    }
  }
}

// Shift with a cursor key is the cursor key itself, as on the PC keyboard.
TEST(KeyDecoder, ShiftAloneKeepsTheCursorKeys) {
  for (char f : std::string("ABCDHFE")) {
    std::string plain = std::string("\x1b[") + f;
    std::string shifted = std::string("\x1b[1;2") + f;
    EXPECT_EQ(Codes(Decode(shifted, false)), Codes(Decode(plain, false))) << f;
  }
  for (int n = 1; n <= 8; ++n) {
    std::string plain = "\x1b[" + std::to_string(n) + "~";
    std::string shifted = "\x1b[" + std::to_string(n) + ";2~";
    EXPECT_EQ(Codes(Decode(shifted, false)), Codes(Decode(plain, false))) << n;
  }
}

TEST(KeyDecoder, PlainBytes) {
  struct {
    std::string bytes;
    const char* codes;
  } cases[] = {
      {"a", "97"},   {"\r", "13"},   {"\n", "10"},
      {"\t", "9"},   {"\x7f", "8"},  {"\b", "8"},
      {"\x03", "3"}, {"\x1a", "26"}, {std::string(1, '\0'), "0,3"},
      {" ", "32"},   {"~", "126"},
  };
  for (const auto& c : cases) {
    KeyDecode k = Decode(c.bytes, false);
    EXPECT_EQ(k.consumed, 1u);
    EXPECT_EQ(Codes(k), c.codes) << static_cast<int>(c.bytes[0]);
  }
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePageCharacters) {
  struct {
    std::string bytes;
    const char* codes;
  } cases[] = {
      {"\xc3\xa9", "130"},            // e acute
      {"\xc3\xbc", "129"},            // u diaeresis
      {"\xe2\x95\x94", "201"},        // double top-left corner
      {"\xe2\x96\x91", "176"},        // light shade
      {"\xc2\xa0", "255"},            // no-break space
      {"\xe2\x82\xac", "0,255"},      // euro sign: not in the code page
      {"\xf0\x9f\x98\x80", "0,255"},  // emoji: not in the code page
      {"\xe2\x98\xba", "0,255"},      // a glyph of the control range is no typed character
      {"\xc2\x85", "0,255"},          // a control character of the upper range
      {"\xe0\x81\x81", "0,255"},      // an overlong form of 'A' types no 'A'
      {"\xed\xa0\x80", "0,255"},      // half of a surrogate pair
  };
  for (const auto& c : cases) {
    KeyDecode k = Decode(c.bytes, false);
    EXPECT_EQ(k.consumed, c.bytes.size()) << c.bytes;
    EXPECT_EQ(Codes(k), c.codes) << c.bytes;
  }
  // Bytes that form no character (a terminal in another encoding) are a refused key, too.
  KeyDecode stray = Decode(
      "\x80"
      "a",
      false);
  EXPECT_EQ(stray.consumed, 1u);
  EXPECT_EQ(Codes(stray), "0,255");
  KeyDecode broken = Decode(
      "\xc3"
      "a",
      true);  // a lead byte without its continuation
  EXPECT_EQ(broken.consumed, 1u);
  EXPECT_EQ(Codes(broken), "0,255");
}

TEST(KeyDecoder, IncompleteSequencesWaitThenDecide) {
  for (const auto& c : AllSequences()) {
    for (size_t len = 1; len < c.bytes.size(); ++len) {
      std::string prefix = c.bytes.substr(0, len);
      EXPECT_EQ(Decode(prefix, true).consumed, 0u) << "prefix of " << Shown(c.bytes);
      KeyDecode now = Decode(prefix, false);
      EXPECT_GE(now.consumed, 1u) << "prefix of " << Shown(c.bytes);
      EXPECT_LE(now.consumed, prefix.size());
    }
  }
  EXPECT_EQ(Codes(Decode("\x1b", false)), "27");
  EXPECT_EQ(Codes(Decode("\x1b[", false)), "0,26");  // Esc and a key alone: Alt with it
  EXPECT_EQ(Codes(Decode("\x1bO", false)), "0,24");
  EXPECT_EQ(Codes(Decode("\x1b\x1b", false)), "0,1");
  EXPECT_EQ(Decode("\xe2\x95", true).consumed, 0u);
  EXPECT_EQ(Decode("\xe2\x95", false).consumed, 2u);
}

// Decodes a whole stream as the terminal back end does, the last key decided with no more to
// come; the keys as codes, one per key, joined by spaces.
std::string DecodeStream(const std::string& bytes) {
  std::string keys;
  size_t at = 0;
  while (at < bytes.size()) {
    std::string rest = bytes.substr(at);
    KeyDecode k = Decode(rest, true);
    if (k.consumed == 0) k = Decode(rest, false);
    if (k.outLen) keys += (keys.empty() ? "" : " ") + Codes(k);
    at += k.consumed;
  }
  return keys;
}

// Esc with another byte in the same read is Alt with that key, never Esc and then the key:
// Alt-Backspace must not cancel a dialogue or end the program at the critical-error box.
TEST(KeyDecoder, EscWithAnotherByteIsAltWithThatKey) {
  KeyDecode k = Decode("\x1b\x1b[A", true);
  EXPECT_EQ(k.consumed, 4u);
  EXPECT_EQ(Codes(k), "0,152");
  k = Decode("\x1b\r", true);
  EXPECT_EQ(k.consumed, 2u);
  EXPECT_EQ(Codes(k), "0,28");
  EXPECT_EQ(DecodeStream("\x1b\x7f\x1b.\x1b\x1b"), "0,14 0,52 0,1");
  EXPECT_EQ(DecodeStream("\x1b[\x03"), "0,26 3");  // Alt-[, then Ctrl-C
  EXPECT_EQ(Decode("\x1b\x1b", true).consumed, 0u) << "rxvt's Alt-arrows start the same way";
  // A report right behind a lone Esc leaves the Esc the Esc key.
  EXPECT_EQ(DecodeStream("\x1b\x1b[I"), "27");
  EXPECT_EQ(DecodeStream("\x1b"), "27");
}

// Unknown, broken-off and overlong sequences go as one key or as nothing, never with their
// tail bytes as typed characters.
TEST(KeyDecoder, NoTailOfASequenceLeaksAsTypedCharacters) {
  for (const auto* table : {&UnknownKeys, &NotKeys}) {
    for (const auto& c : *table) {
      std::string want = c.codes[0] ? std::string(c.codes) + " 122" : "122";
      EXPECT_EQ(DecodeStream(c.bytes + "z"), want) << Shown(c.bytes);
    }
  }
  EXPECT_EQ(DecodeStream("\x1b[1;5\x03z"), "0,255 3 122");  // broken off by Ctrl-C
  EXPECT_EQ(DecodeStream("\x1b[12;5"), "0,255");            // cut short, nothing more came
  EXPECT_EQ(DecodeStream("\x1b[?12;5"), "");                // a report cut short
  EXPECT_EQ(DecodeStream("\x1bO5\rz"), "0,255 13 122");
}

// A string reply is no key up to its end, wherever the reads cut it, and however long it is;
// what comes after it is decoded again.
std::string DecodeWithReplies(const std::string& bytes, size_t readSize) {
  std::string out, pending;
  GoesOn goingOn = GoesOn::No;
  auto drain = [&](bool more) {
    while (!pending.empty()) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(pending.data());
      if (goingOn != GoesOn::No) {
        bool ended = false;
        size_t used = SkipContinuation(goingOn, p, pending.size(), more, ended);
        pending.erase(0, used);
        if (!ended) return;
        goingOn = GoesOn::No;
        continue;
      }
      KeyDecode k = DecodeKeyBytes(p, pending.size(), more);
      if (k.consumed == 0) return;
      pending.erase(0, k.consumed);
      goingOn = k.goesOn;
      if (k.outLen) out += (out.empty() ? "" : " ") + Codes(k);
    }
  };
  for (size_t at = 0; at < bytes.size(); at += readSize) {
    pending += bytes.substr(at, readSize);
    drain(true);
  }
  drain(false);
  return out;
}

TEST(KeyDecoder, StringRepliesAreConsumedWholeInAnyCut) {
  const std::string clipboard = "\x1b]52;c;" + std::string(600, 'Q') + "\x07";
  const std::string replies[] = {
      "\x1b]11;rgb:0000/0000/0000\x07",
      "\x1bP1$r0m\x1b\\",
      clipboard,
      "\x1b]52;c;" + std::string(300, 'Q') + "\x1b\\",
  };
  for (const std::string& r : replies) {
    for (size_t cut : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, size_t{256}}) {
      EXPECT_EQ(DecodeWithReplies("a" + r + "b", cut), "97 98")
          << Shown(r.substr(0, 20)) << " cut " << cut;
    }
  }
  // An Esc that does not begin ST ends the reply and starts the next key.
  EXPECT_EQ(DecodeWithReplies("\x1b]11;rgb\x1b[Az", 256), "0,72 122");
  // Esc with a character that opens no reply is Alt with it.
  EXPECT_EQ(DecodeWithReplies("\x1b]x", 256), "0,27 120");
  EXPECT_EQ(DecodeWithReplies("\x1bPz", 256), "0,25 122");
  // A reply cut short at the end of the input is dropped, not typed.
  EXPECT_EQ(DecodeWithReplies("\x1b]11;rgb:00", 256), "");
}

// A control sequence too long to be a key is dropped up to its final byte, however the reads
// cut it: none of its digits is typed.
TEST(KeyDecoder, OverlongControlSequencesAreDroppedToTheirEnd) {
  const std::string longCsi = "\x1b[" + std::string(600, '1') + ";2";
  for (size_t cut : {size_t{1}, size_t{64}, size_t{256}, size_t{1000}}) {
    EXPECT_EQ(DecodeWithReplies("a" + longCsi + "~b", cut), "97 98") << cut;
    EXPECT_EQ(DecodeWithReplies("a" + longCsi + "\rb", cut), "97 13 98")
        << "ended by a control, " << cut;
  }
  EXPECT_EQ(DecodeWithReplies("a" + longCsi, 256), "97");
}

TEST(KeyDecoder, SkippingAStringReplyStopsAtItsEnd) {
  struct Case {
    std::string bytes;
    bool more;
    size_t used;
    bool ended;
  } cases[] = {
      {"abc\x07z", true, 4, true},
      {"abc\x1b\\z", true, 5, true},
      {"abc\x1b[A", true, 3, true},
      {"abc\x1b", true, 3, false},
      {"abc\x1b", false, 3, true},
      {"abc", true, 3, false},
      {"abc", false, 3, false},
      {"ab\x18"
       "c",
       true, 3, true},
      {"\x1a", true, 1, true},
  };
  for (const Case& c : cases) {
    bool ended = !c.ended;
    size_t used = SkipStringReply(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                  c.more, ended);
    EXPECT_EQ(used, c.used) << Shown(c.bytes) << " more " << c.more;
    EXPECT_EQ(ended, c.ended) << Shown(c.bytes) << " more " << c.more;
  }
}

TEST(KeyDecoder, OverlongSequenceIsDroppedWhole) {
  std::string longCsi = "\x1b[" + std::string(200, '1') + "~";
  KeyDecode k = Decode(longCsi + "x", true);
  EXPECT_EQ(k.consumed, longCsi.size());
  EXPECT_EQ(k.outLen, 0);
  EXPECT_EQ(DecodeStream(longCsi + "x"), "120");
  EXPECT_EQ(DecodeStream(longCsi.substr(0, 150)), "") << "cut short: dropped, no digits typed";
}

// Any byte string is decoded to the end, in steps that always move on, with well-formed keys.
TEST(KeyDecoder, ArbitraryBytesAlwaysProgress) {
  std::mt19937 rng(20261222);
  const uint8_t interesting[] = {0x1b, '[',  'O',  ';',  '~',  '1', '5',
                                 'A',  0xc3, 0xe2, 0x80, 0x95, 0};
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes(rng() % 40 + 1);
    for (auto& b : bytes) {
      b = (rng() % 2) ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng());
    }
    size_t pos = 0;
    while (pos < bytes.size()) {
      size_t left = bytes.size() - pos;
      KeyDecode waiting = DecodeKeyBytes(bytes.data() + pos, left, true);
      ASSERT_LE(waiting.consumed, left);
      KeyDecode k = waiting.consumed ? waiting : DecodeKeyBytes(bytes.data() + pos, left, false);
      ASSERT_GE(k.consumed, 1u);
      ASSERT_LE(k.consumed, left);
      ASSERT_LE(k.outLen, 2);
      if (k.outLen == 2) {
        ASSERT_EQ(k.out[0], 0);
      }
      if (k.outLen == 1) {
        ASSERT_NE(k.out[0], 0);
      }
      pos += k.consumed;
    }
  }
}

TEST(Cp437, BoxCharactersAndRoundTrip) {
  struct {
    uint8_t c;
    char32_t u;
  } cases[] = {
      {201, 0x2554}, {205, 0x2550}, {187, 0x2557}, {186, 0x2551}, {200, 0x255A}, {188, 0x255D},
      {0, 0x20},     {1, 0x263A},   {7, 0x2022},   {10, 0x25D9},  {13, 0x266A},  {27, 0x2190},
      {127, 0x2302}, {128, 0xC7},   {225, 0xDF},   {255, 0xA0},   {'A', 'A'},
  };
  for (auto c : cases) EXPECT_EQ(Cp437ToUnicode(c.c), c.u) << int(c.c);
  for (int c = 32; c < 256; ++c) {
    if (c == 127) continue;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(c))), c) << c;
  }
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);
}

GlyphTable Utf8Glyphs() {
  static GlyphTable table;
  BuildGlyphTable(table, true, nullptr, nullptr, nullptr);
  return table;
}

size_t RowEnds(const std::string& text) {
  size_t rows = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 1)) ++rows;
  return rows;
}

TEST(FinalScreenText, RowsWithColoursAndGlyphs) {
  uint8_t cells[ScreenBytes];
  for (int i = 0; i < ScreenBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  const char row1[] = "  Done!";
  for (int i = 0; row1[i]; ++i) cells[2 * i] = static_cast<uint8_t>(row1[i]);
  cells[2 * 80] = 201;  // row 2: a corner in yellow on blue
  cells[2 * 80 + 1] = 0x1E;
  cells[2 * 80 * 4] = 'x';  // row 5: rows 3 and 4 stay, blank
  static GlyphTable glyphs = Utf8Glyphs();
  auto render = [&](bool colour, bool sixteen) {
    size_t len = 0;
    const char* out = RenderFinalScreen(cells, colour, sixteen, glyphs, len);
    return std::string(out, len);
  };
  std::string text = render(true, true);
  EXPECT_EQ(text.substr(0, 17), "\x1b[0;37;40m  Done!");
  EXPECT_NE(text.find("\x1b[0;93;44m\xe2\x95\x94\x1b[0m\x1b[K\r\n"), std::string::npos);
  EXPECT_EQ(RowEnds(text), 5u) << "blank rows below the last one that shows something: left out";
  EXPECT_NE(text.find("\x1b[0m\x1b[K\r\n\x1b[0m\x1b[K\r\n"), std::string::npos)
      << "blank rows are short";
  std::string eight = render(true, false);
  EXPECT_NE(eight.find("\x1b[0;1;33;44m"), std::string::npos);
  std::string mono = render(false, false);
  EXPECT_NE(mono.find("\x1b[0;1;7m"), std::string::npos);
  EXPECT_EQ(mono.find("3"), std::string::npos) << "no colour codes on a monochrome display";

  cells[2 * 80 * 24 + 2 * 79] = '$';  // the last cell of the screen: every row is written
  EXPECT_EQ(RowEnds(render(true, true)), 25u);
  cells[2 * 80 * 24 + 2 * 79] = ' ';
  cells[2 * 80 * 24 + 2 * 79 + 1] = 0x10;  // a blank on blue shows something too
  EXPECT_EQ(RowEnds(render(true, true)), 25u);
  std::memset(cells, 0, sizeof cells);
  EXPECT_EQ(render(true, true), "") << "a blank screen leaves nothing";
}

}  // namespace
