/*
 * Forwards each call to the StackAllocator that a thread-local pointer names for the calling
 * thread, so one object serves every thread without a lock. A thread with no stack gets null,
 * false or 0, and Deallocate does nothing there.
 */
#include "Runtime/Allocator/ThreadTempAllocator.h"
#include "Runtime/Allocator/StackAllocator.h"

// The initial-exec model reads the slot at an offset fixed at load time, without a call to resolve
// it.
constinit thread_local StackAllocator* ThreadTempAllocatorDetail::t_StackAllocator __attribute__((tls_model("initial-exec"))) = nullptr;

using ThreadTempAllocatorDetail::t_StackAllocator;

void* ThreadTempAllocator::Allocate(size_t size, size_t alignment)
{
  return t_StackAllocator ? t_StackAllocator->Allocate(size, alignment) : nullptr;
}

void* ThreadTempAllocator::Reallocate(void* p, size_t size, size_t alignment)
{
  return t_StackAllocator ? t_StackAllocator->Reallocate(p, size, alignment) : nullptr;
}

void ThreadTempAllocator::Deallocate(void* p)
{
  if (t_StackAllocator)
    t_StackAllocator->Deallocate(p);
}

bool ThreadTempAllocator::Contains(const void* p)
{
  return t_StackAllocator ? t_StackAllocator->Contains(p) : false;
}

// Every temporary release passes here: one slot read, no dispatch through this class again.
bool ThreadTempAllocator::TryDeallocate(void* p)
{
  StackAllocator* stack = t_StackAllocator;
  // Contains comes first because Deallocate reads a header below the pointer without checking
  // whose it is.
  if (stack == nullptr || !stack->Contains(p))
    return false;
  stack->Deallocate(p);
  return true;
}

size_t ThreadTempAllocator::GetAllocatedMemorySize() const
{
  // The statistics cover the calling thread's stack alone, not a total over threads.
  return t_StackAllocator ? t_StackAllocator->GetAllocatedMemorySize() : 0;
}

size_t ThreadTempAllocator::GetAllocatorSizeTotalUsed() const
{
  return t_StackAllocator ? t_StackAllocator->GetAllocatorSizeTotalUsed() : 0;
}

size_t ThreadTempAllocator::GetReservedSizeTotal() const
{
  return t_StackAllocator ? t_StackAllocator->GetReservedSizeTotal() : 0;
}

size_t ThreadTempAllocator::GetPeakAllocatedMemorySize() const
{
  return t_StackAllocator ? t_StackAllocator->GetPeakAllocatedMemorySize() : 0;
}

size_t ThreadTempAllocator::GetPtrSize(const void* p) const
{
  // The size is read straight from the header, so p must be a live allocation of this thread's
  // stack.
  return t_StackAllocator ? t_StackAllocator->GetPtrSize(p) : 0;
}
