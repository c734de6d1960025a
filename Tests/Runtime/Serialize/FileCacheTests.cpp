/*
 * Checks the block caches that serialized files are read and written through: one over a file on
 * disk, one over blocks already in memory, and a writer that grows by blocks. Reading follows one
 * path: lock a block by index, use the begin and end pointers, then unlock it. The lock pins the
 * block, so the pointers may be used only until the unlock. The disk tests share a fixture that
 * writes a 40-byte file, which blocks of 16 split into 16, 16 and 8 bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
  // Multiplying by 7, an odd number, makes the low byte repeat only after 256 positions. The 40
  // bytes used here therefore all differ, and a block taken from a wrong offset can't compare
  // equal by chance.
  std::vector<uint8_t> FileCachePattern(size_t length)
  {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
      bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
  }

  // Changes bytes on disk behind the cache's back (the cache's shared lock is advisory).
  void Overwrite(const LabeledString& path, size_t position, uint8_t value)
  {
    // Mode "r+b" changes the byte in place; "wb" would cut the file to nothing first. The close
    // flushes the byte, so a later block read sees it.
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, int32_t(position), SEEK_SET);
    fputc(value, f);
    fclose(f);
  }

  class FileCacheTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      bytes = FileCachePattern(40);
      path = folder.Child("data");
      ASSERT_TRUE(WriteBytesToFile(bytes.data(), int64_t(bytes.size()), path));
    }

    TemporaryFolder folder;
    LabeledString path;
    std::vector<uint8_t> bytes;
  };

  TEST_F(FileCacheTest, BlocksHoldTheFileAndTheLastOneIsShort)
  {
    FileCache cache(path, 16, 2);
    EXPECT_EQ(cache.GetCacheFileLength(), 40u);
    EXPECT_EQ(cache.GetCacheSize(), 16u);
    EXPECT_STREQ(cache.GetPathName(), path.c_str());
    // Block 2 starts at 32 and has 40 - 32 = 8 bytes left. Block 3 would start at 48, past the
    // end, and gives an empty range instead of an error.
    const size_t lengths[] = { 16, 16, 8, 0 };
    for (size_t i = 0; i < 4; ++i)
    {
      const uint8_t* begin;
      const uint8_t* end;
      cache.LockCacheBlock(i, &begin, &end);
      ASSERT_EQ(size_t(end - begin), lengths[i]) << "block " << i;
      EXPECT_TRUE(std::equal(begin, end, bytes.begin() + i * 16));
      cache.UnlockCacheBlock(i);
    }
  }

  TEST_F(FileCacheTest, LeastRecentlyUsedUnpinnedBlockMakesRoom)
  {
    FileCache cache(path, 16, 2);
    const uint8_t* begin;
    const uint8_t* end;
    cache.LockCacheBlock(0, &begin, &end);
    cache.UnlockCacheBlock(0);
    cache.LockCacheBlock(1, &begin, &end);
    cache.UnlockCacheBlock(1);
    cache.LockCacheBlock(0, &begin, &end);  // block 1 is now the older one
    cache.UnlockCacheBlock(0);

    // These bytes tell a cached block from one read again. Block 0 began with 3 and block 1 with
    // 16 * 7 + 3 = 115, so 0xAA or 0xBB can only come from a new disk read.
    Overwrite(path, 0, 0xAA);
    Overwrite(path, 16, 0xBB);
    // Two blocks are the limit, so block 2 needs a place, and block 1 gives up its own because
    // block 0 was locked after it.
    cache.LockCacheBlock(2, &begin, &end);
    cache.UnlockCacheBlock(2);
    EXPECT_EQ(cache.GetResidentBlockCount(), 2u);

    cache.LockCacheBlock(0, &begin, &end);  // still resident: the old byte
    EXPECT_EQ(begin[0], bytes[0]);
    cache.UnlockCacheBlock(0);
    cache.LockCacheBlock(1, &begin, &end);  // was dropped: read again
    EXPECT_EQ(begin[0], 0xBB);
    cache.UnlockCacheBlock(1);
  }

  TEST_F(FileCacheTest, PinnedBlocksAreNeverDroppedAndTheTableShrinksBackOnUnlock)
  {
    // The limit is one block, yet three are pinned at once. The table has to grow past the limit,
    // as dropping a pinned block would leave its pointers dangling.
    FileCache cache(path, 16, 1);
    const uint8_t* b[3];
    const uint8_t* e[3];
    for (size_t i = 0; i < 3; ++i)
      cache.LockCacheBlock(i, &b[i], &e[i]);
    EXPECT_EQ(cache.GetResidentBlockCount(), 3u);
    EXPECT_EQ(b[0][5], bytes[5]);  // still valid while pinned
    cache.UnlockCacheBlock(0);
    EXPECT_EQ(cache.GetResidentBlockCount(), 2u);
    cache.UnlockCacheBlock(1);
    EXPECT_EQ(cache.GetResidentBlockCount(), 1u);
    // The last block stays resident after its unlock because one block is within the limit.
    cache.UnlockCacheBlock(2);
    EXPECT_EQ(cache.GetResidentBlockCount(), 1u);
  }

  TEST_F(FileCacheTest, DirectReadAndItsLimits)
  {
    FileCache cache(path, 16, 2);
    std::vector<uint8_t> out(20);
    // The arguments are destination, position and size. 20 + 20 ends exactly at byte 40, which is
    // still allowed; the read at 30 below has only 10 bytes left for 20.
    EXPECT_TRUE(cache.DirectRead(out.data(), 20, 20));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 20));

    LogCapture log;
    EXPECT_FALSE(cache.DirectRead(out.data(), 30, 20));
    EXPECT_EQ(CountMessagesContaining(log.Take(), "m_FileSize - position < size"), 1u);
  }

  TEST_F(FileCacheTest, MissingFileIsReportedAndHasNoBytes)
  {
    LogCapture log;
    const LabeledString missing = folder.Child("missing");
    FileCache cache(missing, 16, 2);
    EXPECT_EQ(CountMessagesContaining(log.Take(), "Could not open file " + std::string(missing.c_str()) + " for read"), 1u);
    EXPECT_EQ(cache.GetCacheFileLength(), 0u);
    const uint8_t* begin;
    const uint8_t* end;
    // A cache without a file still answers a lock, with an empty range, so callers need no special
    // case and pair it with an unlock as usual.
    cache.LockCacheBlock(0, &begin, &end);
    EXPECT_EQ(begin, end);
    cache.UnlockCacheBlock(0);
    EXPECT_EQ(cache.GetAddressOfMemory(), nullptr);
    EXPECT_EQ(CountMessagesContaining(log.Take(), "GetAddressOfMemory called on CacheReaderBase which does not support it"), 1u);
  }

  TEST(MemoryCacheReader, BlocksPastTheEndHaveNoBytesAndAreNeverLookedUp)
  {
    const std::vector<uint8_t> bytes = FileCachePattern(40);
    // Only the blocks that start before the end exist.
    const uint8_t* blocks[3] = { bytes.data(), bytes.data() + 16, bytes.data() + 32 };
    MemoryCacheReader cache(blocks, 40, 16);
    EXPECT_EQ(cache.GetAddressOfMemory(), bytes.data());
    EXPECT_STREQ(cache.GetPathName(), "none");
    const uint8_t* begin;
    const uint8_t* end;
    cache.LockCacheBlock(2, &begin, &end);
    EXPECT_EQ(end - begin, 8);
    // Block 3 would start at 48 of 40 bytes. The pointer table has three entries, so the length
    // must be checked before the table is indexed.
    cache.LockCacheBlock(3, &begin, &end);
    EXPECT_EQ(begin, end);
    // With a 64-bit size_t, 2^60 * 16 wraps to 0, so a check on the multiplied offset would take
    // this index for block 0.
    cache.LockCacheBlock(size_t(1) << 60, &begin, &end);
    EXPECT_EQ(begin, end);

    std::vector<uint8_t> out(30);
    // Bytes 5 to 34 span three blocks: 11 from the first, 16 from the second and 3 from the third.
    EXPECT_TRUE(cache.DirectRead(out.data(), 5, 30));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 5));
    EXPECT_FALSE(cache.DirectRead(out.data(), 20, 30));
    // SIZE_MAX + 2 wraps to 1, which a check of position plus size against the length would let
    // through.
    EXPECT_FALSE(cache.DirectRead(out.data(), SIZE_MAX, 2));
  }

  TEST(MemoryCacheWriter, CompleteWritingKeepsOneBlockPastTheLength)
  {
    MemoryCacheWriter writer(kMemIOTemp, kMemFile, 256);
    uint8_t* begin;
    uint8_t* end;
    // Locking block 4 of an empty writer creates the blocks before it too, hence five.
    writer.LockCacheBlock(4, &begin, &end);
    EXPECT_EQ(end - begin, 256);
    EXPECT_EQ(writer.GetBlockCount(), 5u);
    EXPECT_EQ(writer.GetLockCount(), 1);
    writer.UnlockCacheBlock(4);
    EXPECT_EQ(writer.GetLockCount(), 0);

    // The block count is size / 256 + 1, so 255 needs one block and 256 already two. The sizes
    // first shrink the writer from five blocks to one and then grow it again to three.
    struct { size_t size; size_t blocks; } cases[] = { { 0, 1 }, { 255, 1 }, { 256, 2 }, { 600, 3 } };
    for (const auto& c : cases)
    {
      EXPECT_TRUE(writer.CompleteWriting(c.size));
      EXPECT_EQ(writer.GetBlockCount(), c.blocks) << c.size;
      EXPECT_EQ(writer.GetCacheFileLength(), c.size);
    }
    EXPECT_STREQ(writer.GetPathName(), "MemoryStream");
    LogCapture log;
    EXPECT_EQ(writer.GetAddressOfMemory(), nullptr);
    EXPECT_EQ(CountMessagesContaining(log.Take(), "GetAddressOfMemory called on CacheWriterBase which does not support it"), 1u);
  }
}
