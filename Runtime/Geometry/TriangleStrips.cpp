/*
 * Turns strips of 16-bit indices into triangle lists and, through a TriangleStripBuilder, lists
 * into a single strip; counting and both expansions share one walker, so they agree on which
 * windows are triangles.
 */
#include "Runtime/Geometry/TriangleStrips.h"

#include "Runtime/Filters/Mesh/TriangleStripBuilder.h"

namespace
{
bool IsDegenerate(uint16_t a, uint16_t b, uint16_t c)
{
  return a == b || a == c || b == c;
}

// Calls write(first, second, third) for every triangle of the strip.
template<class Write>
void ForEachStripTriangle(const uint16_t* strip, int32_t count, Write write)
{
  // Fewer than three indices, or a negative count, make no pass at all.
  for (int32_t i = 0; i + 2 < count; ++i)
  {
    const uint16_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
    if (IsDegenerate(a, b, c))
      continue;
    // The strip 0, 1, 2, 3 gives (0, 1, 2) and then, swapped, (2, 1, 3).
    if ((i & 1) == 0)
      write(a, b, c);
    else
      write(b, a, c);
  }
}
}

int32_t CountTrianglesInStrip(const uint16_t* strip, int32_t count)
{
  int32_t triangles = 0;
  ForEachStripTriangle(strip, count, [&](uint16_t, uint16_t, uint16_t) { ++triangles; });
  return triangles;
}

uint16_t* Destripify(const uint16_t* strip, int32_t count, uint16_t* out)
{
  ForEachStripTriangle(strip, count, [&](uint16_t a, uint16_t b, uint16_t c) {
    *out++ = a;
    *out++ = b;
    *out++ = c;
  });
  return out;
}

void DestripifyAppend32(const uint16_t* strip, int32_t count, dynamic_array<uint32_t>& list)
{
  size_t at = list.size();
  // The new tail is uninitialised; the second walk fills it exactly because it skips the same
  // windows as the count.
  list.resize_uninitialized(at + 3 * size_t(CountTrianglesInStrip(strip, count)));
  uint32_t* out = list.data() + at;
  ForEachStripTriangle(strip, count, [&](uint16_t a, uint16_t b, uint16_t c) {
    *out++ = a;
    *out++ = b;
    *out++ = c;
  });
}

bool Stripify(const uint16_t* list, int32_t indexCount, dynamic_array<uint32_t>& strip, TriangleStripBuilder& builder)
{
  int32_t stripCount = 0;
  const int32_t* lengths = nullptr;
  const uint32_t* indices = nullptr;
  const bool built = indexCount >= 0 && builder.BuildAdjacency(list, indexCount / 3) &&
                     builder.ComputeStrips(stripCount, lengths, indices) && stripCount == 1 && lengths[0] >= 0;
  if (built)
  {
    // Built apart and moved in, so that strip does not keep a larger old capacity.
    dynamic_array<uint32_t> result(strip.get_memory_label());
    result.reserve(size_t(lengths[0]));
    result.assign(indices, indices + lengths[0]);
    strip = std::move(result);
  }
  // Runs on failure too, and only after the copy, since indices came from the builder.
  builder.Release();
  return built;
}
