// The key decoder over scripted input: which DOS key codes come out of the
// bytes that terminals and pipes send, and that every byte is consumed.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace kotix {
namespace {

// Bytes in chunks, as they arrive: between two chunks lies a pause, in which
// a short wait sees nothing while a plain read waits for the next chunk.
class ScriptedSource : public ByteSource {
 public:
  explicit ScriptedSource(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}

  int Next(bool shortWait) override {
    while (chunk_ < chunks_.size() && offset_ == chunks_[chunk_].size()) {
      if (shortWait && chunk_ + 1 < chunks_.size()) {
        ++chunk_;
        offset_ = 0;
        return -1;
      }
      ++chunk_;
      offset_ = 0;
    }
    if (chunk_ == chunks_.size()) return -1;
    return static_cast<unsigned char>(chunks_[chunk_][offset_++]);
  }

  size_t Size() const {
    size_t size = 0;
    for (const auto& chunk : chunks_) size += chunk.size() + 1;
    return size;
  }

 private:
  std::vector<std::string> chunks_;
  size_t chunk_ = 0;
  size_t offset_ = 0;
};

// A key as a test reads it: its codes ("0 72"), "none" for input that is no
// key, "break" for the break key.
std::string Describe(const KeyPress& key) {
  if (key.ended) return key.count == 0 && !key.breakKey ? "end" : "bad end";
  if (key.breakKey) return key.count == 0 ? "break" : "bad break";
  if (key.count == 0) return "none";
  std::string text;
  for (int i = 0; i < key.count && i < 2; ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(key.codes[i]);
  }
  return key.count <= 2 ? text : "bad count";
}

// Every key in the input up to its end. Each key takes at least one byte, so
// more keys than bytes means the decoder failed to consume.
std::vector<std::string> DecodeAll(std::vector<std::string> chunks, bool terminal) {
  ScriptedSource source(std::move(chunks));
  KeyDecoder decoder;
  std::vector<std::string> keys;
  for (size_t i = 0; i <= source.Size(); ++i) {
    const KeyPress key = decoder.Decode(source, terminal);
    if (key.ended) {
      EXPECT_EQ(Describe(key), "end");
      EXPECT_EQ(Describe(decoder.Decode(source, terminal)), "end") << "the end stays the end";
      return keys;
    }
    keys.push_back(Describe(key));
  }
  ADD_FAILURE() << "decoding did not reach the end of the input";
  return keys;
}

using Keys = std::vector<std::string>;

// Input bytes as a reader can see them in a failure message.
std::string Printable(std::string_view bytes) {
  std::string shown;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
    } else {
      shown += "\\x";
      shown += "0123456789ABCDEF"[byte >> 4];
      shown += "0123456789ABCDEF"[byte & 15];
    }
  }
  return shown;
}

// One key from the whole input, which must leave nothing behind.
struct OneKey {
  std::string input;
  std::vector<int> codes;  // empty: no key
};

void ExpectOneKey(const OneKey& c, bool terminal) {
  const Keys keys = DecodeAll({c.input}, terminal);
  std::string expected = c.codes.empty() ? "none" : "";
  for (size_t i = 0; i < c.codes.size(); ++i) {
    expected += (i > 0 ? " " : "") + std::to_string(c.codes[i]);
  }
  EXPECT_EQ(keys, Keys{expected}) << "input " << Printable(c.input)
                                  << (terminal ? " on a terminal" : " in a pipe");
}

TEST(KeyDecoderTest, CursorAndEditingKeysInBothForms) {
  const OneKey cases[] = {
      {"\x1B[A", {0, 72}},  {"\x1B[B", {0, 80}},  {"\x1B[C", {0, 77}},  {"\x1B[D", {0, 75}},
      {"\x1BOA", {0, 72}},  {"\x1BOB", {0, 80}},  {"\x1BOC", {0, 77}},  {"\x1BOD", {0, 75}},
      {"\x1B[H", {0, 71}},  {"\x1B[1~", {0, 71}}, {"\x1B[7~", {0, 71}}, {"\x1BOH", {0, 71}},
      {"\x1B[F", {0, 79}},  {"\x1B[4~", {0, 79}}, {"\x1B[8~", {0, 79}}, {"\x1BOF", {0, 79}},
      {"\x1B[5~", {0, 73}}, {"\x1B[6~", {0, 81}}, {"\x1B[2~", {0, 82}}, {"\x1B[3~", {0, 83}},
  };
  for (const auto& c : cases) {
    ExpectOneKey(c, true);
    ExpectOneKey(c, false);
  }
}

