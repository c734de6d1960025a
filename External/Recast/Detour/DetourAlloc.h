#pragma once
// The navigation runtime's only way to memory. Every block it keeps or uses
// for scratch comes through these two hooks, so the runtime needs nothing of
// the engine: the engine installs hooks that count the memory under its own
// labels, and a program without hooks gets the C library's aligned heap.
// Blocks are aligned to 16 bytes: the records that hold pointers are 64-bit.

#include <cstddef>

namespace BrimoDetour
{

enum dtAllocHint
{
  DT_ALLOC_PERM,  // lives as long as the object that asked for it
  DT_ALLOC_TEMP   // scratch, freed before the asking call returns
};

inline constexpr size_t DT_ALLOC_ALIGNMENT = 16;

// An allocation hook returns a block of at least size bytes aligned to
// DT_ALLOC_ALIGNMENT, or null when out of memory (never a fatal stop).
typedef void* (dtAllocFunc)(size_t size, dtAllocHint hint);
// A free hook is never given null.
typedef void (dtFreeFunc)(void* ptr, dtAllocHint hint);

// Installs the hooks; null for either restores its default.
void dtAllocSetCustom(dtAllocFunc* allocFunc, dtFreeFunc* freeFunc);

void* dtAlloc(size_t size, dtAllocHint hint);
// Ignores null.
void dtFree(void* ptr, dtAllocHint hint);

} // namespace BrimoDetour
