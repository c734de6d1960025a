#pragma once
// LinearAllocator: hands out aligned pieces from blocks of a fixed size (a
// piece larger than a block gets a block of its own) and frees every block at
// once when it goes. For short-lived scratch storage, such as the decoded
// arguments of one call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class LinearAllocator
{
public:
  static constexpr size_t kDefaultBlockSize = 1024;

  explicit LinearAllocator(size_t blockSize = kDefaultBlockSize) : m_BlockSize(blockSize) {}
  LinearAllocator(const LinearAllocator&) = delete;
  LinearAllocator& operator=(const LinearAllocator&) = delete;

  // Zero-filled; alignment a power of two no larger than the default new
  // alignment.
  void* Allocate(size_t size, size_t alignment)
  {
    size_t offset = (m_Used + alignment - 1) & ~(alignment - 1);
    if (m_Blocks.empty() || offset + size > m_Current)
    {
      m_Current = size > m_BlockSize ? size : m_BlockSize;
      m_Blocks.emplace_back(new uint8_t[m_Current]());
      offset = 0;
    }
    m_Used = offset + size;
    return m_Blocks.back().get() + offset;
  }

private:
  size_t m_BlockSize;
  size_t m_Current = 0;  // size of the last block
  size_t m_Used = 0;     // bytes used of the last block
  std::vector<std::unique_ptr<uint8_t[]>> m_Blocks;
};
