#pragma once
// TriangleStripBuilder: what the core's Stripify asks of the mesh code's strip
// builder. A builder is used once, in this order: build the adjacency of a
// 16-bit triangle list, compute the strips, release. Its outputs stay valid
// until Release, which the caller makes on every path.

#include <cstdint>

class TriangleStripBuilder
{
public:
  virtual ~TriangleStripBuilder() = default;

  // False when the adjacency cannot be built from the list.
  virtual bool BuildAdjacency(const uint16_t* indices, int32_t triangleCount) = 0;
  // The strips back to back in indices, stripLengths[i] indices each; false
  // when the strips cannot be computed.
  virtual bool ComputeStrips(int32_t& stripCount, const int32_t*& stripLengths, const uint32_t*& indices) = 0;
  virtual void Release() = 0;
};
