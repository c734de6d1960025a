/*
 * Feeds hand-built big-endian bytes to the container parsers and compares the results with values
 * worked out by hand. Header lays out a stream header field by field and Parse runs the parser
 * over exactly those bytes, so a test controls each word and the point where the input ends. The
 * directory parser reports through callbacks, which DirectoryList records for the checks. One
 * further test goes the other way and pins the bytes that WebStreamWriter produces. The tests
 * share no state and need no order.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/WebStreamFormat.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/WebStreamWriter.h"

namespace
{
// The two level counts as the header states them. Only count decides how many table entries Header
// writes; required is written as given, so a test can set it above count.
struct Levels
{
  uint32_t required;
  uint32_t count;
};

// A header laid out by hand; headerSize 0 puts the real size there.
std::vector<uint8_t> Header(std::string_view signature, uint32_t version, Levels levels, uint32_t headerSize = 0)
{
  ByteBuilder b(ByteBuilder::kBigEndian);
  b.CString(signature).U32(version).CString("v1").CString("v2").U32(7);
  const size_t sizeAt = b.Size();
  // The position of the size word was noted just before, because its value is known only when the
  // last word is out.
  b.U32(headerSize).U32(levels.required).U32(levels.count);
  // Entry i gets the ends 100 * (i + 1) and 1000 * (i + 1): two levels give 100, 1000 and then
  // 200, 2000. The ends grow because they are running totals, not lengths.
  for (uint32_t i = 0; i < levels.count; ++i)
    b.U32(100 * (i + 1)).U32(1000 * (i + 1));
  // Version 2 adds the complete file size and version 3 the directory size after it. The tests are
  // cumulative, so version 9 gets both words and version 1 neither.
  if (version >= 2)
    b.U32(5000);
  if (version >= 3)
    b.U32(40);
  // With version 3 and one level this puts 51 there: 9 + 4 + 3 + 3 + 4 for the texts and first
  // words, 4 + 8 for the size and counts, 8 for the level and 8 for the two last words.
  if (headerSize == 0)
    b.PatchU32(sizeAt, uint32_t(b.Size()), ByteBuilder::kBigEndian);
  return b.Data();
}

WebStreamHeaderResult Parse(const std::vector<uint8_t>& bytes, WebStreamHeader& header)
{
  return ParseWebStreamHeader(header, bytes.data(), bytes.data() + bytes.size());
}

TEST(WebStreamHeader, EdgeCases)
{
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
    WebStreamHeaderResult expected;
  };
  // A complete header of 51 bytes that claims 4096: every field can be read, so the claimed size
  // alone must make the parser ask for more.
  const std::vector<uint8_t> tooLarge = Header("BrimoRaw", 3, {1, 1}, 4096);
  const Case cases[] = {
    {"nine-character signature", Header("BrimoWebX", 3, {1, 1}), kWebStreamHeaderNotAContainer},
    {"eight characters, another text", Header("BrimoWeX", 3, {1, 1}), kWebStreamHeaderNotAContainer},
    {"required equal to count", Header("BrimoWeb", 3, {2, 2}), kWebStreamHeaderOK},
    {"required one above count", Header("BrimoWeb", 3, {3, 2}), kWebStreamHeaderNotAContainer},
    {"version 1", Header("BrimoWeb", 1, {1, 1}), kWebStreamHeaderOK},
    {"version 2", Header("BrimoRaw", 2, {1, 1}), kWebStreamHeaderOK},
    {"version above 3 reads like 3", Header("BrimoRaw", 9, {0, 0}), kWebStreamHeaderOK},
    {"header size beyond the bytes", tooLarge, kWebStreamHeaderNeedMoreData},
    {"signature without NUL", {'B', 'r', 'i', 'm', 'o'}, kWebStreamHeaderNeedMoreData},
  };
  for (const Case& c : cases)
  {
    WebStreamHeader header;
    EXPECT_EQ(c.expected, Parse(c.bytes, header)) << c.what;
    // The complete flag must agree with the result in both directions, so a refused or unfinished
    // header may not leave it set.
    EXPECT_EQ(c.expected == kWebStreamHeaderOK, header.complete) << c.what;
  }
}

// A download is told from a container by its first bytes: plain text is
// settled as soon as it differs from both signatures, with no NUL needed.
TEST(WebStreamHeader, TheSignatureDecidesFromTheFirstBytes)
{
  // Entries with a NUL inside give their length, since a string_view made from a plain literal
  // stops at the first NUL. The eight characters of "BrimoWeb" alone stay undecided: the ninth
  // byte may be the NUL that ends the signature or, as in "BrimoWebs", a letter that rules it out.
  const struct
  {
    std::string_view bytes;
    WebStreamHeaderResult result;
  } cases[] = {
    {"", kWebStreamHeaderNeedMoreData},
    {"Brimo", kWebStreamHeaderNeedMoreData},
    {"BrimoRa", kWebStreamHeaderNeedMoreData},
    {"BrimoWeb", kWebStreamHeaderNeedMoreData},
    {std::string_view("BrimoWeb\0", 9), kWebStreamHeaderOK},
    {std::string_view("BrimoRaw\0rest", 13), kWebStreamHeaderOK},
    {"<html><body>", kWebStreamHeaderNotAContainer},
    {"B", kWebStreamHeaderNeedMoreData},
    {"x", kWebStreamHeaderNotAContainer},
    {"BrimoWebs and more text without a NUL", kWebStreamHeaderNotAContainer},
    {"BrimoRAW", kWebStreamHeaderNotAContainer},
  };
  for (const auto& c : cases)
  {
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(c.result, CheckWebStreamSignature(begin, begin + c.bytes.size())) << c.bytes;
  }
}

TEST(WebStreamHeader, FieldsAndVersionDependentWords)
{
  WebStreamHeader header;
  const std::vector<uint8_t> v1 = Header("BrimoWeb", 1, {1, 2});
  ASSERT_EQ(kWebStreamHeaderOK, Parse(v1, header));
  // Version 1 ends right after the level table.
  EXPECT_EQ(v1.size(), size_t(9 + 4 + 3 + 3 + 4 + 4 + 8 + 16));
  EXPECT_EQ(0u, header.completeFileSize);
  EXPECT_TRUE(header.compressed);
  EXPECT_EQ("v1", std::string(header.firstVersion));
  EXPECT_EQ("v2", std::string(header.secondVersion));
  EXPECT_EQ(7u, header.reserved);
  ASSERT_EQ(2u, header.levels.size());
  EXPECT_EQ(200u, header.levels[1].compressedEnd);
  EXPECT_EQ(2000u, header.levels[1].uncompressedEnd);

  const std::vector<uint8_t> v3 = Header("BrimoRaw", 3, {1, 1});
  // The same header object is parsed into again, so values of the version 1 parse, such as the
  // compressed flag, must be overwritten and not kept.
  ASSERT_EQ(kWebStreamHeaderOK, Parse(v3, header));
  EXPECT_FALSE(header.compressed);
  EXPECT_EQ(5000u, header.completeFileSize);
  EXPECT_EQ(v3.size(), header.headerSize);
}

TEST(WebStreamHeader, EveryCutShortHeaderNeedsMoreData)
{
  const std::vector<uint8_t> whole = Header("BrimoWeb", 3, {2, 3});
  // Runs over each length from 0 to one byte short, 66 of 67 bytes. A cut inside a word, a text or
  // the level table must ask for more and never be taken for a wrong format, as a download arrives
  // in such pieces.
  for (size_t length = 0; length < whole.size(); ++length)
  {
    WebStreamHeader header;
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
    EXPECT_EQ(kWebStreamHeaderNeedMoreData, Parse(cut, header)) << length;
  }
}

TEST(WebStreamHeader, LevelCountBeyondTheBytesSizesNothing)
{
  ByteBuilder b(ByteBuilder::kBigEndian);
  // The stated header size of 28 is below the 31 bytes present, so it is the level count that must
  // ask for more. At 8 bytes a level that count means about 32 GiB, so it has to be checked
  // against the bytes left before the table is sized.
  b.CString("BrimoRaw").U32(3).CString("").CString("").U32(0).U32(28).U32(0).U32(0xFFFFFFFFu);
  WebStreamHeader header;
  EXPECT_EQ(kWebStreamHeaderNeedMoreData, Parse(b.Data(), header));
  EXPECT_TRUE(header.levels.empty());
}

// The layout of a stored container, computed by hand from the format's field table.
TEST(WebStreamWriter, StoredContainerMatchesTheHandComputedBytes)
{
  WebStreamWriter writer;
  writer.SetCompressed(false);
  writer.AddFile("a", {0xAA, 0xBB}, 0);
  const std::vector<uint8_t> bytes = writer.Write();
  // The header is 9 + 4 + 4 + 6 + 4 + 4 + 4 + 4 + 8 + 4 + 4 = 55 bytes. The data is a 14 byte
  // directory (a count of 4 and one entry of 2 + 4 + 4) and 2 bytes of content, 16 in all, which
  // makes 71. File offsets count from the start of the data, hence 14 and not 69.
  const std::vector<uint8_t> expected = {
    'B', 'r', 'i', 'm', 'o', 'R', 'a', 'w', 0,  // signature
    0, 0, 0, 3,                                 // stream version
    '1', '.', '0', 0,                           // first version text
    '1', '.', '0', '.', '0', 0,                 // second version text
    0, 0, 0, 0,                                 // reserved
    0, 0, 0, 55,                                // header size
    0, 0, 0, 1,                                 // required level count
    0, 0, 0, 1,                                 // level count
    0, 0, 0, 16, 0, 0, 0, 16,                   // level 0: compressed end, uncompressed end
    0, 0, 0, 71,                                // complete file size
    0, 0, 0, 14,                                // directory size
    0, 0, 0, 1,                                 // data: file count
    'a', 0, 0, 0, 0, 14, 0, 0, 0, 2,            // "a" at 14, 2 bytes
    0xAA, 0xBB};
  EXPECT_EQ(expected, bytes);
}

// Keeps what the parser reports. ClearFiles really empties the list, which lets one object serve
// several parses and shows whether a refused directory leaves entries behind.
class DirectoryList : public WebStreamDirectoryOwner
{
public:
  void ClearFiles() override { files.clear(); }
  void AddFile(std::string_view name, uint64_t offset, uint64_t end) override
  {
    // The name is copied, so an entry does not depend on the parsed bytes staying alive.
    files.push_back({std::string(name), offset, end});
  }
  struct Entry
  {
    std::string name;
    uint64_t offset;
    uint64_t end;
  };
  std::vector<Entry> files;
};

TEST(WebStreamDirectory, ReadsEntriesAndRefusesCutOnes)
{
  ByteBuilder b(ByteBuilder::kBigEndian);
  b.U32(2).CString("one").U32(40).U32(10).CString("two").U32(0xFFFFFFF0u).U32(0x20);
  DirectoryList list;
  ASSERT_TRUE(ParseWebStreamDirectory(list, b.Data().data(), b.Size()));
  ASSERT_EQ(2u, list.files.size());
  EXPECT_EQ("one", list.files[0].name);
  // The directory stores offset and length, but the owner is given an end: 40 + 10.
  EXPECT_EQ(50u, list.files[0].end);
  // Summed in 64 bits: no wrap to a small end.
  EXPECT_EQ(0x100000010ull, list.files[1].end);

  // The list still holds entries from the parse before. From length 16 on, the first entry is
  // whole (4 + 4 + 8 bytes) and only the second is cut; even then nothing may remain in the list.
  for (size_t length = 0; length < b.Size(); ++length)
  {
    EXPECT_FALSE(ParseWebStreamDirectory(list, b.Data().data(), length)) << length;
    EXPECT_TRUE(list.files.empty());
  }

  // A count of zero is a valid directory, unlike the zero-length input refused in the loop above.
  const uint8_t empty[4] = {0, 0, 0, 0};
  EXPECT_TRUE(ParseWebStreamDirectory(list, empty, 4));
  EXPECT_TRUE(list.files.empty());

  // A count far beyond the entries present ends with the bytes.
  const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(ParseWebStreamDirectory(list, huge, 4));
}
}
