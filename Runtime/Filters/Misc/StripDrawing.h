#pragma once
// Drawing a camera-facing strip through the device's dynamic vertex buffer,
// shared by the line and trail renderers: the strip is built in camera space
// into one chunk and drawn with the identity view matrix.

#include <cstddef>
#include <cstdint>
#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

class ChannelAssigns;
class MaterialPropertyBlock;
class MinMaxAABB;

// Room for a draw's points: on the stack while count x 12 + 3 bytes stay
// below 2000, from the heap beyond.
class StripPointScratch
{
public:
  static constexpr size_t kStackBytes = 2000;
  static constexpr size_t kStackPoints = (kStackBytes - 4) / sizeof(Vector3f);

  explicit StripPointScratch(size_t count);
  Vector3f* data() { return m_Points; }

private:
  Vector3f m_Stack[kStackPoints];
  dynamic_array<Vector3f> m_Heap;
  Vector3f* m_Points;
};

// The most points one chunk of the dynamic buffer is asked for: two 24-byte
// vertices each, 48 MB in all. A line or trail asking for more is refused
// rather than left to fail the allocation (a script's count is not checked
// anywhere else).
inline constexpr size_t kMaxStripPoints = size_t(1) << 20;

// Builds and draws the strip of count points (2 .. kMaxStripPoints) with
// parameters' widths and colours and the current camera; box grows by every
// point. False, drawing nothing, when the device grants no chunk.
bool DrawLineStrip(const LineParameters& parameters, const Vector3f* points, size_t count,
                   const ChannelAssigns& channels, const MaterialPropertyBlock* block, MinMaxAABB& box);
