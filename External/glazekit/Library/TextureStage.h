#pragma once
// TextureStage: one fixed-function texture stage of a pass: the texture it
// samples (a texture property, and optionally a matrix property for its
// transform), the colour and alpha combiner words and the stage's constant
// colour.
//
// A combiner word (32 bits): byte 0 argument 1, byte 1 operation, byte 2
// argument 0, byte 3 scale (1, 2 or 4). An argument holds the source in bits
// 0-1 (0 previous, 1 texture, 2 constant, 3 primary colour) and the operand
// in bits 2-3 (0 colour, 1 alpha, 2 one minus colour, 3 one minus alpha). An
// operation below 128 is replace, modulate, add, add signed, subtract,
// interpolate, dot3 RGB or dot3 RGBA (0-7); with bit 7 set it is a
// three-operand operation: bits 5-6 the kind (0 interpolate, 1 multiply-add,
// 2 signed multiply-add, 3 multiply-subtract), bits 0-1 the source of
// argument 2, bit 3 one minus for it (always read as alpha).

#include <cstdint>
#include "External/glazekit/Library/PropertySheet.h"

namespace GlazeKit
{
struct TextureBinding
{
  int32_t textureName = -1;
  int32_t matrixName = -1;  // -1: the environment's own transform

  // The unit record of the sheet's environment of the texture (of any
  // dimension), its transform read from the matrix property when the binding
  // names one; false, with data untouched, when there is no environment. The
  // environment may be a shared fallback, so the matrix goes into the record
  // only, never into the environment.
  bool PrepareTexEnvData(const PropertySheet* sheet, TexEnvData& data) const;
  // The dimension and texgen of that environment, -1 and -1 when it has none.
  void GetTexEnvInfo(int32_t& outDimension, int32_t& outTexGen, const PropertySheet* sheet) const;
};

struct TextureStage
{
  TextureBinding texture;
  uint32_t colorCombiner = 0x01010000u;  // the texture alone
  uint32_t alphaCombiner = 0x01010000u;
  VectorValue constantColor;
  bool usesConstantColor = false;
};
}
