#pragma once
// ChainedIntArray: a growable array of 32-bit values kept in a chain of
// blocks, the first of 4096 bytes and each further one twice the size of the
// one before. Appending never moves what is stored, so the strip builder's
// outputs grow without copies; CopyTo gathers them into one array.

#include <cstdint>
#include <memory>
#include <vector>

namespace TriStrip
{
class ChainedIntArray
{
public:
  void Add(uint32_t value)
  {
    if (m_Blocks.empty() || m_LastUsed == m_Blocks.back().capacity)
      AddBlock();
    m_Blocks.back().data[m_LastUsed++] = value;
    ++m_Size;
  }
  uint32_t Size() const { return m_Size; }
  // Writes the Size values in order to out.
  void CopyTo(uint32_t* out) const;
  void Clear();

private:
  struct Block
  {
    std::unique_ptr<uint32_t[]> data;
    uint32_t capacity;
  };
  void AddBlock();

  std::vector<Block> m_Blocks;
  uint32_t m_LastUsed = 0;
  uint32_t m_Size = 0;
};
}
