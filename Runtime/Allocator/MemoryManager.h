#pragma once
// MemoryManager: maps every memory label to one of six allocators and forwards
// allocation, reallocation and release to it. It lives in a static arena and
// comes up on the first allocation of any kind, which happens while static
// objects are still being constructed; it is never destroyed.
//
// Allocators, in creation order: "ALLOC_TEMP_THREAD" (the calling thread's
// stack allocator), "ALLOC_DEFAULT", "ALLOC_GFX", "ALLOC_TYPETREE",
// "ALLOC_CACHEOBJECTS", "ALLOC_PROFILER". Built with BRIMO_SYSTEM_HEAP, the
// heap allocators are replaced by system-heap ones (labels and statistics
// kept) and no thread gets a stack allocator, so sanitizers see every block.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <string>
#include "Runtime/Allocator/MemoryMacros.h"

class BaseAllocator;
class ThreadTempAllocator;

class MemoryManager
{
public:
  static constexpr int kMaxAllocators = 16;
#if BRIMO_SYSTEM_HEAP
  static constexpr bool kUsesSystemHeap = true;
#else
  static constexpr bool kUsesSystemHeap = false;
#endif
  static constexpr size_t kDefaultPoolSize = size_t(32) << 20;
  static constexpr size_t kProfilerPoolSize = size_t(16) << 20;
  static constexpr size_t kDefaultSplitSize = 1024;

  MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  void* Allocate(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);
  void* Reallocate(void* p, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line);
  void Deallocate(void* p, MemLabelId label);

  // The label's allocator; a temporary label on a thread without a stack
  // allocator gets "Default"'s. Null for 147 and for unregistered custom ids.
  BaseAllocator* GetAllocator(MemLabelId label);
  BaseAllocator* GetAllocatorContainingPtr(const void* p);
  int GetAllocatorCount() const { return m_NumAllocators; }
  BaseAllocator* GetAllocatorAt(int index) const { return m_Allocators[index]; }

  // Gives the calling thread its stack allocator of that many bytes (once).
  static void ThreadInitialize(size_t size);
  // Takes the calling thread's stack allocator away; one that still holds
  // memory lives on as an orphan until that memory is released.
  static void ThreadCleanup();

  // Appends the overview of every allocator, with block histograms for the label's.
  void PrintMemoryOverview(std::string& text, MemLabelId label);

private:
  ThreadTempAllocator* m_ThreadTempAllocator;
  BaseAllocator* m_Allocators[kMaxAllocators] = {};
  int m_NumAllocators = 0;
  BaseAllocator* m_AllocatorMap[kMemLabelTableSize] = {};
};

namespace MemoryManagerDetail
{
extern constinit std::atomic<MemoryManager*> g_Instance;
MemoryManager* Create();
}

// Every allocation passes here: after the first, one load and one test.
inline MemoryManager& GetMemoryManager()
{
  MemoryManager* m = MemoryManagerDetail::g_Instance.load(std::memory_order_acquire);
  if (__builtin_expect(m == nullptr, 0))
    m = MemoryManagerDetail::Create();
  return *m;
}

// Bounded text for reports written where allocating is not safe.
struct MemoryReportText
{
  char* data;
  size_t capacity;
  size_t length;
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The overview lines: one block per allocator, histograms only for histogramAllocator.
void AppendMemoryOverview(MemoryReportText& out, BaseAllocator* const* allocators, int count,
                          BaseAllocator* histogramAllocator);
// The out-of-memory report text, overview included.
void FormatOutOfMemoryReport(MemoryReportText& out, size_t size, size_t alignment, MemLabelId label, int line,
                             const char* file);
// Writes the out-of-memory report to the log as a fatal error. Callers that
// cannot go on without the memory end the process afterwards.
void OutOfMemoryError(size_t size, size_t alignment, MemLabelId label, int line, const char* file);
