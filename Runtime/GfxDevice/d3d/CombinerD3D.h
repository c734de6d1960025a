#pragma once
// The Direct3D 9 texture-stage operation of each ordinary combiner word (an
// operation byte below 128): one process-wide table of 24 entries, entry =
// 8 x scale index + operation, where the scale index is the highest set bit
// of the scale byte (0, 1, 2 for scales 1, 2, 4). Each entry names the
// D3DTOP_ operation and the D3DTEXOPCAPS_ flag it needs; D3DTOP_DISABLE
// marks an operation the stage states cannot do at that scale.
//
// The first time the Direct3D 9 device creates combiners it trims the table
// to its adapter's TextureOpCaps: an entry whose flag is missing becomes
// D3DTOP_DISABLE for the rest of the process.

#include <cstdint>

// The D3DTEXTUREOP values the table uses; a D3DTEXOPCAPS_ flag is
// 1 << (operation - 1).
enum D3D9TextureOp : int32_t
{
  kD3DTopDisable = 1,
  kD3DTopSelectArg1 = 2,
  kD3DTopModulate = 4,
  kD3DTopModulate2x = 5,
  kD3DTopModulate4x = 6,
  kD3DTopAdd = 7,
  kD3DTopAddSigned = 8,
  kD3DTopAddSigned2x = 9,
  kD3DTopSubtract = 10,
  kD3DTopDotProduct3 = 24,
  kD3DTopLerp = 26
};

inline constexpr uint32_t D3D9TextureOpCap(int32_t op)
{
  return op > 0 && op <= 32 ? 1u << (op - 1) : 0u;
}

// The operation for an ordinary combiner word; kD3DTopDisable for a word the
// stage states cannot express (also a three-operand word or a scale other
// than 1, 2 or 4).
int32_t GetD3D9CombinerOperation(uint32_t combinerWord);

// Once per process (later calls do nothing): disables each entry whose
// capability flag is not in textureOpCaps.
void TrimD3D9CombinerTableToCaps(uint32_t textureOpCaps);

// Restores the first table and forgets the trimming.
void ResetD3D9CombinerTableForTests();
