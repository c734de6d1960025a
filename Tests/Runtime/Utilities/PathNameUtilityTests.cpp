/*
 * Pins down how the path helpers join, split and convert text, and how relative paths and the
 * application path are resolved. Most tests walk a table of literal inputs, and the tables stream
 * the input into the failure message so that the failing row can be found. The current folder and
 * the application path override outlast the calls that set them, so the tests that change them put
 * them back at the end.
 */
#include <gtest/gtest.h>

#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
  struct TwoParts { const char* a; const char* b; const char* expected; };

  TEST(PathNameUtility, AppendPathNamePutsExactlyOneSeparatorBetween)
  {
    // Whatever slashes meet at the joint, one remains: "a/" and "/b" give "a/b", and "/" with "/x"
    // keeps the root slash once.
    const TwoParts cases[] = {
      { "a/", "/b", "a/b" }, { "a", "b", "a/b" }, { "a/", "b", "a/b" }, { "a", "/b", "a/b" },
      { "", "b", "b" }, { "a", "", "a" }, { "", "", "" }, { "/", "/x", "/x" },
    };
    for (const TwoParts& c : cases)
      EXPECT_EQ(AppendPathName(c.a, c.b), c.expected) << c.a << " + " << c.b;
  }

  TEST(PathNameUtility, AppendPathNameExtension)
  {
    EXPECT_EQ(AppendPathNameExtension("level0", "resS"), "level0.resS");
    EXPECT_EQ(AppendPathNameExtension("level0", ""), "level0");
  }

  struct PathCase { const char* path; const char* extension; const char* withoutExtension; const char* last; const char* parent; };

  TEST(PathNameUtility, ComponentsAndExtensions)
  {
    // The last dot of the last component decides: "archive.tar.gz" loses only "gz", and the dot in
    // "dir.old/file" belongs to a folder, so nothing is removed.
    const PathCase cases[] = {
      { "archive.tar.gz", "gz", "archive.tar", "archive.tar.gz", "" },
      { "dir.old/file", "", "dir.old/file", "file", "dir.old" },
      { "dir/file.txt", "txt", "dir/file", "file.txt", "dir" },
      { "/a/b/", "", "/a/b/", "", "/a/b" },
      { "name.", "", "name", "name.", "" },
      { "", "", "", "", "" },
    };
    for (const PathCase& c : cases)
    {
      EXPECT_EQ(GetPathNameExtension(c.path), c.extension) << c.path;
      EXPECT_EQ(DeletePathNameExtension(c.path), c.withoutExtension) << c.path;
      EXPECT_EQ(GetLastPathNameComponent(c.path), c.last) << c.path;
      EXPECT_EQ(DeleteLastPathNameComponent(c.path), c.parent) << c.path;
    }
  }

  TEST(PathNameUtility, IsAbsoluteFilePath)
  {
    EXPECT_TRUE(IsAbsoluteFilePath("/usr"));
    EXPECT_TRUE(IsAbsoluteFilePath("\\\\server\\share"));
    // A letter and a colon are enough; no slash has to follow them.
    EXPECT_TRUE(IsAbsoluteFilePath("C:x"));
    EXPECT_FALSE(IsAbsoluteFilePath(":x"));  // the colon must be the second character
    EXPECT_FALSE(IsAbsoluteFilePath("relative/path"));
    EXPECT_FALSE(IsAbsoluteFilePath(""));
  }

  TEST(PathNameUtility, RelativePathsResolveAgainstTheEngineCurrentFolder)
  {
    // Kept because the setting stays in force after this test and would change how later relative
    // paths resolve.
    const LabeledString saved = GetCurrentDirectory();
    SetCurrentDirectory("C:\\Games\\Demo_Data");
    // The folder reads back with forward slashes, so the joined path below has one kind of
    // separator.
    EXPECT_EQ(GetCurrentDirectory(), "C:/Games/Demo_Data");
    EXPECT_EQ(PathToAbsolutePath("mainData"), "C:/Games/Demo_Data/mainData");
    EXPECT_EQ(PathToAbsolutePath("/abs/file"), "/abs/file");
    SetCurrentDirectory(saved);
  }

  TEST(PathNameUtility, SeparatorConversionsInPlace)
  {
    LabeledString path("a\\b/c");
    ConvertSeparatorsToForwardSlashes(path);
    EXPECT_EQ(path, "a/b/c");
    ConvertSeparatorsToBackslashes(path);
    EXPECT_EQ(path, "a\\b\\c");
  }

  TEST(PathNameUtility, Utf8AndWidePathsRoundTripWithSeparatorsSwapped)
  {
    // "Data/ü/😀" : one two-byte and one four-byte sequence.
    const char* utf8 = "Data/\xC3\xBC/\xF0\x9F\x98\x80";
    char16_t wide[kPathBufferLength];
    const size_t length = Utf8PathToWide(utf8, wide, kPathBufferLength);
    // The units are 4 + 1 + 1 + 1 + 2 = 9, since the last character takes a surrogate pair.
    EXPECT_EQ(std::u16string_view(wide, length), u"Data\\\u00FC\\\U0001F600");
    EXPECT_EQ(WidePathToUtf8(std::u16string_view(wide, length)), utf8);
    EXPECT_EQ(ConvertWidePathToUtf8(u"C:\\x"), "C:/x");
  }

  TEST(PathNameUtility, MalformedOrOverlongPathsConvertToEmpty)
  {
    // Starts with a letter, so that the first failed conversion has to write the terminator
    // itself.
    char16_t wide[8] = { u'x' };
    // In order: an overlong slash, an encoded surrogate, a value past U+10FFFF after a good
    // letter, a sequence cut short, and a byte that UTF-8 does not use.
    const char* malformed[] = { "\xC0\xAF", "\xED\xA0\x80", "a\xF4\x90\x80\x80", "\xE2\x82", "\xFF" };
    for (const char* text : malformed)
    {
      EXPECT_EQ(Utf8PathToWide(text, wide, 8), 0u) << text;
      EXPECT_EQ(wide[0], 0);
    }
    EXPECT_EQ(Utf8PathToWide("12345678", wide, 8), 0u);  // no room for the terminator
    EXPECT_EQ(Utf8PathToWide("1234567", wide, 8), 7u);
    EXPECT_EQ(WidePathToUtf8(u"a\xD800"), "");
    EXPECT_EQ(WidePathToUtf8(std::u16string(kPathBufferLength, u'a')), "");
  }

  TEST(PathNameUtility, ApplicationPathIsTheExecutableUnlessOverridden)
  {
    const LabeledString real = GetApplicationPath();
    EXPECT_TRUE(IsAbsoluteFilePath(real));
    EXPECT_EQ(GetApplicationFolder(), DeleteLastPathNameComponent(real));
    SetApplicationPathOverride("C:\\Games\\Demo.exe");
    EXPECT_EQ(GetApplicationPath(), "C:/Games/Demo.exe");
    EXPECT_EQ(GetApplicationFolder(), "C:/Games");
    // Takes the override away, so that the check below and later tests see the executable's own
    // path.
    SetApplicationPathOverride("");
    EXPECT_EQ(GetApplicationPath(), real);
  }
}
