#include <gtest/gtest.h>

#include <cstdint>
#include "External/Recast/Detour/DetourAlloc.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/NavMesh/NavMeshAllocator.h"

using namespace BrimoDetour;

namespace
{
TEST(NavMeshAllocator, RuntimeMemoryComesFromTheNavigationLabel)
{
  InstallNavigationAllocator();
  void* block = dtAlloc(40, DT_ALLOC_PERM);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  MemoryManager& manager = GetMemoryManager();
  EXPECT_EQ(manager.GetAllocatorContainingPtr(block), manager.GetAllocator(kMemNavigation));
  dtFree(block, DT_ALLOC_PERM);
  dtFree(nullptr, DT_ALLOC_PERM);

  // A size taken from a baked tile that cannot be served is a null answer,
  // which the runtime turns into "out of memory", not the end of the player.
  EXPECT_EQ(dtAlloc(size_t(1) << 60, DT_ALLOC_PERM), nullptr);
  // The hooks stay installed: the crowd of earlier tests lives on and frees
  // its blocks through them.
}
}
