#pragma once
// PhysicsAllocator: the physics kit's memory, served by the engine's memory
// manager under the label "Physics" so it shows in the memory report. Blocks
// are aligned to 16 at least: the kit's vectors are loaded with 16-byte
// aligned instructions.

#include "Platform/PhysicsKit/PhysicsKit.h"

class PhysicsAllocator : public PhysicsAllocatorInterface
{
public:
  void* Allocate(size_t size, size_t alignment) override;
  void Free(void* memory) override;
};
