// The one hexadecimal reader and the one UTF-8 check that every layer uses: what they accept
// and, as much, what they refuse.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"

namespace {

struct HexCase {
  const char* name;
  std::string digits;
  std::optional<std::uint32_t> value;
};

TEST(HexValue, ReadsOneToEightDigitsOfEitherCaseAndNothingElse) {
  const HexCase cases[] = {
      {"one digit", "7", 7},
      {"lower case", "beef", 0xBEEF},
      {"upper case", "BEEF", 0xBEEF},
      {"mixed case", "bEeF", 0xBEEF},
      {"leading zeros", "00000001", 1},
      {"eight digits, all set", "FFFFFFFF", 0xFFFFFFFFu},
      {"nine digits", "100000000", std::nullopt},
      {"empty", "", std::nullopt},
      {"a prefix", "0x12", std::nullopt},
      {"a sign", "-1", std::nullopt},
      {"a space", "12 ", std::nullopt},
      {"the letter after f", "12g4", std::nullopt},
      {"the byte before 0", "/", std::nullopt},
      {"the byte after 9", ":", std::nullopt},
      {"the byte before a", "`", std::nullopt},
      {"the byte before A", "@", std::nullopt},
      {"a zero byte", std::string("1\0", 2), std::nullopt},
      {"a high byte", "1\xC3\xA9", std::nullopt},
  };
  for (const HexCase& c : cases) EXPECT_EQ(base::HexValue(c.digits), c.value) << c.name;
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::optional<char32_t> code;  // of the sequence at the start
  std::size_t length = 0;
};

TEST(Utf8SequenceAt, TakesOnlyWellFormedSequences) {
  const Utf8Case cases[] = {
      {"ASCII", "A", U'A', 1},
      {"zero byte", std::string("\0z", 2), U'\0', 1},
      {"the rest is not read", "Az", U'A', 1},
      {"two bytes, smallest", "\xC2\x80", 0x80, 2},
      {"two bytes, largest", "\xDF\xBF", 0x7FF, 2},
      {"three bytes, smallest", "\xE0\xA0\x80", 0x800, 3},
      {"three bytes, below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"three bytes, above the surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"four bytes, smallest", "\xF0\x90\x80\x80", 0x10000, 4},
      {"four bytes, largest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"empty", "", std::nullopt},
      {"a continuation byte alone", "\x80", std::nullopt},
      {"overlong two bytes (C0)", "\xC0\x80", std::nullopt},
      {"overlong two bytes (C1)", "\xC1\xBF", std::nullopt},
      {"overlong three bytes", "\xE0\x9F\xBF", std::nullopt},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", std::nullopt},
      {"a high surrogate", "\xED\xA0\x80", std::nullopt},
      {"a low surrogate", "\xED\xBF\xBF", std::nullopt},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"a lead that cannot start anything", "\xF5\x80\x80\x80", std::nullopt},
      {"FF", "\xFF", std::nullopt},
      {"cut short after two of three", "\xE2\x82", std::nullopt},
      {"cut short after three of four", "\xF0\x9F\x98", std::nullopt},
      {"a lead where a continuation belongs", "\xE2\xC2\xAC", std::nullopt},
      {"ASCII where a continuation belongs",
       "\xC3"
       "A",
       std::nullopt},
  };
  for (const Utf8Case& c : cases) {
    const auto sequence = base::Utf8SequenceAt(c.bytes);
    ASSERT_EQ(sequence.has_value(), c.code.has_value()) << c.name;
    if (!sequence) continue;
    EXPECT_EQ(sequence->code, *c.code) << c.name;
    EXPECT_EQ(sequence->length, c.length) << c.name;
  }
}

}  // namespace
