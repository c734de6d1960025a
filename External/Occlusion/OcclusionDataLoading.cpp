/*
 * Turns raw baked bytes into a block that readers can use in place. LoadOcclusionData copies the
 * input into an aligned block, has ValidateOcclusionData settle the header and byte order, and
 * only then runs the contents check. Input in the legacy form takes a second path: the copy is
 * dropped and a converted block is built from the caller's bytes and checked the same way. Both
 * kinds of block are released through FreeOcclusionBlock, which finds the allocation from a
 * distance word stored just before the block.
 */
#include "External/Occlusion/OcclusionDataLoading.h"

#include <cstdlib>
#include <cstring>
#include "External/Occlusion/LegacyOcclusionStream.h"
#include "External/Occlusion/OcclusionData.h"
#include "External/Occlusion/OcclusionWords.h"
#include "Runtime/Allocator/BaseAllocator.h"

using occlusion::ReadWord;

// The slack around an aligned block is out of bounds for the address
// sanitizer too, so a read past the copied bytes is reported.
#if defined(__SANITIZE_ADDRESS__)
#define BRIMO_OCCLUSION_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMO_OCCLUSION_ASAN 1
#endif
#endif
#if BRIMO_OCCLUSION_ASAN
#include <malloc.h>
#include <sanitizer/asan_interface.h>
#define BRIMO_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#else
#define BRIMO_POISON(p, n) ((void)(p), (void)(n))
#endif

uint8_t* AllocateOcclusionBlock(size_t byteCount, BaseAllocator* allocator)
{
  // Without this bound the sum below could wrap to a tiny size and the later copy would overrun
  // it.
  if (byteCount > SIZE_MAX - 20)
    return nullptr;
  const size_t size = byteCount + 20;
  void* memory = allocator != nullptr ? allocator->Allocate(size, alignof(uint32_t)) : std::malloc(size);
  if (memory == nullptr)
    return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
  // With a 4-aligned address the distance is 8, 12, 16 or 20, so the word before the start fits
  // and byteCount bytes still follow. Address 0x1000 gives 0x1014, rounded down to 0x1010:
  // distance 16, with 4 spare bytes at the end.
  const uintptr_t start = (address + 20) & ~uintptr_t(15);
  const uint32_t distance = uint32_t(start - address);
  std::memcpy(reinterpret_cast<uint8_t*>(start) - 4, &distance, sizeof(distance));
  // The last 4 bytes before the start stay readable, because freeing needs the distance kept
  // there.
  BRIMO_POISON(memory, distance - 4);
  BRIMO_POISON(reinterpret_cast<uint8_t*>(start) + byteCount, size - distance - byteCount);
  return reinterpret_cast<uint8_t*>(start);
}

void FreeOcclusionBlock(uint8_t* block, BaseAllocator* allocator)
{
  if (block == nullptr)
    return;
  uint32_t distance;
  std::memcpy(&distance, block - 4, sizeof(distance));
  void* memory = block - distance;
#if BRIMO_OCCLUSION_ASAN
  // An allocator may hand the memory out again: the slack must read as live.
  ASAN_UNPOISON_MEMORY_REGION(memory, allocator != nullptr ? allocator->GetPtrSize(memory) : malloc_usable_size(memory));
#endif
  // The block doesn't record where it came from, so the caller must pass the same allocator, or
  // null, as when it was made.
  if (allocator != nullptr)
    allocator->Deallocate(memory);
  else
    std::free(memory);
}

namespace
{
uint32_t SwapBytes(uint32_t v) { return __builtin_bswap32(v); }

OcclusionDataStatus CheckHeader(const uint8_t* block, size_t byteCount)
{
  if (block == nullptr || byteCount == 0)
    return kOcclusionDataNone;
  if (reinterpret_cast<uintptr_t>(block) % 16 != 0)
    return kOcclusionDataMisaligned;
  // The magic and the size word must both be there to be read.
  if (byteCount < 8)
    return kOcclusionDataBadMagicOrSize;
  const uint32_t word = ReadWord(block, 0);
  // The low half normally holds the version. In the other byte order it holds the reversed upper
  // half: 0xD6000005 reads as 0x050000D6.
  if ((word & kOcclusionMagicMask) != kOcclusionMagic)
    return (word & 0xFFFF) == 0x00D6 ? kOcclusionDataSwapped : kOcclusionDataBadMagicOrSize;
  const uint32_t version = word & 0xFFFF;
  if (version > kOcclusionMaxVersion)
    return kOcclusionDataTooNew;
  if (version < kOcclusionMinVersion)
    return kOcclusionDataTooOld;
  return kOcclusionDataUsable;
}
} // namespace

OcclusionDataStatus ValidateOcclusionData(uint8_t* block, size_t byteCount)
{
  if (block != nullptr && ReadLegacyOcclusionHeader(block, byteCount, nullptr))
    return kOcclusionDataLegacy;
  OcclusionDataStatus status = CheckHeader(block, byteCount);
  if (status == kOcclusionDataSwapped)
  {
    const uint32_t totalSize = SwapBytes(ReadWord(block, kOcclusionHeaderTotalSize));
    // Must come before the loop, which trusts this size for its writes into the block.
    if (totalSize > byteCount)
      return kOcclusionDataBadMagicOrSize;
    for (size_t i = 0; i < totalSize / 4; ++i)
    {
      const uint32_t swapped = SwapBytes(ReadWord(block, i * 4));
      std::memcpy(block + i * 4, &swapped, sizeof(swapped));
    }
  }
  else if (status != kOcclusionDataUsable)
  {
    return status;
  }
  if (ReadWord(block, kOcclusionHeaderTotalSize) > byteCount)
    return kOcclusionDataBadMagicOrSize;
  // For a swapped block this is the first look at its version in native order, so it can still
  // come out too new or too old.
  return CheckHeader(block, byteCount);
}

OcclusionData* LoadOcclusionData(const void* bytes, size_t byteCount, BaseAllocator* allocator)
{
  if (bytes == nullptr || byteCount == 0)
    return nullptr;
  uint8_t* block = AllocateOcclusionBlock(byteCount, allocator);
  if (block == nullptr)
    return nullptr;
  std::memcpy(block, bytes, byteCount);
  const OcclusionDataStatus status = ValidateOcclusionData(block, byteCount);
  // The contents check expects a usable header, so the status has to be tested first.
  if (status == kOcclusionDataUsable && CheckOcclusionDataContents(*reinterpret_cast<OcclusionData*>(block)))
    return reinterpret_cast<OcclusionData*>(block);
  FreeOcclusionBlock(block, allocator);
  if (status != kOcclusionDataLegacy)
    return nullptr;
  // Reads the caller's bytes, since the copy is already freed.
  uint8_t* converted = ConvertLegacyOcclusionData(static_cast<const uint8_t*>(bytes), byteCount, allocator);
  if (converted != nullptr && !CheckOcclusionDataContents(*reinterpret_cast<OcclusionData*>(converted)))
  {
    FreeOcclusionBlock(converted, allocator);
    return nullptr;
  }
  return reinterpret_cast<OcclusionData*>(converted);
}

void FreeOcclusionData(OcclusionData* block, BaseAllocator* allocator)
{
  FreeOcclusionBlock(reinterpret_cast<uint8_t*>(block), allocator);
}
