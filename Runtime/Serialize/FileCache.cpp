/*
 * Serves data in fixed-size blocks: from a file with a limited set of resident blocks, from memory
 * blocks the caller owns, or into memory blocks that grow on demand. A user locks a block by
 * index, works between the begin and end it gets, and unlocks it by the same index. For the
 * readers, end stops at the valid bytes, so the final block may be short and one past the data is
 * empty. DirectRead copies a range and leaves nothing locked.
 */
#include "Runtime/Serialize/FileCache.h"

#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  const size_t kBlockAlignment = 4;

  // Where a block past the end of a memory cache begins and ends: it has no bytes.
  const uint8_t kNoBytes[1] = { 0 };

  size_t ValidBlockSize(size_t blockSize)
  {
    AssertIf(blockSize == 0 || blockSize % 4 != 0);
    // Block sizes are divisors later on, so zero is replaced by 4.
    return blockSize == 0 ? kBlockAlignment : blockSize;
  }

  // Bytes of block blockIndex in a source of the given length.
  size_t BytesInBlock(size_t blockIndex, size_t blockSize, size_t length)
  {
    // Rejects far indices before the multiplication can overflow. A length of 10 in blocks of 4
    // gives 4, 4, 2 and, from block 3 on, 0.
    if (blockIndex >= length / blockSize + 1)
      return 0;
    const size_t start = blockIndex * blockSize;
    return start >= length ? 0 : (length - start < blockSize ? length - start : blockSize);
  }
}

CacheReaderBase::~CacheReaderBase() = default;

const uint8_t* CacheReaderBase::GetAddressOfMemory()
{
  ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
  return nullptr;
}

CacheWriterBase::~CacheWriterBase() = default;

uint8_t* CacheWriterBase::GetAddressOfMemory()
{
  ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
  return nullptr;
}

// ---------------------------------------------------------------------------

FileCache::FileCache(std::string_view path, size_t cacheBlockSize, size_t maxCacheBlocks)
  : m_Blocks(STLAllocator<std::pair<const size_t, CacheBlock>>(kMemFile)),
    m_CacheBlockSize(ValidBlockSize(cacheBlockSize)),
    m_MaxCacheBlocks(maxCacheBlocks),
    m_FileSize(size_t(GetFileLength(path))),
    m_UseCounter(0),
    m_Path(path.data(), path.size())
{
  // A failed open is logged and the object stays in place; m_FileSize was already taken from the
  // path and sets every block length from here on.
  if (!m_File.Open(path, kReadPermission))
  {
    LabeledString message("Could not open file ");
    message += m_Path;
    message += " for read";
    ErrorString(message.c_str());
  }
}

// Frees pinned blocks too, so every cursor must have released its block by now.
FileCache::~FileCache()
{
  for (auto& entry : m_Blocks)
    BRIMO_FREE(kMemFile, entry.second.data);
  m_Blocks.clear();
  m_File.Close();
}

size_t FileCache::BlockLength(size_t blockIndex) const
{
  return BytesInBlock(blockIndex, m_CacheBlockSize, m_FileSize);
}

void FileCache::FreeLeastRecentlyUsedBlock()
{
  // A linear scan for the smallest lastUse among unpinned blocks: with uses 5 (pinned), 7 and 9,
  // the block with 7 goes.
  BlockTable::iterator oldest = m_Blocks.end();
  for (BlockTable::iterator i = m_Blocks.begin(); i != m_Blocks.end(); ++i)
    if (i->second.lockCount == 0 && (oldest == m_Blocks.end() || i->second.lastUse < oldest->second.lastUse))
      oldest = i;
  // Every block pinned: the table grows past its maximum instead.
  if (oldest == m_Blocks.end())
    return;
  BRIMO_FREE(kMemFile, oldest->second.data);
  m_Blocks.erase(oldest);
}

void FileCache::LockCacheBlock(size_t blockIndex, const uint8_t** begin, const uint8_t** end)
{
  BlockTable::iterator found = m_Blocks.find(blockIndex);
  if (found == m_Blocks.end())
  {
    // Makes room before inserting, so the table grows past its maximum only when nothing could be
    // freed.
    if (m_Blocks.size() >= m_MaxCacheBlocks)
      FreeLeastRecentlyUsedBlock();
    CacheBlock block;
    block.data = static_cast<uint8_t*>(BRIMO_MALLOC_ALIGNED(kMemFile, m_CacheBlockSize, kBlockAlignment));
    block.index = blockIndex;
    block.lockCount = 0;
    block.lastUse = 0;
    const size_t length = BlockLength(blockIndex);
    // A file cut short since its size was taken reads as zeros, never as
    // whatever the memory held before.
    if (length > 0 && m_File.Read(int64_t(blockIndex * m_CacheBlockSize), block.data, int64_t(length)) != int64_t(length))
      memset(block.data, 0, length);
    found = m_Blocks.emplace(blockIndex, block).first;
  }
  ++m_UseCounter;
  found->second.lockCount++;
  found->second.lastUse = m_UseCounter;
  *begin = found->second.data;
  *end = found->second.data + BlockLength(blockIndex);
}

