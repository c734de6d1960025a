#pragma once
// Block caches: the byte sources and sinks under every object read and write.
//
// A reader cache (CacheReaderBase) hands out fixed-size blocks of a file or of
// memory on request; a block stays valid while it is locked. FileCache keeps
// only a few blocks of a file on disk resident; MemoryCacheReader walks blocks
// that already sit in memory. A writer cache (CacheWriterBase) hands out blocks
// to fill; MemoryCacheWriter grows a list of 256-byte blocks.
//
// Positions are byte offsets from the start of the cache. Block i covers
// [i * block size, (i + 1) * block size); the last block is short, and a block
// that lies wholly past the end has no bytes (begin == end). None of these
// classes locks: a cache belongs to one serialized file, whose owner
// serialises every access.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

class CacheReaderBase
{
public:
  virtual ~CacheReaderBase();
  // Copies size bytes at position straight into dest, bypassing the resident
  // blocks. True when all of them were there.
  virtual bool DirectRead(uint8_t* dest, size_t position, size_t size) = 0;
  // Makes block blockIndex resident and pinned; [*begin, *end) are its bytes.
  virtual void LockCacheBlock(size_t blockIndex, const uint8_t** begin, const uint8_t** end) = 0;
  virtual void UnlockCacheBlock(size_t blockIndex) = 0;
  // The block size in bytes (a multiple of 4).
  virtual size_t GetCacheSize() const = 0;
  // A name for messages.
  virtual const char* GetPathName() const = 0;
  virtual size_t GetCacheFileLength() const = 0;
  // The data as one contiguous run, where the cache has one; else null (logged).
  virtual const uint8_t* GetAddressOfMemory();
};

// The block cache over a file on disk. The file's size is taken once, when the
// cache is made; at most maxCacheBlocks unpinned blocks stay resident.
class FileCache : public CacheReaderBase
{
public:
  FileCache(std::string_view path, size_t cacheBlockSize, size_t maxCacheBlocks);
  ~FileCache() override;
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  bool DirectRead(uint8_t* dest, size_t position, size_t size) override;
  void LockCacheBlock(size_t blockIndex, const uint8_t** begin, const uint8_t** end) override;
  void UnlockCacheBlock(size_t blockIndex) override;
  size_t GetCacheSize() const override { return m_CacheBlockSize; }
  const char* GetPathName() const override { return m_Path.c_str(); }
  size_t GetCacheFileLength() const override { return m_FileSize; }

  // How many blocks are resident now (pinned or not).
  size_t GetResidentBlockCount() const { return m_Blocks.size(); }

private:
  struct CacheBlock
  {
    uint8_t* data;
    size_t index;
    int32_t lockCount;
    int32_t lastUse;
  };
  typedef std::map<size_t, CacheBlock, std::less<size_t>, STLAllocator<std::pair<const size_t, CacheBlock>>> BlockTable;

  size_t BlockLength(size_t blockIndex) const;
  void FreeLeastRecentlyUsedBlock();

  BlockTable m_Blocks;
  size_t m_CacheBlockSize;
  size_t m_MaxCacheBlocks;
  size_t m_FileSize;
  int32_t m_UseCounter;
  LabeledString m_Path;
  File m_File;
};

// The block cache over blocks that already sit in memory. It owns and copies
// nothing: blocks[i] must hold the bytes of block i for every block that
// starts before fileLength.
class MemoryCacheReader : public CacheReaderBase
{
public:
  MemoryCacheReader(const uint8_t* const* blocks, size_t fileLength, size_t blockSize);

  bool DirectRead(uint8_t* dest, size_t position, size_t size) override;
  void LockCacheBlock(size_t blockIndex, const uint8_t** begin, const uint8_t** end) override;
  void UnlockCacheBlock(size_t) override {}
  size_t GetCacheSize() const override { return m_BlockSize; }
  const char* GetPathName() const override { return "none"; }
  size_t GetCacheFileLength() const override { return m_FileLength; }
  const uint8_t* GetAddressOfMemory() override { return m_FileLength == 0 ? nullptr : m_Blocks[0]; }

private:
  const uint8_t* const* m_Blocks;
  size_t m_FileLength;
  size_t m_BlockSize;
};

class CacheWriterBase
{
public:
  virtual ~CacheWriterBase();
  // The final length is known; true when the writer could keep it all.
  virtual bool CompleteWriting(size_t size) = 0;
  // Makes block blockIndex writable; [*begin, *end) is room for its bytes.
  virtual void LockCacheBlock(size_t blockIndex, uint8_t** begin, uint8_t** end) = 0;
  virtual void UnlockCacheBlock(size_t blockIndex) = 0;
  virtual size_t GetCacheSize() const = 0;
  virtual const char* GetPathName() const = 0;
  virtual size_t GetCacheFileLength() const = 0;
  virtual uint8_t* GetAddressOfMemory();
};

// A writer into a growing list of 256-byte blocks, read back with a
// MemoryCacheReader over GetBlocks().
class MemoryCacheWriter : public CacheWriterBase
{
public:
  static constexpr size_t kBlockSize = 256;

  // Blocks come from blockLabel, the block list from arrayLabel, with room
  // for initialBlockCapacity block pointers before it first grows.
  MemoryCacheWriter(MemLabelId blockLabel, MemLabelId arrayLabel, size_t initialBlockCapacity = 0);
  ~MemoryCacheWriter() override;
  MemoryCacheWriter(const MemoryCacheWriter&) = delete;
  MemoryCacheWriter& operator=(const MemoryCacheWriter&) = delete;

  bool CompleteWriting(size_t size) override;
  void LockCacheBlock(size_t blockIndex, uint8_t** begin, uint8_t** end) override;
  void UnlockCacheBlock(size_t blockIndex) override;
  size_t GetCacheSize() const override { return kBlockSize; }
  const char* GetPathName() const override { return "MemoryStream"; }
  size_t GetCacheFileLength() const override { return m_FileLength; }

  uint8_t* const* GetBlocks() const { return m_Blocks.data(); }
  size_t GetBlockCount() const { return m_Blocks.size(); }
  int32_t GetLockCount() const { return m_LockCount; }

private:
  void ResizeBlocks(size_t count);

  size_t m_FileLength;
  int32_t m_LockCount;
  MemLabelId m_BlockLabel;
  dynamic_array<uint8_t*> m_Blocks;
};
