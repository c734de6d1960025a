#pragma once
// MinMaxGradient: a particle module's colour, a constant colour, a
// gradient over t, or random between two colours or two gradients (r
// chooses). Colours are ColorRGBA32; evaluation answers floats in 0..1.
// Gradients from files may hold any key counts and times: GradientNEW reads
// no key past its eight.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Serialize/SerializeTraits.h"

enum MinMaxGradientState : int16_t
{
  kMMGColor = 0,
  kMMGGradient = 1,
  kMMGTwoColors = 2,
  kMMGTwoGradients = 3
};

class MinMaxGradient
{
public:
  BRIMO_DECLARE_SERIALIZE(MinMaxGradient)

  // White everywhere.
  MinMaxGradient();

  ColorRGBAf Evaluate(float t, float r) const;

  GradientNEW maxGradient;
  GradientNEW minGradient;
  ColorRGBA32 minColor;
  ColorRGBA32 maxColor;
  int16_t minMaxState;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(maxGradient, "maxGradient");
    transfer.Transfer(minGradient, "minGradient");
    transfer.Transfer(minColor, "minColor");
    transfer.Transfer(maxColor, "maxColor");
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
  }
};

// No references inside: the remap visitor skips it.
template<>
struct SerializeTraits<MinMaxGradient>
  : SerializeTraitsValueType<MinMaxGradient, MinMaxGradient::GetTypeString, 2 * 68 + 4 + 4 + 4, 0>
{};
