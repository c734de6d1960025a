/*
 * Moves bytes between objects and block caches through a reader and a writer cursor, and loads
 * side images of bulk data. Each cursor pins at most one block and works between m_Begin and
 * m_End; the header's inline calls serve what fits there, and the slow paths here change blocks.
 * InitRead or InitWrite must come first, as they set the cache and block size. A cursor that fails
 * leaves no room in its block, so later calls land in the slow path.
 */
#include "Runtime/Serialize/CacheWrap.h"

#include <cstdint>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // Where a cursor with no block points: it holds no bytes, so the next
  // access takes the slow path and locks the block it needs.
  const uint8_t kDetached[1] = { 0 };
}

CacheWrapReader::~CacheWrapReader()
{
  Unlock();
}

void CacheWrapReader::InitRead(CacheReaderBase& cache, size_t position, size_t size, size_t alignOrigin)
{
  m_AlignOrigin = alignOrigin;
  // The pinned block belongs to the old cache, so it is released before m_Cache changes.
  Unlock();
  m_Cache = &cache;
  m_BlockSize = cache.GetCacheSize();
  m_RangeStart = position;
  // Saturates instead of wrapping; CheckRange still limits such a range by the file length.
  m_RangeEnd = size > SIZE_MAX - position ? SIZE_MAX : position + size;
  m_OutOfBounds = false;
  Detach(position);
  LockBlockAt(position);
}

size_t CacheWrapReader::EndRead()
{
  const size_t position = GetPosition();
  CheckRange(position, 0);
  Unlock();
  return position;
}

void CacheWrapReader::Unlock()
{
  if (m_LockedBlock != kNoBlock)
  {
    m_Cache->UnlockCacheBlock(m_LockedBlock);
    m_LockedBlock = kNoBlock;
  }
}

// With all three pointers equal no bytes remain, and GetPosition returns m_BlockStart, which here
// is the exact position rather than a block's start.
void CacheWrapReader::Detach(size_t position)
{
  Unlock();
  m_BlockStart = position;
  m_Begin = m_Cursor = m_End = kDetached;
}

void CacheWrapReader::CheckRange(size_t position, size_t size)
{
  if (m_OutOfBounds)
    return;
  // Subtracts from the limits rather than adding to position, so huge values cannot wrap. In a
  // range from 100 to 200, 10 bytes at 190 pass (200 - 10 = 190), while 16 fail (190 > 184).
  const size_t fileLength = m_Cache->GetCacheFileLength();
  const bool outside = size > fileLength || position > fileLength - size ||
                       size > m_RangeEnd || position > m_RangeEnd - size ||
                       position < m_RangeStart;
  if (outside)
    ReportOutOfBounds();
}

void CacheWrapReader::ReportOutOfBounds()
{
  if (m_OutOfBounds)
    return;
  // Reported once per cursor; every later read yields zeros without a word.
  LabeledString message("The file '");
  message += m_Cache->GetPathName();
  message += "' is corrupted! Remove it and launch brimo again!\n[Position out of bounds!]";
  FatalErrorString(message.c_str());
  m_OutOfBounds = true;
  // Leaves no bytes in the block, so a later non-empty Read goes to ReadSlow and gets zeros.
  m_End = m_Cursor;
}

void CacheWrapReader::LockBlockAt(size_t position)
{
  CheckRange(position, 0);
  if (m_OutOfBounds)
    return;
  // With 4096-byte blocks and a range ending at 10100, position 10000 lies in block 2, which
  // starts at 8192: a full block is cut to 1908 bytes and the cursor set 1808 bytes in.
  const size_t blockIndex = position / m_BlockSize;
  if (blockIndex != m_LockedBlock)
  {
    Unlock();
    const uint8_t* begin;
    const uint8_t* end;
    m_Cache->LockCacheBlock(blockIndex, &begin, &end);
    m_LockedBlock = blockIndex;
    m_BlockStart = blockIndex * m_BlockSize;
    // Every block ends at the range end at the latest, so the in-place reads
    // never see bytes of the next object.
    if (size_t(end - begin) > m_RangeEnd - m_BlockStart)
      end = begin + (m_RangeEnd - m_BlockStart);
    m_Begin = begin;
    m_End = end;
  }
  const size_t offset = position - m_BlockStart;
  if (offset > size_t(m_End - m_Begin))
  {
    // The cache gave a shorter block than its length promises.
    Detach(position);
    ReportOutOfBounds();
    return;
  }
  m_Cursor = m_Begin + offset;
}

void CacheWrapReader::ReadSlow(void* dest, size_t n)
{
  uint8_t* out = static_cast<uint8_t*>(dest);
  size_t position = GetPosition();
  // Checks the whole read up front, so one that would leave the range yields only zeros, not a
  // partial copy.
  CheckRange(position, n);
  while (n > 0 && !m_OutOfBounds)
  {
    LockBlockAt(position);
    const size_t take = n < size_t(m_End - m_Cursor) ? n : size_t(m_End - m_Cursor);
    // No progress means the cache holds less than the range promised; without this test the loop
    // would not end.
    if (take == 0)
    {
      ReportOutOfBounds();
      break;
    }
    memcpy(out, m_Cursor, take);
    m_Cursor += take;
    out += take;
    position += take;
    n -= take;
  }
  if (n > 0)
    memset(out, 0, n);
}

