#pragma once
// The input of a seeded fuzz target: the first byte picks one of the seeds,
// whose bytes the rest of the input edits, or (one past the last seed) takes
// the rest of the input as it stands.

#include <cstddef>
#include <cstdint>
#include <vector>

// Edits are three bytes each: a 16-bit offset and the value written there; a
// final odd byte cuts the seed to that fraction of its length. `size` >= 1.
inline std::vector<uint8_t> SeededFuzzInput(const std::vector<std::vector<uint8_t>>& seeds, const uint8_t* data,
                                            size_t size)
{
  const size_t pick = data[0] % (seeds.size() + 1);
  if (pick == seeds.size())
    return std::vector<uint8_t>(data + 1, data + size);
  std::vector<uint8_t> bytes = seeds[pick];
  size_t at = 1;
  for (; at + 3 <= size && !bytes.empty(); at += 3)
    bytes[(size_t(data[at]) | size_t(data[at + 1]) << 8) % bytes.size()] = data[at + 2];
  if (at < size)
    bytes.resize(bytes.size() * data[at] / 255);
  return bytes;
}
