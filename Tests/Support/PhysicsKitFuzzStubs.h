#pragma once
// The physics kit's allocator and output for fuzz targets that create kit
// meshes: blocks from the C heap (so the sanitizers see each one) and no
// output, since every malformed input would otherwise be reported.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "Platform/PhysicsKit/PhysicsKit.h"

class FuzzMallocAllocator final : public PhysicsAllocatorInterface
{
public:
  void* Allocate(size_t size, size_t alignment) override
  {
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  void Free(void* memory) override { std::free(memory); }
};

class FuzzSilentOutput final : public PhysicsOutputStreamInterface
{
public:
  void ReportError(int32_t, const char*, const char*, int32_t) override {}
  int32_t ReportAssertViolation(const char*, const char*, int32_t) override { return 0; }
  void Print(const char*) override {}
};
