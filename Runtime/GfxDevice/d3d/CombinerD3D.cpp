#include "Runtime/GfxDevice/d3d/CombinerD3D.h"
#include <array>
#include <atomic>

namespace
{
constexpr int32_t kOperations = 8;
constexpr int32_t kScales = 3;
constexpr int32_t kEntries = kOperations * kScales;

// One row per scale (1, 2, 4), each in operation order: replace, modulate,
// add, add signed, subtract, interpolate, dot3 RGB, dot3 RGBA. A replace word carries argument 0 in both arguments, so
// replace at scale 2 is argument 0 added to itself.
constexpr std::array<int32_t, kEntries> kFirstTable = {
  kD3DTopSelectArg1, kD3DTopModulate,   kD3DTopAdd,     kD3DTopAddSigned,   kD3DTopSubtract, kD3DTopLerp,
  kD3DTopDotProduct3, kD3DTopDotProduct3,
  kD3DTopAdd,        kD3DTopModulate2x, kD3DTopDisable, kD3DTopAddSigned2x, kD3DTopDisable,  kD3DTopDisable,
  kD3DTopDisable,    kD3DTopDisable,
  kD3DTopDisable,    kD3DTopModulate4x, kD3DTopDisable, kD3DTopDisable,     kD3DTopDisable,  kD3DTopDisable,
  kD3DTopDisable,    kD3DTopDisable,
};

std::array<int32_t, kEntries> gTable = kFirstTable;
std::atomic<bool> gTrimmed{false};

int32_t ScaleIndex(uint32_t scale)
{
  switch (scale)
  {
  case 1: return 0;
  case 2: return 1;
  case 4: return 2;
  default: return -1;
  }
}
}

int32_t GetD3D9CombinerOperation(uint32_t combinerWord)
{
  const uint32_t op = (combinerWord >> 8) & 0xFF;
  const int32_t scale = ScaleIndex((combinerWord >> 24) & 0xFF);
  if (op >= uint32_t(kOperations) || scale < 0)
    return kD3DTopDisable;
  return gTable[scale * kOperations + int32_t(op)];
}

void TrimD3D9CombinerTableToCaps(uint32_t textureOpCaps)
{
  // Device creation runs on one thread; the flag only keeps it to once.
  if (gTrimmed.load(std::memory_order_acquire))
    return;
  for (int32_t& entry : gTable)
    if (entry != kD3DTopDisable && (textureOpCaps & D3D9TextureOpCap(entry)) == 0)
      entry = kD3DTopDisable;
  gTrimmed.store(true, std::memory_order_release);
}

void ResetD3D9CombinerTableForTests()
{
  gTable = kFirstTable;
  gTrimmed.store(false, std::memory_order_release);
}
