/*
 * Tests the reader and writer that move serialized data through a block cache, and the resource
 * images that serve ranges of a file. The reader tests run once over a file and once over memory,
 * through a CountingCache that tracks locks, pinned blocks and bytes copied directly. A read
 * session goes from InitRead to EndRead, after which no block may stay pinned. Leaving the
 * object's range makes further reads give zeros and logs a single corruption message. The writer
 * is checked by reading its blocks back and by giving it a block that is too short.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
  // Only the end of the message, so it can be counted without knowing the file's path, which comes
  // before it.
  const char kCorruptedCacheRead[] = "is corrupted! Remove it and launch brimo again!\n[Position out of bounds!]";
  // Small enough that 100 bytes make six whole blocks and a last one of 4 bytes.
  const size_t kBlock = 16;

  // Since 13 is odd, the values repeat only after 256 bytes. Within the 100 bytes of the reader
  // tests no two are equal, so a read from a wrong offset shows.
  std::vector<uint8_t> CacheWrapPattern(size_t length)
  {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
      bytes[i] = uint8_t(i * 13 + 1);
    return bytes;
  }

  // The same reads must behave alike over a file and over memory.
  enum Source { kFromFile, kFromMemory };

  class CacheWrapReaderTest : public testing::TestWithParam<Source>
  {
  protected:
    void SetUp() override
    {
      bytes = CacheWrapPattern(100);
      if (GetParam() == kFromFile)
      {
        const LabeledString path = folder.Child("data");
        ASSERT_TRUE(WriteBytesToFile(bytes.data(), int64_t(bytes.size()), path));
        inner.reset(new FileCache(path, kBlock, 2));
      }
      else
      {
        // The pointers lead into bytes, which must not be resized after this. The last one, at 96,
        // has only 4 bytes behind it.
        for (size_t i = 0; i < bytes.size(); i += kBlock)
          blocks.push_back(bytes.data() + i);
        inner.reset(new MemoryCacheReader(blocks.data(), bytes.size(), kBlock));
      }
      cache.reset(new CountingCache(*inner));
    }

    // The range has to lie within the 100 bytes, as nothing here checks it.
    std::vector<uint8_t> Expected(size_t position, size_t size) const
    {
      return std::vector<uint8_t>(bytes.begin() + position, bytes.begin() + position + size);
    }

    // Declared first and so destroyed last, after the file cache that reads from it. In the same
    // way the counting cache goes before the inner cache it wraps.
    TemporaryFolder folder;
    std::vector<uint8_t> bytes;
    std::vector<const uint8_t*> blocks;
    std::unique_ptr<CacheReaderBase> inner;
    std::unique_ptr<CountingCache> cache;
  };

  TEST_P(CacheWrapReaderTest, SmallReadsWalkAcrossBlocksInOrder)
  {
    CacheWrapReader reader;
    reader.InitRead(*cache, 10, 50);
    std::vector<uint8_t> out(4);
    reader.Read(out.data(), 4);   // 10..14 inside block 0
    EXPECT_EQ(out, Expected(10, 4));
    reader.Read(out.data(), 2);   // 14..16 ends exactly at the block end
    EXPECT_EQ(reader.GetPosition(), 16u);
    EXPECT_EQ(cache->locks, 1);   // no relock until the next read needs it
    reader.Read(out.data(), 4);   // 16..20 in block 1
    EXPECT_EQ(out, Expected(16, 4));
    reader.Skip(10);              // 30
    uint32_t value;
    reader.ReadValue(value);      // 30..34 crosses into block 2
    uint32_t expected;
    // Copying the raw bytes gives the value in the machine's own byte order, the same way
    // ReadValue takes it.
    memcpy(&expected, bytes.data() + 30, 4);
    EXPECT_EQ(value, expected);
    // Padding counts from the stream's start (0 here), not the object's (10).
    reader.Align();               // 34 -> 36
    EXPECT_EQ(reader.GetPosition(), 36u);
    reader.Align();
    EXPECT_EQ(reader.GetPosition(), 36u);
    reader.Skip(1);
    reader.Align();               // 37 -> 40
    EXPECT_EQ(reader.EndRead(), 40u);
    // A stream that starts at 3 of its cache (a file inside a container).
    reader.InitRead(*cache, 10, 50, 3);
    reader.Align();               // 10 is 7 into the stream -> 11
    EXPECT_EQ(reader.GetPosition(), 11u);
    reader.Skip(4);
    // Position 15 is 12 into the stream, already a multiple of 4, so nothing is skipped.
    reader.Align();
    EXPECT_EQ(reader.EndRead(), 15u);
    EXPECT_EQ(cache->pinned, 0);
    EXPECT_FALSE(reader.IsOutOfBounds());
  }

  TEST_P(CacheWrapReaderTest, BulkReadsCopyWholeBlocksDirectly)
  {
    // In the second case 11 bytes reach the block end at 16, four whole blocks (64 bytes) reach
    // 80, and 5 bytes are left up to 85. Only whole blocks count as direct.
    struct { size_t start, size; size_t direct; } cases[] = {
      { 0, 100, 96 },   // whole blocks straight from the cache, the tail through a block
      { 5, 80, 64 },    // unaligned head and tail
      { 3, 10, 0 },     // fits in the first block
      { 20, 12, 0 },    // less than a block after the head
    };
    for (const auto& c : cases)
    {
      // The counter adds up over the life of the cache, which all cases share.
      cache->directBytes = 0;
      CacheWrapReader reader;
      reader.InitRead(*cache, c.start, c.size);
      std::vector<uint8_t> out(c.size);
      reader.ReadLarge(out.data(), c.size);
      EXPECT_EQ(out, Expected(c.start, c.size)) << c.start;
      EXPECT_EQ(cache->directBytes, c.direct) << c.start;
      EXPECT_EQ(reader.EndRead(), c.start + c.size);
      EXPECT_FALSE(reader.IsOutOfBounds());
    }
    EXPECT_EQ(cache->pinned, 0);
  }

  TEST_P(CacheWrapReaderTest, ReadingPastTheObjectIsReportedOnceAndYieldsZeros)
  {
    // The object is [20, 30); bytes after it exist in the file but are not its.
    CacheWrapReader reader;
    reader.InitRead(*cache, 20, 10);
    std::vector<uint8_t> out(8);
    LogCapture log;
    reader.Read(out.data(), 8);
    EXPECT_EQ(out, Expected(20, 8));
    out.assign(8, 0xFF);
    reader.Read(out.data(), 4);  // 28..32 passes the end
    // Bytes 28 and 29 still belong to the object, but a read that does not fit delivers none of
    // them. It zeroes the 4 bytes asked for and leaves the rest of the buffer alone.
    EXPECT_EQ(out, std::vector<uint8_t>({ 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF }));
    EXPECT_TRUE(reader.IsOutOfBounds());
    uint8_t one = 0xFF;
    reader.Read(&one, 1);        // would fit the object, but the cursor is spent
    EXPECT_EQ(one, 0);
    out.assign(8, 0xFF);
    reader.ReadLarge(out.data(), 8);
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0));
    reader.Skip(1000);
    // The failed reads and the skip did not move the position: it stays where the last good read
    // ended.
    EXPECT_EQ(reader.EndRead(), 28u);  // the caller sees the mismatch with the stored size
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(CountMessagesContaining(messages, kCorruptedCacheRead), 1u);
    EXPECT_EQ(CountMessagesContaining(messages, std::string("The file '") + cache->GetPathName() + "' " + kCorruptedCacheRead), 1u);
    EXPECT_EQ(cache->pinned, 0);
  }

  // The object [20, 30) shares block 1 with the end of the object before it:
  // a move to those bytes is out of range even though they are pinned.
  TEST_P(CacheWrapReaderTest, MovesOutsideTheObjectAreOutOfRangeEvenInsideTheBlock)
  {
    struct { size_t position; bool inside; } cases[] = {
      { 20, true }, { 29, true }, { 30, true },  // the end itself is a place to stop, not to read
      { 19, false }, { 16, false }, { 31, false }, { 3, false }, { 64, false },
    };
    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.position);
      LogCapture log;
      CacheWrapReader reader;
      reader.InitRead(*cache, 20, 10);
      uint8_t first = 0xFF;
      reader.Read(&first, 1);  // pins block 1
      reader.SetPosition(c.position);
      uint8_t value = 0xFF;
      // Position 30 may be reached but not read, and a read there would itself be out of range.
      // For 31 and 64 the move alone has to raise the flag.
      if (c.position < 30)
        reader.Read(&value, 1);
      EXPECT_EQ(reader.IsOutOfBounds(), !c.inside);
      if (c.inside && c.position < 30)
      {
        EXPECT_EQ(value, bytes[c.position]);
      }
      if (!c.inside)
      {
        // Below 30 the read ran on a spent cursor and gave zero; from 30 on no read took place, so
        // the marker is still there.
        EXPECT_EQ(value, c.position < 30 ? 0 : 0xFF);
      }
      reader.EndRead();
      EXPECT_EQ(CountMessagesContaining(log.Take(), kCorruptedCacheRead), c.inside ? 0u : 1u);
      EXPECT_EQ(cache->pinned, 0);
    }
  }

  TEST_P(CacheWrapReaderTest, RangesOutsideTheCacheAreRefusedWithoutTouchingMemory)
  {
    // The first case reads 90 to 106, which fits the object's claimed 20 bytes but not the 100 in
    // the cache. In the fourth, 96 + SIZE_MAX wraps round to 95, so an end computed by plain
    // addition would lie before the start.
    struct { size_t start, size; size_t readSize; } cases[] = {
      { 90, 20, 16 },                // runs past the file's end
      { 100, 10, 1 },                // starts at the end
      { 5000, 4, 4 },                // starts far past the end
      { 96, SIZE_MAX, 8 },           // size that overflows the position
      { 0, 100, SIZE_MAX / 2 },      // read length from bad data
    };
    for (const auto& c : cases)
    {
      LogCapture log;
      CacheWrapReader reader;
      reader.InitRead(*cache, c.start, c.size);
      // The huge length gets no buffer. It goes through Skip, which needs no destination.
      std::vector<uint8_t> out(c.readSize < 64 ? c.readSize : 0);
      if (c.readSize < 64)
        reader.ReadLarge(out.data(), c.readSize);
      else
        reader.Skip(c.readSize);
      reader.EndRead();
      EXPECT_TRUE(reader.IsOutOfBounds()) << c.start;
      EXPECT_EQ(CountMessagesContaining(log.Take(), kCorruptedCacheRead), 1u) << c.start;
      EXPECT_EQ(cache->pinned, 0);
    }
  }

  TEST_P(CacheWrapReaderTest, EmptyObjectAtTheEndReadsCleanly)
  {
    LogCapture log;
    CacheWrapReader reader;
    // The object ends at 96 + 4 = 100, exactly where the cache does, so reading all of it stays in
    // range.
    reader.InitRead(*cache, 96, 4);
    uint32_t value;
    reader.ReadValue(value);
    EXPECT_EQ(reader.EndRead(), 100u);
    // The same start with a size of 10 is refused above once a byte is read; with size 0 there is
    // nothing to read and the position is valid.
    reader.InitRead(*cache, 100, 0);
    EXPECT_EQ(reader.EndRead(), 100u);
    EXPECT_FALSE(reader.IsOutOfBounds());
    EXPECT_EQ(CountMessagesContaining(log.Take(), kCorruptedCacheRead), 0u);
  }

  INSTANTIATE_TEST_SUITE_P(Sources, CacheWrapReaderTest, testing::Values(kFromFile, kFromMemory),
                           [](const testing::TestParamInfo<Source>& info) { return info.param == kFromFile ? "File" : "Memory"; });

  TEST(CacheWrapWriter, WritesOfAnySizeReadBackThroughTheMemoryReader)
  {
    MemoryCacheWriter writer(kMemIOTemp, kMemFile, 4);
    CacheWrapWriter out;
    out.InitWrite(writer);
    const std::vector<uint8_t> big = CacheWrapPattern(700);
    out.WriteValue(uint8_t(7));
    out.Align();
    out.WriteValue(int32_t(-5));
    out.Write(big.data(), big.size());   // crosses several 256-byte blocks
    out.Write(big.data(), 252 - 8);      // lands the position on a block end
    out.WriteValue(double(2.5));         // crosses into the next block
    // One byte and 3 of padding make the first 4; the 244 is 252 - 8. The sum is 960, the file
    // length expected below.
    EXPECT_EQ(out.GetPosition(), 4u + 4u + 700u + 244u + 8u);
    ASSERT_TRUE(out.CompleteWriting());
    // Completing has to release the block the writer was still holding.
    EXPECT_EQ(writer.GetLockCount(), 0);
    const size_t length = writer.GetCacheFileLength();
    EXPECT_EQ(length, 960u);

    // Reads the writer's own blocks, so the writer has to outlive this cache and the block size
    // has to be the one it used.
    MemoryCacheReader cache(writer.GetBlocks(), length, MemoryCacheWriter::kBlockSize);
    CacheWrapReader in;
    in.InitRead(cache, 0, length);
    uint8_t small;
    int32_t number;
    double real;
    std::vector<uint8_t> back(700), part(244);
    in.ReadValue(small);
    std::vector<uint8_t> padding(3);
    // Read as data instead of skipped with Align, so that the padding can be checked to be zero.
    in.Read(padding.data(), 3);
    in.ReadValue(number);
    in.ReadLarge(back.data(), back.size());
    in.ReadLarge(part.data(), part.size());
    in.ReadValue(real);
    EXPECT_EQ(in.EndRead(), length);
    EXPECT_EQ(small, 7);
    EXPECT_EQ(padding, std::vector<uint8_t>(3, 0));
    EXPECT_EQ(number, -5);
    EXPECT_EQ(back, big);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), big.begin()));
    EXPECT_EQ(real, 2.5);
  }

  // Gives blocks shorter than it claims: the writer must stop, not overrun.
  class ShortBlockWriter : public CacheWriterBase
  {
  public:
    // Reports success, so the failure the test expects has to come from the CacheWrapWriter
    // itself.
    bool CompleteWriting(size_t) override { return true; }
    void LockCacheBlock(size_t index, uint8_t** begin, uint8_t** end) override
    {
      *begin = m_Block;
      *end = m_Block + (index == 0 ? sizeof(m_Block) : 3);
    }
    void UnlockCacheBlock(size_t) override {}
    // The size claimed for each block. Block 0 really has these 8 bytes, while later ones end
    // after 3.
    size_t GetCacheSize() const override { return sizeof(m_Block); }
    const char* GetPathName() const override { return "short"; }
    size_t GetCacheFileLength() const override { return 0; }

  private:
    // Serves as every block in turn. Later writes overlay earlier ones, which does no harm as the
    // content is not looked at.
    uint8_t m_Block[8];
  };

  TEST(CacheWrapWriter, ABlockThatIsTooShortFailsTheWrite)
  {
    ShortBlockWriter writer;
    CacheWrapWriter out;
    out.InitWrite(writer);
    const std::vector<uint8_t> data = CacheWrapPattern(20);
    // The first 8 of the 20 bytes fill block 0. Block 1 then ends after 3 bytes, too early for the
    // rest.
    out.Write(data.data(), data.size());
    EXPECT_FALSE(out.CompleteWriting());
  }

  class ResourceImageTest : public testing::Test
  {
  protected:
    TemporaryFolder folder;
  };

  TEST_F(ResourceImageTest, LoadedImageServesOnlyRangesInsideIt)
  {
    const std::vector<uint8_t> bytes = CacheWrapPattern(64);
    const LabeledString path = folder.Child("level0.res");
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), 64, path));
    ResourceImage image(path, false);
    ASSERT_EQ(image.GetSize(), 64u);
    // 60 + 4 = 64 is the last range that fits; one byte more is refused below.
    EXPECT_EQ(GetResourceImageData(&image, 60, 4, "level0"), image.GetData() + 60);
    EXPECT_EQ(image.GetData()[60], bytes[60]);

    LogCapture log;
    EXPECT_EQ(GetResourceImageData(&image, 60, 5, "level0"), nullptr);
    // SIZE_MAX + 2 wraps round to 1, so a check that merely added offset and size would let this
    // through.
    EXPECT_EQ(GetResourceImageData(&image, SIZE_MAX, 2, "level0"), nullptr);
    // A missing image is reported in the same way as a bad range, which makes three messages in
    // all.
    EXPECT_EQ(GetResourceImageData(nullptr, 0, 1, "level0"), nullptr);
    EXPECT_EQ(CountMessagesContaining(log.Take(), "Resource image for 'level0' couldn't be loaded!"), 3u);
  }

  TEST_F(ResourceImageTest, StreamedImageKeepsNoData)
  {
    const LabeledString path = folder.Child("level0.resS");
    ASSERT_TRUE(WriteBytesToFile("0123456789", 10, path));
    ResourceImage image(path, true);
    EXPECT_TRUE(image.IsStreamed());
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(image.GetPath(), path);
    // The size is known although no data is held: 2 + 8 reaches the end of the 10 bytes, and 2 + 9
    // passes it.
    EXPECT_TRUE(image.ContainsRange(2, 8));
    EXPECT_FALSE(image.ContainsRange(2, 9));
    LogCapture log;
    // The range is inside the file, but a streamed image has no memory to point into, so the
    // request still fails and is logged.
    EXPECT_EQ(GetResourceImageData(&image, 0, 1, "level0"), nullptr);
    EXPECT_EQ(CountMessagesContaining(log.Take(), "Resource image for 'level0' couldn't be loaded!"), 1u);
  }

  TEST_F(ResourceImageTest, UnreadableImageIsReportedAndHoldsNothing)
  {
    // Has to exist before the image, because the constructor already logs the failed load.
    LogCapture log;
    ResourceImage image(folder.Path(), false);  // a folder: no bytes to load
    EXPECT_EQ(image.GetSize(), 0u);
    EXPECT_EQ(GetResourceImageData(&image, 0, 1, "x"), nullptr);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(CountMessagesContaining(messages, "Resource image couldn't be loaded completely"), 1u);
    EXPECT_EQ(CountMessagesContaining(messages, "Resource image for 'x' couldn't be loaded!"), 1u);
  }
}
