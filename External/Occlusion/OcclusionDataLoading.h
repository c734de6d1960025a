#pragma once
// Loading of the scene's baked occlusion bytes: a private 16-byte-aligned copy,
// checked, brought into native byte order, or rebuilt from the older
// bit-stream form. Any failure gives null, and the scene then culls by
// frustum alone; nothing is logged.
//
// Beyond the header checks, loading checks the whole block before it is
// handed out: every chunk lies inside the block and is 16-aligned, counts
// times record sizes are summed in 64 bits, tree directories match their
// codes and trees are no deeper than the readers descend, every table entry,
// range and index points at something that exists, prefix tables rise to the
// right totals and rows have room for their parts. The readers of
// OcclusionData therefore never check the data again.

#include <cstddef>
#include <cstdint>

class BaseAllocator;
class OcclusionData;

// Header statuses, in the order validation finds them.
enum OcclusionDataStatus
{
  kOcclusionDataUsable = 0,
  kOcclusionDataNone = 1,
  kOcclusionDataBadMagicOrSize = 2,
  kOcclusionDataLegacy = 3,
  kOcclusionDataTooNew = 4,
  kOcclusionDataSwapped = 5,
  kOcclusionDataMisaligned = 6,
  kOcclusionDataTooOld = 7,
};

// A checked, aligned copy of bytes, or null. With an allocator, the block
// comes from its Allocate and goes back through its Deallocate; without,
// from the C heap.
OcclusionData* LoadOcclusionData(const void* bytes, size_t byteCount, BaseAllocator* allocator = nullptr);
void FreeOcclusionData(OcclusionData* block, BaseAllocator* allocator = nullptr);

// The header status of byteCount bytes at block; a block in the other byte
// order is swapped in place (never past byteCount) and then reads as usable.
OcclusionDataStatus ValidateOcclusionData(uint8_t* block, size_t byteCount);
// Whether every offset, count and table of a block with a usable header is
// consistent and lies inside its total size.
bool CheckOcclusionDataContents(const OcclusionData& block);

// Aligned blocks as loading makes them: byteCount + 20 bytes allocated, the
// start rounded down to 16 and the distance kept in the word before it.
uint8_t* AllocateOcclusionBlock(size_t byteCount, BaseAllocator* allocator);
void FreeOcclusionBlock(uint8_t* block, BaseAllocator* allocator);
