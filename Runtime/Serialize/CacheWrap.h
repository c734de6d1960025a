#pragma once
// The cursors over block caches that every streamed object read and write goes
// through, and the resource images that hold objects' bulk data.
//
// CacheWrapReader reads one byte range (one object) of a CacheReaderBase. It
// never touches memory outside the cache's blocks: a read that would leave
// the range or the cache logs the corrupted-file message once, marks the
// cursor out of bounds and yields zeros from then on. The caller finds out
// through the position that EndRead returns (it will not match the object's
// stored size). Small values are copied straight out of the pinned block;
// only block crossings and bulk reads call into the cache.
//
// CacheWrapWriter writes a stream into a CacheWriterBase from block 0 on.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Utilities/LabeledString.h"

class CacheWrapReader
{
public:
  CacheWrapReader() = default;
  ~CacheWrapReader();
  CacheWrapReader(const CacheWrapReader&) = delete;
  CacheWrapReader& operator=(const CacheWrapReader&) = delete;

  // Starts reading [position, position + size) of cache. Padding is
  // measured from alignOrigin, the cache position where the stream begins:
  // a serialized file's first byte, which may lie anywhere in its container.
  void InitRead(CacheReaderBase& cache, size_t position, size_t size, size_t alignOrigin = 0);
  // Releases the block and returns the position reached.
  size_t EndRead();

  // Copies n bytes; zeros once out of bounds.
  void Read(void* dest, size_t n)
  {
    if (n <= size_t(m_End - m_Cursor))
    {
      memcpy(dest, m_Cursor, n);
      m_Cursor += n;
    }
    else
      ReadSlow(dest, n);
  }
  // The same for bulk data: whole blocks bypass the cache's resident blocks.
  void ReadLarge(void* dest, size_t n);
  template<class T>
  void ReadValue(T& value) { Read(&value, sizeof(T)); }
  // A stored bool is one byte, and any byte but 0 is true: copying another
  // byte into a bool would make every later test of it undefined.
  void ReadBool(bool& value)
  {
    uint8_t byte = 0;
    Read(&byte, 1);
    value = byte != 0;
  }
  void Skip(size_t n);
  // Moves the cursor to a position of the range, forwards or backwards (the
  // safe read finds fields out of stored order). Outside the range it marks
  // the cursor out of bounds like any read there. The pinned block may hold
  // bytes of the object before this one, so the range's start is tested
  // here too, not only on the slow path.
  void SetPosition(size_t position)
  {
    if (!m_OutOfBounds && position >= m_RangeStart && position < m_RangeEnd && position >= m_BlockStart &&
        position - m_BlockStart <= size_t(m_End - m_Begin))
      m_Cursor = m_Begin + (position - m_BlockStart);
    else
      SetPositionSlow(position);
  }
  // Skips to the next multiple of 4 from the start of the stream: writers
  // pad against the file's first byte, so an object packed at an odd offset
  // of its file, or a file mounted at an odd offset of a bundle, keeps its
  // padding where it was written.
  void Align() { Skip(PaddingAt(GetPosition())); }
  // Bytes of padding that follow a field ending at position.
  size_t PaddingAt(size_t position) const { return (4 - (position - m_AlignOrigin) % 4) % 4; }

  size_t GetPosition() const { return m_BlockStart + size_t(m_Cursor - m_Begin); }
  bool IsOutOfBounds() const { return m_OutOfBounds; }
  size_t GetRangeStart() const { return m_RangeStart; }
  size_t GetRangeEnd() const { return m_RangeEnd; }
  CacheReaderBase* GetCache() const { return m_Cache; }

  // Logs the corrupted-file message and marks the cursor when [position,
  // position + size) is not wholly inside both the range and the cache.
  void CheckRange(size_t position, size_t size);
  // The same for data found inconsistent some other way: logs the message
  // (once per cursor) and marks the cursor out of bounds.
  void ReportOutOfBounds();

private:
  static constexpr size_t kNoBlock = ~size_t(0);

  void ReadSlow(void* dest, size_t n);
  void SetPositionSlow(size_t position);
  void LockBlockAt(size_t position);
  // Leaves no block locked, with the position at position; the next access locks.
  void Detach(size_t position);
  void Unlock();

  const uint8_t* m_Cursor = nullptr;
  const uint8_t* m_Begin = nullptr;
  const uint8_t* m_End = nullptr;  // the locked block's end, cut at the range end
  CacheReaderBase* m_Cache = nullptr;
  size_t m_LockedBlock = kNoBlock;
  size_t m_BlockStart = 0;  // cache position of m_Begin
  size_t m_BlockSize = 0;
  size_t m_RangeStart = 0;
  size_t m_RangeEnd = 0;
  size_t m_AlignOrigin = 0;
  bool m_OutOfBounds = false;
};

class CacheWrapWriter
{
public:
  CacheWrapWriter() = default;
  ~CacheWrapWriter();
  CacheWrapWriter(const CacheWrapWriter&) = delete;
  CacheWrapWriter& operator=(const CacheWrapWriter&) = delete;

  // Starts writing at position 0 of cache.
  void InitWrite(CacheWriterBase& cache);
  // Releases the block and tells the cache the final length (the position
  // reached). False when the cache refused it or a block could not be had.
  bool CompleteWriting();

  void Write(const void* source, size_t n)
  {
    if (n <= size_t(m_End - m_Cursor))
    {
      memcpy(m_Cursor, source, n);
      m_Cursor += n;
    }
    else
      WriteSlow(source, n);
  }
  template<class T>
  void WriteValue(const T& value) { Write(&value, sizeof(T)); }
  // Writes zero bytes up to the next multiple of 4.
  void Align();

  size_t GetPosition() const { return m_BlockIndex * m_BlockSize + size_t(m_Cursor - m_Begin); }

private:
  static constexpr size_t kNoBlock = ~size_t(0);

  void WriteSlow(const void* source, size_t n);
  void LockBlock(size_t blockIndex);

  uint8_t* m_Cursor = nullptr;
  uint8_t* m_Begin = nullptr;
  uint8_t* m_End = nullptr;
  size_t m_BlockIndex = 0;
  size_t m_LockedBlock = kNoBlock;
  size_t m_BlockSize = 0;
  CacheWriterBase* m_Cache = nullptr;
  bool m_Failed = false;
};

// A side file of a serialized file that holds objects' bulk data, which they
// reference by offset and size. Non-streamed images are read whole into
// memory; a streamed ("resS") image keeps its path and length only, and its
// users read their bytes from the file themselves.
class ResourceImage
{
public:
  ResourceImage(std::string_view path, bool streamed);
  ~ResourceImage();
  ResourceImage(const ResourceImage&) = delete;
  ResourceImage& operator=(const ResourceImage&) = delete;

  bool IsStreamed() const { return m_Streamed; }
  // Null for a streamed image.
  uint8_t* GetData() const { return m_Data; }
  // Bytes in the image (the file's length for a streamed image).
  size_t GetSize() const { return m_Size; }
  const LabeledString& GetPath() const { return m_Path; }

  // True when [offset, offset + size) lies inside the image.
  bool ContainsRange(size_t offset, size_t size) const { return offset <= m_Size && size <= m_Size - offset; }

private:
  uint8_t* m_Data;
  size_t m_Size;
  LabeledString m_Path;
  bool m_Streamed;
};

// The image's bytes [offset, offset + size) for the read visitors. Without an
// image, for a streamed one, or when the bytes are not all inside it, logs
// "Resource image for '<readerPath>' couldn't be loaded!" and returns null.
uint8_t* GetResourceImageData(const ResourceImage* image, size_t offset, size_t size, const char* readerPath);
