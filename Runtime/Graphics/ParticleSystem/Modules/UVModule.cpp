#include "Runtime/Graphics/ParticleSystem/Modules/UVModule.h"

#include <cmath>
#include <cstdint>
#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"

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

void UVModule::UpdateSystemState(ParticleSystemState& state) const
{
  state.numTilesX = tilesX;
  state.numTilesY = tilesY;
}

void UVModule::UpdateRenderFrames(const ParticleSystemParticles& particles, float* frames)
{
  // Row height as a share of the whole sheet, and the row count, for a
  // single-row animation; the whole sheet is one row of height 1. The tile
  // count is formed in 64 bits: tilesX × tilesY may pass an int.
  const bool singleRow = animationType == kUVAnimationSingleRow;
  const float rows = singleRow ? static_cast<float>(tilesY) : 0.0f;
  const float rowHeight =
    singleRow ? (1.0f / static_cast<float>(int64_t(tilesX) * int64_t(tilesY))) * static_cast<float>(tilesX) : 1.0f;
  const float lastRow = rows - 1.0f;
  const size_t count = particles.array_size();
  for (size_t i = 0; i < count; ++i)
  {
    const float r = particles.randomSeed[i];
    const float d = frameOverTime.Evaluate(ParticleNormalizedAge(particles, i), r) * cycles;
    const float e = d - std::floor(d);
    if (!singleRow)
    {
      frames[i] = e * rowHeight;
      continue;
    }
    // The row itself, not rowIndex × height × rows in floats, which falls a
    // row short on sheets such as 25 rows; a random of exactly 1 would pick
    // the row past the sheet.
    float row = randomRow ? std::floor(r * rows) : static_cast<float>(rowIndex);
    row = row < lastRow ? (row > 0.0f ? row : 0.0f) : lastRow;
    const float top = row * rowHeight;
    frames[i] = (rowHeight + top) * e + top * (1.0f - e);
  }
}
