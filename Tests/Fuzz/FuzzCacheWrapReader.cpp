// Drives the block reader with ranges and read lengths taken from the input,
// as a serialized file's object table and fields would give them. Every block
// is its own heap allocation of exactly its length, so any read past a block
// is caught by the address sanitizer; bytes read inside the range must equal
// the data, and a read that leaves the range yields only zeros.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "Runtime/Serialize/CacheWrap.h"

namespace
{
  struct Input
  {
    const uint8_t* data;
    size_t size;
    uint32_t Take32()
    {
      uint32_t value = 0;
      const size_t n = size < 4 ? size : 4;
      memcpy(&value, data, n);
      data += n;
      size -= n;
      return value;
    }
    uint8_t Take8() { return uint8_t(Take32() & 0xFF); }
  };

  void Check(bool condition)
  {
    if (!condition)
      abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Input in { data, size };
  const size_t blockSize = 4 * (1 + in.Take8() % 16);
  const size_t contentLength = in.Take8() * 3;
  std::vector<uint8_t> content(contentLength);
  for (size_t i = 0; i < contentLength; ++i)
    content[i] = uint8_t(i * 31 + 7);

  std::vector<std::unique_ptr<uint8_t[]>> owned;
  std::vector<const uint8_t*> blocks;
  for (size_t start = 0; start < contentLength; start += blockSize)
  {
    const size_t length = contentLength - start < blockSize ? contentLength - start : blockSize;
    owned.emplace_back(new uint8_t[length]);
    memcpy(owned.back().get(), content.data() + start, length);
    blocks.push_back(owned.back().get());
  }
  MemoryCacheReader cache(blocks.data(), contentLength, blockSize);

  // The range may start or end anywhere, including far outside the data.
  const size_t rangeStart = in.Take8() % 4 == 0 ? in.Take32() : in.Take8();
  const size_t rangeSize = in.Take8() % 4 == 0 ? in.Take32() : in.Take8();
  CacheWrapReader reader;
  reader.InitRead(cache, rangeStart, rangeSize);

  std::vector<uint8_t> out;
  while (in.size > 0)
  {
    const uint8_t op = in.Take8();
    const size_t n = op & 0x80 ? in.Take32() : in.Take8();
    const size_t before = reader.GetPosition();
    switch (op % 5)
    {
      case 0:
      case 1:
      {
        const size_t length = n % 4096;
        out.assign(length + 1, 0xCD);  // never a null buffer, even for 0 bytes
        if (op % 5 == 0 && length <= blockSize)
          reader.Read(out.data(), length);
        else
          reader.ReadLarge(out.data(), length);
        if (reader.IsOutOfBounds())
        {
          for (size_t i = 0; i < length; ++i)
            Check(out[i] == 0);
        }
        else
        {
          Check(reader.GetPosition() == before + length);
          Check(before + length <= contentLength);
          Check(length == 0 || memcmp(out.data(), content.data() + before, length) == 0);
        }
        break;
      }
      case 2:
        reader.Skip(n);
        break;
      case 3:
        reader.Align();
        break;
      case 4:
      {
        uint64_t value;
        reader.ReadValue(value);
        break;
      }
    }
    if (!reader.IsOutOfBounds())
    {
      Check(reader.GetPosition() >= rangeStart);
      Check(reader.GetPosition() <= contentLength);
    }
  }
  const size_t end = reader.EndRead();
  if (!reader.IsOutOfBounds())
    Check(end >= rangeStart && end - rangeStart <= rangeSize);
  return 0;
}