TEST(KeyDecoderTest, FunctionKeysInEveryTerminalsForm) {
  const OneKey cases[] = {
      {"\x1BOP", {0, 59}},   {"\x1BOQ", {0, 60}},   {"\x1BOR", {0, 61}},    {"\x1BOS", {0, 62}},
      {"\x1B[11~", {0, 59}}, {"\x1B[12~", {0, 60}}, {"\x1B[13~", {0, 61}},  {"\x1B[14~", {0, 62}},
      {"\x1B[15~", {0, 63}}, {"\x1B[17~", {0, 64}}, {"\x1B[18~", {0, 65}},  {"\x1B[19~", {0, 66}},
      {"\x1B[20~", {0, 67}}, {"\x1B[21~", {0, 68}}, {"\x1B[23~", {0, 133}}, {"\x1B[24~", {0, 134}},
      {"\x1B[[A", {0, 59}},  {"\x1B[[B", {0, 60}},  {"\x1B[[C", {0, 61}},   {"\x1B[[D", {0, 62}},
      {"\x1B[[E", {0, 63}},
  };
  for (const auto& c : cases) {
    ExpectOneKey(c, true);
  }
}

TEST(KeyDecoderTest, OtherSequencesAreSwallowedWhole) {
  const OneKey cases[] = {
      {"\x1B[1;5A", {}},  // Ctrl-Up
      {"\x1B[1;2P", {}},  // Shift-F1
      {"\x1B[5;2~", {}},  // Shift-PgUp
      {"\x1B[3;5~", {}},  // Ctrl-Delete
      {"\x1BO5P", {}},    // an old xterm's Ctrl-F1
      {"\x1B[16~", {}},   // a number that names no key
      {"\x1B[25~", {}},   // F13
      {"\x1B[01~", {}},   // a leading zero is another number
      {"\x1B[0A", {}},    // a parameter on a letter form
      {"\x1B[111111111111~", {}},
      {"\x1B[E", {}},      // the keypad centre
      {"\x1B[Z", {}},      // Shift-Tab
      {"\x1B[?1;2c", {}},  // a device report
      {"\x1B[ q", {}},     // an intermediate byte
      {"\x1B[[F", {}},     // past the Linux console's F5
      {"\x1BOx", {}},      // keypad application mode
      {"\x1BOM", {}},
  };
  for (const auto& c : cases) {
    ExpectOneKey(c, true);
    ExpectOneKey(c, false);
  }
}

TEST(KeyDecoderTest, SingleBytes) {
  const struct {
    std::string input;
    std::string inPipe;
    std::string onTerminal;
  } cases[] = {
      {"\r", "13", "13"},
      {"\n", "13", "13"},
      {"\t", "9", "9"},
      {"\b", "8", "8"},
      {"\x7F", "8", "8"},
      {"\x1B", "27", "27"},
      {std::string(1, '\0'), "none", "none"},
      {"\x03", "3", "break"},
      {"\x01", "1", "1"},
      {"\x1A", "26", "26"},
      {"\x1C", "28", "28"},
      {"\x1F", "31", "31"},
      {" ", "32", "32"},
      {"q", "113", "113"},
      {"~", "126", "126"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll({c.input}, false), Keys{c.inPipe}) << static_cast<int>(c.input[0]);
    EXPECT_EQ(DecodeAll({c.input}, true), Keys{c.onTerminal}) << static_cast<int>(c.input[0]);
  }
}

TEST(KeyDecoderTest, TypedTextComesOutKeyByKey) {
  EXPECT_EQ(DecodeAll({"y\r\r\nC:\\FD\x7F"}, false),
            (Keys{"121", "13", "13", "13", "67", "58", "92", "70", "68", "8"}));
}

