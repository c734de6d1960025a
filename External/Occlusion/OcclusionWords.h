#pragma once
// Word access inside a loaded occlusion block. Every stored field is a 32-bit
// word in native order once loading has swapped the block, and every offset is
// relative to the start of the record that holds it, 0 meaning absent.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace occlusion
{
// The 32-bit words a bit set of this many bits takes.
inline uint32_t WordsFor(uint32_t bits) { return (bits + 31) / 32; }

inline uint32_t ReadWord(const void* base, size_t byteOffset)
{
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + byteOffset, sizeof(value));
  return value;
}

inline float ReadFloat(const void* base, size_t byteOffset)
{
  float value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + byteOffset, sizeof(value));
  return value;
}

// The chunk that the offset field at fieldOffset names, or null when absent.
inline const uint8_t* ReadChunk(const void* record, size_t fieldOffset)
{
  const uint32_t offset = ReadWord(record, fieldOffset);
  return offset == 0 ? nullptr : static_cast<const uint8_t*>(record) + offset;
}

// Entry index of a table of width-bit entries packed back to back from bit 0
// of the first word; an entry may continue in the low bits of the next word.
inline uint32_t ReadPackedEntry(const void* words, uint64_t index, uint32_t width)
{
  if (width == 0)
    return 0;
  const uint64_t bit = index * width;
  const size_t word = size_t(bit >> 5);
  const uint32_t shift = uint32_t(bit & 31);
  uint64_t value = ReadWord(words, word * 4) >> shift;
  if (shift + width > 32)
    value |= uint64_t(ReadWord(words, (word + 1) * 4)) << (32 - shift);
  return uint32_t(value & ((uint64_t(1) << width) - 1));
}

// Words a packed table of count width-bit entries occupies.
inline uint64_t PackedWordCount(uint64_t count, uint32_t width) { return (count * width + 31) / 32; }

// floor(log2 n) + 1, and 0 for 0.
inline uint32_t BitLength(uint32_t n)
{
  uint32_t bits = 0;
  while (n != 0)
  {
    ++bits;
    n >>= 1;
  }
  return bits;
}

inline uint32_t AllOnes(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }
} // namespace occlusion
