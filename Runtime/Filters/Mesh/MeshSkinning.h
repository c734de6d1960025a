#pragma once
// CPU skinning and the vertex loops that share its source file. For now the
// normal recalculation kernel of Mesh::RecalculateNormals.

#include <cstdint>
#include "Runtime/Math/Vector3.h"

// Sets vertexCount normals (normalStride bytes apart) to the normalised sum
// of the unnormalised normals of the triangles using each vertex, so larger
// triangles weigh more; a vertex no triangle uses, or whose sum is zero, gets
// (0, 0, 0). A triangle with an index outside 0 .. vertexCount - 1 is skipped.
void RecalculateNormalsKernel(const void* positions, uint32_t positionStride, const int32_t* triangles,
                              uint32_t vertexCount, uint32_t triangleCount, void* normals, uint32_t normalStride);
