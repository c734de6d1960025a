#pragma once
// Direct3D 9 texture combiners: a fixed-function pass's texture stages
// (GlazeKit::TextureStage) become one combiner object, preferably with a tiny
// ps_1_1 pixel shader written from the combiner words, else with the
// texture-stage states of the fixed pipeline. Combiner words come from shader
// assets: a word that neither form can express gives no object (the pass is
// then not supported here), never a guessed state.
//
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
#include <string>
#include <vector>
#include "Platform/Direct3D9/D3D9Api.h"
#include "External/glazekit/Library/TextureStage.h"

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
  kD3DTopMultiplyAdd = 25,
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

// The device's combiner object. Each stage entry holds, as Direct3D
// texture-stage values: colour operation, colour arguments 1, 2 and 0, alpha
// operation, alpha arguments 1, 2 and 0; the entry after the last stage
// disables the rest.
struct TextureCombinersD3D
{
  static constexpr int32_t kMaxStages = 8;
  enum StageValue : int32_t
  {
    kColorOp = 0,
    kColorArg1,
    kColorArg2,
    kColorArg0,
    kAlphaOp,
    kAlphaArg1,
    kAlphaArg2,
    kAlphaArg0,
    kStageValueCount
  };

  DWORD stageStates[kMaxStages + 1][kStageValueCount] = {};
  IDirect3DPixelShader9* pixelShader = nullptr;  // owned by the shader cache
  int32_t stageCount = 0;
  std::vector<GlazeKit::TextureStage> stages;
  int32_t constantColorStage = -1;
  int32_t textureCount = 0;  // stages whose textures are bound
  int32_t uniqueId = 0;
};

// Null when a stage's texture dimension is not supported, or neither a pixel
// shader nor the stage states can express the stages. The first call trims
// the operation table to the adapter's capabilities.
TextureCombinersD3D* CreateTextureCombinersD3D(int32_t count, const GlazeKit::TextureStage* stages,
                                               const GlazeKit::PropertySheet* props, bool primaryFromVertex,
                                               bool addSeparateSpecular);

// The ps_1_1 text for up to four stages; empty when a word has no pixel-shader
// form. primaryFromVertex: the primary colour is v0, else c4.
std::string BuildCombinerPixelShaderText(int32_t count, const GlazeKit::TextureStage* stages, bool primaryFromVertex,
                                         bool addSeparateSpecular);
// The cached pixel shader of the stages, made on the first request (a failed
// one is cached as null too, so it is reported once).
IDirect3DPixelShader9* CreateCombinerPixelShader(int32_t count, const GlazeKit::TextureStage* stages,
                                                 bool primaryFromVertex, bool addSeparateSpecular);
// One combiner word as a texture-stage operation and arguments 1, 2, 0;
// primarySource is the argument that stands for the primary colour.
bool TranslateCombinerToStageStates(uint32_t word, DWORD& outOperation, DWORD outArgs[3], bool alpha,
                                    DWORD primarySource);
// Releases every cached combiner pixel shader (the device's destructor).
void ReleaseCombinerPixelShaders();
