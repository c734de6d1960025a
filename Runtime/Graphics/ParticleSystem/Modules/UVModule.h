#pragma once
// UVModule: texture sheet animation. Each particle shows one tile of a
// tilesX × tilesY sheet and steps through the whole sheet or one row over
// its life, cycles times. It acts at draw time only: each frame it hands
// the tile counts to the system's state, and each draw it works out one
// frame value per particle, which the vertex generation turns into a tile.

#include <cstdint>
#include "Runtime/Graphics/ParticleSystem/ParticleSystemCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

class ParticleSystemParticles;
struct ParticleSystemState;

enum UVAnimationType : int32_t
{
  kUVAnimationWholeSheet = 0,
  kUVAnimationSingleRow = 1
};

class UVModule : public ParticleSystemModule
{
  BRIMO_PARTICLE_MODULE(UVModule)
public:
  UVModule()
    : ParticleSystemModule(false), tilesX(1), tilesY(1), animationType(kUVAnimationWholeSheet), rowIndex(0),
      cycles(1.0f), randomRow(true)
  {
  }

  // Type into 0..1, tiles and whole cycles at least 1, the row inside the
  // sheet, the frame curve's scalar into [0, 1].
  void CheckConsistency() override;
  // The renderer's sheet: tilesX × tilesY.
  void UpdateSystemState(ParticleSystemState& state) const;
  // One frame value per particle, in buffer order: the position in the
  // whole sheet, in [0, 1). A single-row animation stays inside its row; the
  // row is rowIndex, or picked by the particle's random value (a random of
  // exactly 1 takes the last row).
  void UpdateRenderFrames(const ParticleSystemParticles& particles, float* frames);

  MinMaxCurve frameOverTime;
  int32_t tilesX;
  int32_t tilesY;
  int32_t animationType;
  int32_t rowIndex;
  float cycles;
  bool randomRow;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    ParticleSystemModule::Transfer(transfer);
    transfer.Transfer(frameOverTime, "frameOverTime");
    transfer.Transfer(tilesX, "tilesX");
    transfer.Transfer(tilesY, "tilesY");
    transfer.Transfer(animationType, "animationType");
    transfer.Transfer(rowIndex, "rowIndex");
    transfer.Transfer(cycles, "cycles");
    transfer.Transfer(randomRow, "randomRow");
    transfer.Align();
  }
};