TEST(KeyDecoderTest, EscapeBeforeAnotherKey) {
  const struct {
    std::vector<std::string> input;
    Keys keys;
  } cases[] = {
      // A character at once after an escape is an Alt or Meta chord: consumed
      // whole, a UTF-8 character with all its bytes; the next key is intact.
      {{"\x1Bq"}, {"none"}},
      {{"\x1B"
        "A"},
       {"none"}},
      {{"\x1B"
        "aq"},
       {"none", "113"}},
      {{"\x1B\r"}, {"none"}},
      {{"\x1B\xC3\xA9"}, {"none"}},
      {{"\x1B\xC3\xA9x"}, {"none", "120"}},
      // The break key and a second escape keep their meaning.
      {{"\x1B\x03"}, {"27", "break"}},
      {{"\x1B\x1B"}, {"27", "27"}},
      {{"\x1B\x1B\x1B"}, {"27", "27", "27"}},
      {{"\x1B\x1B[A"}, {"27", "0 72"}},
      {{"\x1B\x1BOP"}, {"27", "0 59"}},
      // After a pause the escape stands alone and what follows is typed text.
      {{"\x1B", "[A"}, {"27", "91", "65"}},
      {{"\x1B", "\x1B[B"}, {"27", "0 80"}},
      {{"\x1B", "OP"}, {"27", "79", "80"}},
      {{"\x1B", "\x1B", "q"}, {"27", "27", "113"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(c.input, true), c.keys) << "input " << Printable(c.input[0]);
  }
}

TEST(KeyDecoderTest, SequencesCutShortGiveNoKey) {
  const struct {
    std::vector<std::string> input;
    Keys keys;
  } cases[] = {
      {{"\x1B["}, {"none"}},
      {{"\x1BO"}, {"none"}},
      {{"\x1B[1"}, {"none"}},
      {{"\x1B[1;"}, {"none"}},
      {{"\x1B[["}, {"none"}},
      {{"\x1B[2", "~"}, {"none", "126"}},
      {{"\x1B[", "Ax"}, {"none", "65", "120"}},
      {{"\x1B[[", "A"}, {"none", "65"}},
      // A byte that cannot be part of a sequence ends it and starts the next key.
      {{"\x1B[1\x1B[A"}, {"none", "0 72"}},
      {{"\x1B[1;\r"}, {"none", "13"}},
      {{"\x1B[\x03"}, {"none", "break"}},
      {{"\x1B[[\x1BOQ"}, {"none", "0 60"}},
      {{"\x1BO\xE2\x94\x80"}, {"none", "196"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(c.input, true), c.keys) << "input " << Printable(c.input[0]);
  }
}

TEST(KeyDecoderTest, Utf8CharactersOfTheCodePage) {
  const OneKey cases[] = {
      {"é", {130}}, {"─", {196}}, {"☺", {1}},   {"ß", {225}},      {"£", {156}},
      {"░", {176}}, {"■", {254}}, {"⌂", {127}}, {"\u00A0", {255}}, {"₧", {158}},
      {"€", {}},    {"À", {}},    {"😀", {}},    {"\u0080", {}},    {"\uFFFD", {}},
  };
  for (const auto& c : cases) {
    ExpectOneKey(c, true);
    ExpectOneKey(c, false);
  }
}

TEST(KeyDecoderTest, BadUtf8IsDroppedAndTheNextKeyStillComes) {
  const struct {
    std::string input;
    Keys keys;
  } cases[] = {
      {"\x80q", {"none", "113"}},  // a stray continuation byte
      {"\xBF\xBFq", {"none", "none", "113"}},
      {"\xC0\xAFq", {"none", "none", "113"}},  // an overlong slash
      {"\xC1\xBF", {"none", "none"}},
      {"\xE0\x80\x80", {"none", "none", "none"}},              // overlong
      {"\xED\xA0\x80", {"none", "none", "none"}},              // a surrogate
      {"\xF4\x90\x80\x80", {"none", "none", "none", "none"}},  // past U+10FFFF
      {"\xF5q", {"none", "113"}},
      {"\xFF\xFEq", {"none", "none", "113"}},
      {"\xC3q", {"none", "113"}},  // a lead byte without its tail
      {"\xE2\x94q", {"none", "113"}},
      {"\xC3\xC3\xA9", {"none", "130"}},
      {"\xE2\x94\x1B[A", {"none", "0 72"}},
      {"\xC3\r", {"none", "13"}},
      {"\xE2\x94", {"none"}},                  // the input ends inside it
      {"\xF0\x9F\x98\x80q", {"none", "113"}},  // valid, but not in the code page
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll({c.input}, false), c.keys) << Printable(c.input);
    EXPECT_EQ(DecodeAll({c.input}, true), c.keys) << Printable(c.input);
  }
}

TEST(KeyDecoderTest, Utf8SplitByAPause) {
  // A pipe may deliver a character in pieces; the decoder waits for the rest.
  EXPECT_EQ(DecodeAll({"\xE2", "\x94", "\x80"}, false), Keys{"196"});
  EXPECT_EQ(DecodeAll({"\xC3", "\xA9q"}, false), (Keys{"130", "113"}));
  // A terminal sends a character at once: a lone lead byte holds no key back.
  EXPECT_EQ(DecodeAll({"\xC3", "q"}, true), (Keys{"none", "113"}));
}

TEST(KeyDecoderTest, EndOfInput) {
  EXPECT_EQ(DecodeAll({""}, false), Keys{});
  EXPECT_EQ(DecodeAll({"", ""}, true), Keys{});
  // Pauses alone are no end of input: a plain read waits through them.
  EXPECT_EQ(DecodeAll({"a", "", "b"}, false), (Keys{"97", "98"}));
}

// Whatever the bytes, every key is one the programs know, and decoding
// reaches the end of the input.
TEST(KeyDecoderTest, AnyInputGivesOnlyKnownKeys) {
  std::set<std::string> allowed{"none", "break"};
  for (int code = 1; code < 256; ++code) allowed.insert(std::to_string(code));
  for (int scan :
       {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134}) {
    allowed.insert("0 " + std::to_string(scan));
  }
  // Bytes that make sequences likely, alongside any byte at all.
  const std::string common = "\x1B[O~;1234568ABCDHFPS\xC3\xE2\x94\x80\xA9";
  std::mt19937 random(437);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> chunks(1 + random() % 3);
    for (auto& chunk : chunks) {
      const size_t length = random() % 12;
      for (size_t i = 0; i < length; ++i) {
        chunk +=
            random() % 2 ? common[random() % common.size()] : static_cast<char>(random() % 256);
      }
    }
    const bool terminal = random() % 2 != 0;
    for (const std::string& key : DecodeAll(chunks, terminal)) {
      ASSERT_TRUE(allowed.count(key)) << key;
      ASSERT_TRUE(terminal || key != "break") << "break key from a pipe";
    }
  }
}

}  // namespace
}  // namespace kotix
