/*
 * Checks conversion between UTF-8 and UTF-16 and the rule for well-formed sequences. The
 * pointer-based converters move the source and target pointers they are given and return a result
 * code, so after a stop the pointers show how much was converted. The string and buffer forms
 * report success as a bool and leave an empty result for illegal text. Leniency lets unpaired
 * surrogates in UTF-16 through, but admits none of the illegal UTF-8 tried here.
 */
#include "Runtime/Utilities/UTF8.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
// One row of the parameterised test. The bytes come from a C string literal, so a row cannot
// contain a zero byte.
struct Utf8Case
{
  const char* name;
  std::string utf8;
  bool lenient;
  UtfConversionResult result;
  std::u16string converted;   // what was written before the stop
  size_t consumed;            // source bytes past which the position moved
};

class Utf8ToUtf16Cases : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16Cases, ConvertsOrStopsAtTheSequence)
{
  const Utf8Case& c = GetParam();
  // Larger than any row needs, so a full target cannot hide the result under test.
  char16_t buffer[16] = {};
  const uint8_t* source = reinterpret_cast<const uint8_t*>(c.utf8.data());
  char16_t* target = buffer;
  EXPECT_EQ(Utf8ToUtf16(&source, source + c.utf8.size(), &target, buffer + 16, c.lenient), c.result);
  EXPECT_EQ(std::u16string(buffer, target), c.converted);
  // A rejected sequence leaves the source at its first byte: "a" followed by a bad pair reports 1.
  EXPECT_EQ(size_t(source - reinterpret_cast<const uint8_t*>(c.utf8.data())), c.consumed);
}

// The illegal rows run with leniency on, to show that it does not admit them. Text that ends
// inside a sequence has its own result, because more bytes could still complete it.
INSTANTIATE_TEST_SUITE_P(UTF8, Utf8ToUtf16Cases, ::testing::Values(
  Utf8Case{"ascii", "ab", false, kUtfConversionOK, u"ab", 2},
  Utf8Case{"three bytes", "\xE2\x82\xAC", false, kUtfConversionOK, u"\u20AC", 3},
  Utf8Case{"pair", "\xF0\x9F\x98\x80", false, kUtfConversionOK, u"\xD83D\xDE00", 4},
  Utf8Case{"overlong", "a\xC0\x80", true, kUtfSourceIllegal, u"a", 1},
  Utf8Case{"encoded surrogate", "\xED\xA0\x80", true, kUtfSourceIllegal, u"", 0},
  Utf8Case{"past U+10FFFF", "\xF4\x90\x80\x80", true, kUtfSourceIllegal, u"", 0},
  Utf8Case{"five-byte lead", "\xF8\x88\x80\x80\x80", true, kUtfSourceIllegal, u"", 0},
  Utf8Case{"stray trailing byte", "\x80", true, kUtfSourceIllegal, u"", 0},
  Utf8Case{"ends inside a sequence", "ab\xE2\x82", false, kUtfSourceExhausted, u"ab", 2}),
  [](const ::testing::TestParamInfo<Utf8Case>& info) {
    // GoogleTest accepts only letters, digits and underscores in these names, so "past U+10FFFF"
    // becomes "past_U_10FFFF". Names must still differ after the replacement.
    std::string name = info.param.name;
    for (char& ch : name)
      if (ch == ' ' || ch == '+' || ch == '-')
        ch = '_';
    return name;
  });
}

TEST(UTF8, TargetTooSmallStopsBeforeTheCodePoint)
{
  const std::string text = "a\xF0\x9F\x98\x80";
  char16_t buffer[2];
  const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
  char16_t* target = buffer;
  EXPECT_EQ(Utf8ToUtf16(&source, source + text.size(), &target, buffer + 2, false), kUtfTargetExhausted);
  EXPECT_EQ(target - buffer, 1);   // the pair needs two units, only one is left
  EXPECT_EQ(source - reinterpret_cast<const uint8_t*>(text.data()), 1);

  // A run of ASCII stops where the target ends, and a full target is reported.
  const std::string ascii = "abcdef";
  source = reinterpret_cast<const uint8_t*>(ascii.data());
  target = buffer;
  EXPECT_EQ(Utf8ToUtf16(&source, source + ascii.size(), &target, buffer + 2, false), kUtfTargetExhausted);
  EXPECT_EQ(std::u16string(buffer, target), u"ab");
  EXPECT_EQ(source - reinterpret_cast<const uint8_t*>(ascii.data()), 2);

  const char16_t wide[] = u"a\u20AC";
  uint8_t bytes[3];
  const char16_t* wideSource = wide;
  uint8_t* byteTarget = bytes;
  // The euro sign needs three bytes and "a" has used one of the three, so no part of it is
  // written.
  EXPECT_EQ(Utf16ToUtf8(&wideSource, wide + 2, &byteTarget, bytes + 3, false), kUtfTargetExhausted);
  EXPECT_EQ(byteTarget - bytes, 1);
  EXPECT_EQ(wideSource - wide, 1);
}

