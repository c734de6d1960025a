#pragma once
// Bytes as a block cache whose every block is a heap allocation of exactly its
// length, so that the address sanitizer catches a read past any block (the
// fuzz targets of the readers use it).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include "Runtime/Serialize/FileCache.h"

class HeapBlockCache
{
public:
  HeapBlockCache(const uint8_t* data, size_t size, size_t blockSize) : m_Cache(nullptr, 0, blockSize)
  {
    for (size_t start = 0; start < size; start += blockSize)
    {
      const size_t n = size - start < blockSize ? size - start : blockSize;
      m_Owned.emplace_back(new uint8_t[n]);
      memcpy(m_Owned.back().get(), data + start, n);
      m_Blocks.push_back(m_Owned.back().get());
    }
    m_Cache = MemoryCacheReader(m_Blocks.data(), size, blockSize);
  }
  HeapBlockCache(const HeapBlockCache&) = delete;
  HeapBlockCache& operator=(const HeapBlockCache&) = delete;

  MemoryCacheReader& Reader() { return m_Cache; }

private:
  std::vector<std::unique_ptr<uint8_t[]>> m_Owned;
  std::vector<const uint8_t*> m_Blocks;
  MemoryCacheReader m_Cache;
};
