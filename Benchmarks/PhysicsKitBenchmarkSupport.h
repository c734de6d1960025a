#pragma once
// What the physics kit's benchmarks hand the kit: an allocator over the
// system heap and an output stream that drops every message.
#include <cstdlib>
#include "Platform/PhysicsKit/PhysicsKit.h"

class MallocAllocator : public PhysicsAllocatorInterface
{
public:
  void* Allocate(size_t size, size_t alignment) override
  {
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  void Free(void* memory) override { std::free(memory); }
};

class QuietOutput : public PhysicsOutputStreamInterface
{
public:
  void ReportError(int32_t, const char*, const char*, int32_t) override {}
  int32_t ReportAssertViolation(const char*, const char*, int32_t) override { return 0; }
  void Print(const char*) override {}
};
