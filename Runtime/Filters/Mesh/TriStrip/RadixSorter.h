#pragma once
// RadixSorter: sorts 32-bit keys by handing back ranks (indices into the key
// array in ascending key order), one stable counting pass per byte. The ranks
// of one call are the starting order of the next call with the same count,
// so sorting the same items by a second key keeps the first key's order among
// equal second keys. A call with another count starts from 0, 1, 2, ...: the
// previous ranks would name items the new keys do not have.

#include <cstdint>
#include <vector>

namespace TriStrip
{
class RadixSorter
{
public:
  // Ranks of count keys; signedKeys orders the keys as two's-complement
  // values. Valid until the next call.
  const uint32_t* Sort(const uint32_t* keys, uint32_t count, bool signedKeys);
  const uint32_t* GetRanks() const { return m_Ranks.data(); }

private:
  bool AlreadySorted(const uint32_t* keys, uint32_t count, bool signedKeys) const;

  std::vector<uint32_t> m_Ranks;
  std::vector<uint32_t> m_Scratch;
  uint32_t m_Count = 0;
  uint32_t m_Counters[4][256];
  uint32_t m_Offsets[256];
};
}