void CacheWrapReader::ReadLarge(void* dest, size_t n)
{
  if (n == 0)
    return;
  if (n <= size_t(m_End - m_Cursor))
  {
    memcpy(dest, m_Cursor, n);
    m_Cursor += n;
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(dest);
  size_t position = GetPosition();
  CheckRange(position, n);
  if (m_OutOfBounds)
  {
    memset(out, 0, n);
    return;
  }
  // Splits the read at block boundaries: with 4096-byte blocks, 10000 bytes from position 4000
  // become a head of 96, two whole blocks (8192) and a tail of 1712.
  const size_t intoBlock = position % m_BlockSize;
  if (intoBlock != 0)
  {
    const size_t head = n < m_BlockSize - intoBlock ? n : m_BlockSize - intoBlock;
    ReadSlow(out, head);
    out += head;
    position += head;
    n -= head;
  }
  const size_t whole = n / m_BlockSize * m_BlockSize;
  if (whole > 0)
  {
    // Straight from the cache into place, so bulk data is not copied twice.
    if (!m_Cache->DirectRead(out, position, whole))
      memset(out, 0, whole);
    out += whole;
    position += whole;
    n -= whole;
    Detach(position);
  }
  if (n > 0)
    ReadSlow(out, n);
}

void CacheWrapReader::Skip(size_t n)
{
  if (n <= size_t(m_End - m_Cursor))
  {
    m_Cursor += n;
    return;
  }
  const size_t position = GetPosition();
  // A wrapped sum could land back inside the range and pass the check.
  if (n > SIZE_MAX - position)
  {
    ReportOutOfBounds();
    return;
  }
  CheckRange(position + n, 0);
  if (!m_OutOfBounds)
    Detach(position + n);
}

void CacheWrapReader::SetPositionSlow(size_t position)
{
  CheckRange(position, 0);
  if (!m_OutOfBounds)
    Detach(position);
}

// ---------------------------------------------------------------------------

CacheWrapWriter::~CacheWrapWriter()
{
  if (m_LockedBlock != kNoBlock)
    m_Cache->UnlockCacheBlock(m_LockedBlock);
}

void CacheWrapWriter::InitWrite(CacheWriterBase& cache)
{
  if (m_LockedBlock != kNoBlock)
    m_Cache->UnlockCacheBlock(m_LockedBlock);
  m_LockedBlock = kNoBlock;
  m_Cache = &cache;
  m_BlockSize = cache.GetCacheSize();
  m_Failed = false;
  LockBlock(0);
}

void CacheWrapWriter::LockBlock(size_t blockIndex)
{
  if (m_LockedBlock != kNoBlock)
    m_Cache->UnlockCacheBlock(m_LockedBlock);
  uint8_t* begin;
  uint8_t* end;
  m_Cache->LockCacheBlock(blockIndex, &begin, &end);
  m_LockedBlock = blockIndex;
  m_BlockIndex = blockIndex;
  m_Begin = m_Cursor = begin;
  m_End = end;
  // A block without its full size would break the position count: write no
  // more and report the failure at completion.
  if (begin == nullptr || size_t(end - begin) != m_BlockSize)
  {
    m_Failed = true;
    m_End = m_Cursor;
  }
}

void CacheWrapWriter::WriteSlow(const void* source, size_t n)
{
  const uint8_t* in = static_cast<const uint8_t*>(source);
  for (;;)
  {
    const size_t take = n < size_t(m_End - m_Cursor) ? n : size_t(m_End - m_Cursor);
    // A failed block may have null pointers, which memcpy must not get even for zero bytes.
    if (take > 0)
      memcpy(m_Cursor, in, take);
    m_Cursor += take;
    in += take;
    n -= take;
    // The next block is locked only while bytes remain, so a write that exactly fills a block
    // leaves the cursor at its end.
    if (n == 0 || m_Failed)
      return;
    LockBlock(m_BlockIndex + 1);
  }
}

void CacheWrapWriter::Align()
{
  static const uint8_t kZeros[4] = { 0, 0, 0, 0 };
  // From position 7 this writes 1 byte; from 8 the outer % 4 turns 4 into 0.
  Write(kZeros, (4 - GetPosition() % 4) % 4);
}

bool CacheWrapWriter::CompleteWriting()
{
  const size_t size = GetPosition();
  // The block is released first because the cache may free blocks once it has the final size.
  if (m_LockedBlock != kNoBlock)
    m_Cache->UnlockCacheBlock(m_LockedBlock);
  m_LockedBlock = kNoBlock;
  return m_Cache->CompleteWriting(size) && !m_Failed;
}

// ---------------------------------------------------------------------------

ResourceImage::ResourceImage(std::string_view path, bool streamed)
  : m_Data(nullptr), m_Size(size_t(GetFileLength(path))), m_Path(path.data(), path.size()), m_Streamed(streamed)
{
  if (streamed)
    return;
  // An empty file still gets 4 bytes, so null data means streamed or failed.
  m_Data = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemResource, m_Size == 0 ? 4 : m_Size, 4));
  if (m_Data == nullptr)
  {
    m_Size = 0;
    ErrorString("Resource image couldn't be loaded completely");
    return;
  }
  if (!ReadFromFile(path, m_Data, 0, int64_t(m_Size)))
  {
    // What could not be read reads as zeros, never as stale memory.
    memset(m_Data, 0, m_Size);
    ErrorString("Resource image couldn't be loaded completely");
  }
}

ResourceImage::~ResourceImage()
{
  if (m_Data != nullptr)
    BRIMO_FREE(kMemResource, m_Data);
}

uint8_t* GetResourceImageData(const ResourceImage* image, size_t offset, size_t size, const char* readerPath)
{
  if (image == nullptr || image->IsStreamed() || !image->ContainsRange(offset, size))
  {
    LabeledString message("Resource image for '");
    message += readerPath;
    message += "' couldn't be loaded!";
    ErrorString(message.c_str());
    return nullptr;
  }
  // Points into the image's own buffer, so it is valid only as long as the image lives.
  return image->GetData() + offset;
}
