#pragma once
// LegacyOcclusionStream: the older bit-stream form of baked occlusion data
// (magic 0xBAADC0DE, version 5), read least significant bit first, and its
// conversion into a block of the current form with one tile.
//
// The stream is outside input: every read stops at its end, counts that
// would need more bits than remain are refused before anything is sized by
// them, the matrix size must fit in 31 bits, map entries must name an
// existing column or row, and the partition tree must be a tree (children in
// range, each reached once) whose leaves name entries of the leaf map. Any
// of these failures gives no block.

#include <cstddef>
#include <cstdint>

class BaseAllocator;

enum : uint32_t
{
  kLegacyOcclusionMagic = 0xBAADC0DEu,
  kLegacyOcclusionVersion = 5,
  kLegacyCodeTreeMaxNodes = 512,
};

struct LegacyOcclusionHeader
{
  uint32_t width;          // w: bits of each of A, B, C, D
  uint32_t matrixColumns;  // A
  uint32_t matrixRows;     // B
  uint32_t objectCount;    // C
  uint32_t leafCount;      // D
  uint32_t objectSlots;    // N1
  uint32_t nodeCount;      // N2
  uint32_t unusedCount;    // N3
  uint32_t secondNodeCount; // N4
};

// Whether bytes start with a usable legacy header; fills header when given.
bool ReadLegacyOcclusionHeader(const uint8_t* bytes, size_t byteCount, LegacyOcclusionHeader* header);
// The block form of a legacy stream (from AllocateOcclusionBlock), or null.
uint8_t* ConvertLegacyOcclusionData(const uint8_t* bytes, size_t byteCount, BaseAllocator* allocator);
