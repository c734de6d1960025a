#pragma once
// ThreadTempAllocator ("ALLOC_TEMP_THREAD"): the dispatcher behind every
// temporary label. It forwards to the calling thread's StackAllocator, found in
// a thread-local slot; with an empty slot it holds nothing and serves nothing.

#include "Runtime/Allocator/BaseAllocator.h"

class StackAllocator;

namespace ThreadTempAllocatorDetail
{
// The engine's libraries are linked statically into executables, so the slot can
// use the initial-exec model: a plain offset from the thread pointer, no lookup call.
extern constinit thread_local StackAllocator* t_StackAllocator __attribute__((tls_model("initial-exec")));
}

class ThreadTempAllocator : public BaseAllocator
{
public:
  explicit ThreadTempAllocator(const char* name) : BaseAllocator(name) {}

  static StackAllocator* GetCurrent() { return ThreadTempAllocatorDetail::t_StackAllocator; }
  static void SetCurrent(StackAllocator* allocator) { ThreadTempAllocatorDetail::t_StackAllocator = allocator; }

  void* Allocate(size_t size, size_t alignment) override;
  void* Reallocate(void* p, size_t size, size_t alignment) override;
  void Deallocate(void* p) override;
  bool Contains(const void* p) override;
  bool TryDeallocate(void* p) override;
  size_t GetAllocatedMemorySize() const override;
  size_t GetAllocatorSizeTotalUsed() const override;
  size_t GetReservedSizeTotal() const override;
  size_t GetPeakAllocatedMemorySize() const override;
  size_t GetPtrSize(const void* p) const override;
  bool IsDispatcher() const override { return true; }
};
