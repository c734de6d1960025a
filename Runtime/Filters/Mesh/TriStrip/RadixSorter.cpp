/*
 * Sorts indices rather than keys: one scan counts all four bytes of each key, then passes from the
 * lowest byte up move the ranks from m_Ranks through m_Scratch. Each pass keeps the order the one
 * before left among equal bytes. m_Ranks outlives the call, so its order going in decides ties.
 */
#include "Runtime/Filters/Mesh/TriStrip/RadixSorter.h"

#include <cstring>
#include <numeric>

namespace TriStrip
{
bool RadixSorter::AlreadySorted(const uint32_t* keys, uint32_t count, bool signedKeys) const
{
  for (uint32_t i = 1; i < count; ++i)
  {
    const uint32_t previous = keys[m_Ranks[i - 1]], current = keys[m_Ranks[i]];
    const bool descending = signedKeys ? int32_t(current) < int32_t(previous) : current < previous;
    if (descending)
      return false;
  }
  return true;
}

const uint32_t* RadixSorter::Sort(const uint32_t* keys, uint32_t count, bool signedKeys)
{
  if (count != m_Count || m_Ranks.size() < count)
  {
    if (m_Ranks.size() < count)
    {
      m_Ranks.resize(count);
      m_Scratch.resize(count);
    }
    std::iota(m_Ranks.begin(), m_Ranks.begin() + count, 0u);
    m_Count = count;
  }
  memset(m_Counters, 0, sizeof(m_Counters));
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint32_t key = keys[i];
    ++m_Counters[0][key & 0xFF];
    ++m_Counters[1][(key >> 8) & 0xFF];
    ++m_Counters[2][(key >> 16) & 0xFF];
    ++m_Counters[3][key >> 24];
  }
  // A count of 0 also returns here, so the passes below can read keys[0].
  if (AlreadySorted(keys, count, signedKeys))
    return m_Ranks.data();

  for (uint32_t pass = 0; pass < 4; ++pass)
  {
    const uint32_t shift = pass * 8;
    const uint32_t* counters = m_Counters[pass];
    // Every key has the same byte here: the pass would not move anything.
    if (counters[(keys[0] >> shift) & 0xFF] == count)
      continue;
    if (signedKeys && pass == 3)
    {
      // Negative keys (top byte 128 to 255) come first.
      m_Offsets[128] = 0;
      for (uint32_t b = 129; b < 256; ++b)
        m_Offsets[b] = m_Offsets[b - 1] + counters[b - 1];
      // Non-negative keys start after the last negative one: with top bytes 255, 0 and 1 once
      // each, their offsets are 0, 1 and 2.
      m_Offsets[0] = m_Offsets[255] + counters[255];
      for (uint32_t b = 1; b < 128; ++b)
        m_Offsets[b] = m_Offsets[b - 1] + counters[b - 1];
    }
    else
    {
      m_Offsets[0] = 0;
      for (uint32_t b = 1; b < 256; ++b)
        m_Offsets[b] = m_Offsets[b - 1] + counters[b - 1];
    }
    for (uint32_t i = 0; i < count; ++i)
    {
      const uint32_t id = m_Ranks[i];
      // Ids are taken in rank order and each offset moves up by one, which keeps the pass stable.
      m_Scratch[m_Offsets[(keys[id] >> shift) & 0xFF]++] = id;
    }
    m_Ranks.swap(m_Scratch);
  }
  return m_Ranks.data();
}
}
