#pragma once
// A square cloth for kit tests and benchmarks: n x n points in the xz plane
// (row-major from the corner at the origin), two triangles per cell, and
// receive buffers with room for tearing.

#include <cstdint>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"

struct ClothGrid
{
  std::vector<PhysicsVec3> points;
  std::vector<uint16_t> triangles;
};

inline ClothGrid MakeClothGrid(uint32_t n, float spacing, float y = 0.0f)
{
  ClothGrid grid;
  for (uint32_t z = 0; z < n; ++z)
    for (uint32_t x = 0; x < n; ++x)
      grid.points.push_back(PhysicsVec3{float(x) * spacing, y, float(z) * spacing});
  for (uint32_t z = 0; z + 1 < n; ++z)
    for (uint32_t x = 0; x + 1 < n; ++x)
    {
      const uint16_t a = uint16_t(z * n + x), b = uint16_t(a + 1), c = uint16_t(a + n), d = uint16_t(c + 1);
      grid.triangles.insert(grid.triangles.end(), {a, c, b, b, c, d});
    }
  return grid;
}

inline PhysicsClothMeshDesc ClothMeshDescOf(const ClothGrid& grid, bool tearable)
{
  PhysicsClothMeshDesc desc;
  desc.numVertices = uint32_t(grid.points.size());
  desc.numTriangles = uint32_t(grid.triangles.size() / 3);
  desc.points = grid.points.data();
  desc.triangles = grid.triangles.data();
  desc.flags = kPhysicsClothMesh16BitIndices | (tearable ? kPhysicsClothMeshTearable : 0u);
  return desc;
}

// Receive buffers with capacity for `capacity` vertices and twice the indices.
struct ClothReceive
{
  explicit ClothReceive(uint32_t capacity, uint32_t indexCapacity)
      : positions(capacity), normals(capacity), indices(indexCapacity), parents(capacity)
  {
  }
  PhysicsMeshData Data()
  {
    PhysicsMeshData data;
    data.positions = positions.data();
    data.normals = normals.data();
    data.maxVertices = uint32_t(positions.size());
    data.numVertices = &vertexCount;
    data.indices = indices.data();
    data.maxIndices = uint32_t(indices.size());
    data.numIndices = &indexCount;
    data.parentIndices = parents.data();
    data.maxParentIndices = uint32_t(parents.size());
    data.numParentIndices = &parentCount;
    return data;
  }
  std::vector<PhysicsVec3> positions, normals;
  std::vector<uint16_t> indices, parents;
  uint32_t vertexCount = 0, indexCount = 0, parentCount = 0;
};
