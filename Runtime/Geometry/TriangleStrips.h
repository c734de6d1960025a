#pragma once
// Conversions between triangle strips and triangle lists of vertex indices,
// for meshes (submeshes stored as strips), particles and collision data. A
// strip of n indices describes the triangles of each window of three
// consecutive indices; a window with a repeated index is degenerate (it joins
// strips) and makes no triangle. Odd windows swap their first two indices so
// every triangle keeps the strip's winding; the parity counts degenerate
// windows too.

#include <cstdint>
#include "Runtime/Utilities/dynamic_array.h"

class TriangleStripBuilder;

// Windows of three pairwise different indices; 0 for fewer than three indices.
int32_t CountTrianglesInStrip(const uint16_t* strip, int32_t count);
// Writes 3 x CountTrianglesInStrip indices to out; returns the end written.
uint16_t* Destripify(const uint16_t* strip, int32_t count, uint16_t* out);
// Grows list by exactly the triangles' indices and writes them at its tail.
void DestripifyAppend32(const uint16_t* strip, int32_t count, dynamic_array<uint32_t>& list);
// One strip for a 16-bit triangle list of indexCount / 3 triangles. False,
// with strip left as it was, when the builder fails or makes other than one
// strip; otherwise strip holds exactly the strip (capacity included).
bool Stripify(const uint16_t* list, int32_t indexCount, dynamic_array<uint32_t>& strip, TriangleStripBuilder& builder);
