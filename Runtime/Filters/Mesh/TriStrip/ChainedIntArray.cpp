/*
 * Grows, gathers and resets the block chain; every block before the last is full, so m_Size alone
 * tells CopyTo where to stop.
 */
#include "Runtime/Filters/Mesh/TriStrip/ChainedIntArray.h"

#include <algorithm>

namespace TriStrip
{
namespace
{
constexpr uint32_t kFirstBlockValues = 4096 / sizeof(uint32_t);
}

void ChainedIntArray::AddBlock()
{
  const uint32_t capacity = m_Blocks.empty() ? kFirstBlockValues : m_Blocks.back().capacity * 2;
  m_Blocks.push_back(Block{std::make_unique<uint32_t[]>(capacity), capacity});
  m_LastUsed = 0;
}

void ChainedIntArray::CopyTo(uint32_t* out) const
{
  uint32_t left = m_Size;
  for (const Block& block : m_Blocks)
  {
    // With 1500 values, the first block gives all its 1024 and the second the remaining 476.
    const uint32_t n = std::min(left, block.capacity);
    std::copy(block.data.get(), block.data.get() + n, out);
    out += n;
    left -= n;
  }
}

void ChainedIntArray::Clear()
{
  m_Blocks.clear();
  m_LastUsed = 0;
  m_Size = 0;
}
}
