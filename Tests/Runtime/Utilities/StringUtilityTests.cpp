/*
 * Checks text helpers, version packing and GUID text on inputs chosen at their edges. Case
 * handling touches ASCII letters only, parsers report where they stopped, and numbers out of range
 * are clamped. Versions are packed so that comparing the integers compares the versions, and a
 * GUID must survive the trip to text and back. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/VersionNumber.h"

TEST(StringUtility, AsciiCaseOnly)
{
  // The two high bytes are one UTF-8 letter; changing either of them would turn it into another
  // character or break it.
  EXPECT_EQ("abc\xc3\x84z09", ToLower("AbC\xc3\x84Z09"));
  EXPECT_EQ("ABC\xc3\xa4Z", ToUpper("abc\xc3\xa4z"));
  EXPECT_EQ(0, StrICmp("Hello", "hELLO"));
  // Latin-1 A-umlaut and a-umlaut are not folded.
  EXPECT_NE(0, StrICmp("\xc4", "\xe4"));
  EXPECT_LT(StrICmp("abc", "abd"), 0);
  EXPECT_GT(StrICmp("abcd", "ABC"), 0);
  // The view overload goes by length: both texts match as far as "ab" reaches, and the shorter one
  // sorts first.
  EXPECT_LT(StrICmp(std::string_view("ab"), std::string_view("ABC")), 0);
  EXPECT_GT(StrICmp("\xe4", "a"), 0) << "bytes compare unsigned";
  CStringLess less;
  EXPECT_TRUE(less("Mesh", "MeshFilter"));
  EXPECT_FALSE(less("MeshFilter", "Mesh"));
  EXPECT_TRUE(less("a", "\xe4"));
}

TEST(StringUtility, PrefixTests)
{
  struct Case { const char* path; const char* folder; bool expected; };
  // A folder matches only at a component boundary, so "Assets/TexturesOld" does not lie in
  // "Assets/Textures". Case is ignored here, unlike in BeginsWith below.
  const Case cases[] = {
    {"Assets/Textures/a.png", "assets/textures", true},
    {"Assets/TexturesOld/a.png", "Assets/Textures", false},
    {"Assets", "ASSETS", true},
    {"Assets", "", true},
    {"Ass", "Assets", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, PathStartsWithFolder(c.path, c.folder)) << c.path << " in " << c.folder;
  EXPECT_TRUE(BeginsWith("mainData", "main"));
  EXPECT_FALSE(BeginsWith("mainData", "Main"));
  EXPECT_FALSE(BeginsWith("ma", "main"));
  EXPECT_TRUE(EndsWith("level1.assets", ".assets"));
}

TEST(StringUtility, ReplaceTrimSplitConcat)
{
  LabeledString s("banana");
  // The inserted text is not searched again. Each of the three letters doubles once; a rescan
  // would find new matches without end.
  ReplaceString(s, "a", "aa");
  EXPECT_EQ("baanaanaa", s);
  ReplaceString(s, "", "x");
  EXPECT_EQ("baanaanaa", s);
  ReplaceString(s, "aa", "");
  EXPECT_EQ("bnn", s);

  EXPECT_EQ("", TrimString("  \t ", " \t"));
  EXPECT_EQ("a b", TrimString(" \ta b\t ", " \t"));
  EXPECT_EQ("x", TrimString("x", " "));

  // Leading, doubled and trailing separators produce no empty pieces, which leaves two.
  LabeledStringList pieces = SplitString("/a//bc/", '/');
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ("a", pieces[0]);
  EXPECT_EQ("bc", pieces[1]);
  EXPECT_TRUE(SplitString("", ',').empty());

  EXPECT_EQ("ab", ConcatStrings("a", "b"));
  // The smallest value has no positive counterpart in 32 bits, so negating it before writing the
  // digits would overflow.
  EXPECT_EQ("-2147483648", IntToString(INT32_MIN));
}

TEST(StringUtility, NumberScanAndParse)
{
  struct Case { const char* text; bool isNumber; size_t stop; };
  // The stop is the index of the first character that cannot continue the number: "1.2.3" stops at
  // 3, its second point. A comma serves as a decimal point, and a lone sign is consumed without
  // making a number.
  const Case cases[] = {
    {"-1,5", true, 4}, {"1.2.3", false, 3}, {"1-2", false, 1}, {"+7", true, 2},
    {"", false, 0}, {"-", false, 1}, {".5", true, 2}, {"12a", false, 2},
  };
  for (const Case& c : cases)
  {
    // No row expects 99, so a stop that was not written shows up.
    size_t stop = 99;
    EXPECT_EQ(c.isNumber, ScanNumber(c.text, &stop)) << c.text;
    EXPECT_EQ(c.stop, stop) << c.text;
  }
  EXPECT_EQ(-42, StringToInt("  -42abc"));
  EXPECT_EQ(INT32_MAX, StringToInt("10000000000"));   // clamped, not wrapped to 1410065408
  EXPECT_EQ(INT32_MIN, StringToInt("-99999999999999999999"));
  EXPECT_EQ(0, StringToInt(nullptr));
  int32_t consumed = 0;
  // Exponents are not read: parsing ends at the "e", after the six characters of "-12.25".
  EXPECT_FLOAT_EQ(-12.25f, SimpleStringToFloat("-12.25e3", &consumed));
  EXPECT_EQ(6, consumed);
  EXPECT_FLOAT_EQ(3.0f, SimpleStringToFloat("3", nullptr));
}

TEST(VersionNumber, PacksFieldsAsComparableIntegers)
{
  struct Case { const char* text; uint32_t expected; };
  // Missing numeric fields become 0 and a missing suffix packs as 8, 0. The letters f, b, a and D
  // select 8, 6, 4 and 2, while the unknown x gives 0. Of the number 1234 only 123 is kept.
  const Case cases[] = {
    {"", 0},
    {"3.5.6f4", PackVersionNumber(3, 5, 6, 8, 4)},
    {"3.2.0a1", PackVersionNumber(3, 2, 0, 4, 1)},
    {"3", PackVersionNumber(3, 0, 0, 8, 0)},
    {"19.0", PackVersionNumber(19, 0, 0, 8, 0)},
    {"4.0.1b12", PackVersionNumber(4, 0, 1, 6, 12)},
    {"4.0.1D1234", PackVersionNumber(4, 0, 1, 2, 123)},
    {"4.1.2x7", PackVersionNumber(4, 1, 2, 0, 7)},
    {"3.", PackVersionNumber(3, 0, 0, 8, 0)},
    {"3.5r", PackVersionNumber(3, 5, 0, 8, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, VersionStringToNumber(c.text)) << c.text;
  // Read in hex, the fields are 03, 5, 6, 8 and 004. The major number keeps its decimal digits, so
  // 19 is stored as 0x19 and not 0x13.
  EXPECT_EQ(0x03568004u, VersionStringToNumber("3.5.6f4"));
  EXPECT_EQ(0x19000000u | 0x8000u, VersionStringToNumber("19.0") & 0xFF00F000u);
  // The letter's field lies above the build number, so f1 beats b9; the patch number lies above
  // both, so 3.5.7a1 beats 3.5.6f9.
  EXPECT_LT(VersionStringToNumber("3.5.6b9"), VersionStringToNumber("3.5.6f1"));
  EXPECT_LT(VersionStringToNumber("3.5.6f9"), VersionStringToNumber("3.5.7a1"));
}

TEST(GUID, TextRoundTripsWithLeastSignificantDigitFirst)
{
  GUID g = {{0x12345678u, 0x9abcdef0u, 0x00000001u, 0xffffffffu}};
  LabeledString text = GUIDToString(g);
  // Each word is written from its lowest hex digit up: 0x12345678 becomes "87654321" and 1 becomes
  // "10000000".
  EXPECT_EQ("87654321" "0fedcba9" "10000000" "ffffffff", text);
  GUID back = {};
  ASSERT_TRUE(StringToGUID(text, &back));
  EXPECT_EQ(g, back);
  ASSERT_TRUE(StringToGUID("87654321" "0FEDCBA9" "10000000" "FFFFFFFF", &back));
  EXPECT_EQ(g, back);

  // A refused text must leave the output as it was. The row ending in "g" has 31 good digits
  // first, so words cannot be stored before the whole text has been checked.
  GUID untouched = {{1, 2, 3, 4}};
  for (const char* bad : {"", "8765432", "87654321" "0fedcba9" "10000000" "fffffffg", "87654321" "0fedcba9" "10000000" "ffffffff0"})
  {
    EXPECT_FALSE(StringToGUID(bad, &untouched)) << bad;
    EXPECT_EQ((GUID{{1, 2, 3, 4}}), untouched);
  }

  GUID a = GenerateGUID(), b = GenerateGUID();
  EXPECT_TRUE(a.IsValid());
  EXPECT_NE(a, b);
  // The shift binds tighter than the mask: this takes the top four bits of the second word, which
  // must be 4.
  EXPECT_EQ(0x4000u, a.data[1] >> 16 & 0xF000u) << "version 4 layout";
  ASSERT_TRUE(StringToGUID(GUIDToString(a), &back));
  EXPECT_EQ(a, back);
  EXPECT_TRUE((GUID{{1, 0, 0, 0}}) < (GUID{{2, 0, 0, 0}}));
  // The first differing word decides; the large second word has no say.
  EXPECT_TRUE((GUID{{1, 0xffffffffu, 0, 0}}) < (GUID{{2, 0, 0, 0}}));
}