TEST(UTF8, UnpairedSurrogatesAreIllegalUnlessLenient)
{
  // The first literal is split because a hex escape takes in all hex digits that follow, and b is
  // one. The texts hold a high surrogate without its partner and a lone low surrogate.
  for (std::u16string text : {std::u16string(u"a\xD800" u"b"), std::u16string(u"a\xDC00")})
  {
    uint8_t bytes[16];
    const char16_t* source = text.data();
    uint8_t* target = bytes;
    EXPECT_EQ(Utf16ToUtf8(&source, source + text.size(), &target, bytes + 16, false), kUtfSourceIllegal);
    EXPECT_EQ(target - bytes, 1);
    EXPECT_EQ(source - text.data(), 1);
    LabeledString lenient;
    EXPECT_TRUE(Utf16ToUtf8String(text, lenient));   // the unit itself is encoded
    // The lone surrogate is one unit in and three bytes out, so the size grows by two.
    EXPECT_EQ(lenient.size(), text.size() + 2);
  }
  // At the very end a high surrogate counts as unfinished and not as illegal, since its partner
  // could be the next unit.
  const std::u16string highAtEnd = u"a\xD83D";
  uint8_t bytes[16];
  const char16_t* source = highAtEnd.data();
  uint8_t* target = bytes;
  EXPECT_EQ(Utf16ToUtf8(&source, source + highAtEnd.size(), &target, bytes + 16, false), kUtfSourceExhausted);
}

TEST(UTF8, StringAndBufferConversionsRoundTripAndRefuseIllFormedText)
{
  // One character each of one, two, three and four bytes.
  const std::string text = "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::u16string wide;
  ASSERT_TRUE(Utf8ToUtf16String(text, wide));
  EXPECT_EQ(wide, u"x\u00E9\u20AC\xD83D\xDE00");
  LabeledString back;
  ASSERT_TRUE(Utf16ToUtf8String(wide, back));
  EXPECT_EQ(std::string(back.c_str()), text);

  EXPECT_FALSE(Utf8ToUtf16String("\xC0\x80", wide));
  // The string still held the text from above, so this shows that a failure clears it.
  EXPECT_TRUE(wide.empty());

  char16_t buffer[8];
  size_t count = 99;
  EXPECT_TRUE(Utf8ToUtf16Buffer("ab\xE2\x82", 4, buffer, count));   // ends inside a sequence: keeps "ab"
  EXPECT_EQ(count, 2u);
  EXPECT_FALSE(Utf8ToUtf16Buffer("a\xC0\x80", 3, buffer, count));
  // Unlike the cut-off text before it, an illegal sequence discards the good "a" as well.
  EXPECT_EQ(count, 0u);
}

TEST(UTF8, WellFormednessFollowsTheStandardTable)
{
  struct Case { std::string bytes; bool ok; };
  // After E0, ED, F0 and F4 the second byte has a narrower range than usual: E0 9F is overlong and
  // ED A0 is a surrogate. In the last two rows the second byte lies below 80, which a check of
  // only the upper limit for ED and F4 would let through.
  for (const Case& c : {Case{"\x7F", true}, Case{"\xC2\x80", true}, Case{"\xC1\xBF", false}, Case{"\xE0\x9F\x80", false},
                        Case{"\xE0\xA0\x80", true}, Case{"\xED\x9F\xBF", true}, Case{"\xED\xA0\x80", false},
                        Case{"\xF0\x8F\x80\x80", false}, Case{"\xF4\x8F\xBF\xBF", true}, Case{"\xF5\x80\x80\x80", false},
                        Case{"\xE2\x82\x41", false}, Case{"\xED\x5B\x8A", false}, Case{"\xF4\x0F\x80\x80", false}})
    EXPECT_EQ(IsWellFormedUtf8Sequence(reinterpret_cast<const uint8_t*>(c.bytes.data()), int32_t(c.bytes.size())), c.ok)
      << testing::PrintToString(c.bytes);
}
