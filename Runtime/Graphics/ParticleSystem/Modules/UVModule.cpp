#include "Runtime/Graphics/ParticleSystem/Modules/UVModule.h"

#include <cmath>

void UVModule::CheckConsistency()
{
  ClampWithNaNLow<int32_t>(animationType, kUVAnimationWholeSheet, kUVAnimationSingleRow);
  RaiseToAtLeast<int32_t>(tilesX, 1);
  RaiseToAtLeast<int32_t>(tilesY, 1);
  cycles = std::trunc(cycles);
  RaiseToAtLeast(cycles, 1.0f);
  ClampWithNaNLow<int32_t>(rowIndex, 0, tilesY - 1);
  ClampWithNaNLow(frameOverTime.scalar, 0.0f, 1.0f);
  frameOverTime.BuildOptimized();
}
