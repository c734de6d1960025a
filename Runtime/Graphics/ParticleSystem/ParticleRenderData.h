#pragma once
// ParticleRenderData: what one draw shows of each particle, in buffer order:
// its colour and size after the colour and size modules, and, while the
// texture sheet module is on, its frame (the position in the whole sheet, in
// [0, 1)). The particle buffer keeps the start values; these are worked out
// afresh for every draw, so switching a module takes effect at once.

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Utilities/dynamic_array.h"

struct ParticleRenderData
{
  // The renderer fills one per draw on the main thread; the temporary label
  // serves it from that thread's stack allocator.
  explicit ParticleRenderData(MemLabelId label = kMemGeometryTemp) : color(label), size(label), frame(label) {}

  dynamic_array<ColorRGBA32> color;
  dynamic_array<float> size;
  dynamic_array<float> frame;  // empty while the texture sheet module is off
};