void FileCache::UnlockCacheBlock(size_t blockIndex)
{
  BlockTable::iterator found = m_Blocks.find(blockIndex);
  if (found == m_Blocks.end() || found->second.lockCount <= 0)
  {
    AssertString("Unlocking a file cache block that is not locked");
    return;
  }
  // A released block stays resident for reuse; only a table that outgrew its maximum gives one up,
  // the least recently used, which need not be this one.
  if (--found->second.lockCount == 0 && m_Blocks.size() > m_MaxCacheBlocks)
    FreeLeastRecentlyUsedBlock();
}

// Reads straight from the file and leaves the resident blocks and their use order alone; false
// means fewer bytes arrived than asked for.
bool FileCache::DirectRead(uint8_t* dest, size_t position, size_t size)
{
  if (position > m_FileSize || size > m_FileSize - position)
    FatalErrorString("m_FileSize - position < size");
  return m_File.Read(int64_t(position), dest, int64_t(size)) == int64_t(size);
}

// ---------------------------------------------------------------------------

MemoryCacheReader::MemoryCacheReader(const uint8_t* const* blocks, size_t fileLength, size_t blockSize)
  : m_Blocks(blocks), m_FileLength(fileLength), m_BlockSize(ValidBlockSize(blockSize))
{
}

// Hands out the caller's own memory without copying, so those blocks must outlive each use of the
// pointers.
void MemoryCacheReader::LockCacheBlock(size_t blockIndex, const uint8_t** begin, const uint8_t** end)
{
  const size_t length = BytesInBlock(blockIndex, m_BlockSize, m_FileLength);
  // Blocks that start at or past the end may not exist in the caller's list.
  if (length == 0)
  {
    *begin = *end = kNoBytes;
    return;
  }
  *begin = m_Blocks[blockIndex];
  *end = *begin + length;
}

bool MemoryCacheReader::DirectRead(uint8_t* dest, size_t position, size_t size)
{
  if (position > m_FileLength || size > m_FileLength - position)
    return false;
  // For size 0 at position 0, the position + size - 1 below would wrap.
  if (size == 0)
    return true;
  const size_t last = (position + size - 1) / m_BlockSize;
  for (size_t block = position / m_BlockSize; block <= last; ++block)
  {
    const uint8_t* begin;
    const uint8_t* end;
    LockCacheBlock(block, &begin, &end);
    // With blocks of 4, 5 bytes from position 6 take offsets 2 and 3 of block 1, then 0 to 2 of
    // block 2.
    const size_t blockStart = block * m_BlockSize;
    const size_t from = position > blockStart ? position - blockStart : 0;
    const size_t to = position + size - blockStart < size_t(end - begin) ? position + size - blockStart : size_t(end - begin);
    memcpy(dest + (blockStart + from - position), begin + from, to - from);
    UnlockCacheBlock(block);
  }
  return true;
}

// ---------------------------------------------------------------------------

MemoryCacheWriter::MemoryCacheWriter(MemLabelId blockLabel, MemLabelId arrayLabel, size_t initialBlockCapacity)
  : m_FileLength(0), m_LockCount(0), m_BlockLabel(blockLabel), m_Blocks(arrayLabel)
{
  m_Blocks.reserve(initialBlockCapacity);
}

MemoryCacheWriter::~MemoryCacheWriter()
{
  ResizeBlocks(0);
}

void MemoryCacheWriter::ResizeBlocks(size_t count)
{
  while (m_Blocks.size() > count)
  {
    BRIMO_FREE(m_BlockLabel, m_Blocks.back());
    m_Blocks.pop_back();
  }
  // The array holds pointers, so growing it does not move the blocks, and addresses already handed
  // out stay good.
  while (m_Blocks.size() < count)
    m_Blocks.push_back(static_cast<uint8_t*>(BRIMO_MALLOC_ALIGNED(m_BlockLabel, kBlockSize, kBlockAlignment)));
}

void MemoryCacheWriter::LockCacheBlock(size_t blockIndex, uint8_t** begin, uint8_t** end)
{
  if (blockIndex >= m_Blocks.size())
    ResizeBlocks(blockIndex + 1);
  *begin = m_Blocks[blockIndex];
  *end = *begin + kBlockSize;
  ++m_LockCount;
}

void MemoryCacheWriter::UnlockCacheBlock(size_t)
{
  --m_LockCount;
}

bool MemoryCacheWriter::CompleteWriting(size_t size)
{
  m_FileLength = size;
  // Frees blocks past the data but keeps at least one: size 0 leaves 1 block, and exactly
  // kBlockSize leaves 2. Pointers into the freed blocks must no longer be used.
  ResizeBlocks(size / kBlockSize + 1);
  return true;
}
