#pragma once
// Mesh combining: merging several meshes into one, for scripts
// (CombineMeshes) and for static batching, which first gathers the
// world-space vertices of every batched object (CombineVertices) and then
// one submesh per batched submesh at the offsets of the first step
// (CombineIndices).
//
// What each refuses, logging an error and leaving the output as it was: the
// output among the inputs, a submesh index outside its mesh, and a combined
// mesh of more than 65535 vertices (or an index reaching past 65535 or past
// the output's vertices), which 16-bit indices cannot address. Entries
// without a mesh are skipped by CombineMeshes and CombineVertices and give
// CombineIndices an empty submesh, so the submesh numbers stay those of the
// entries.

#include <cstdint>
#include <span>
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class Mesh;

struct CombineInstance
{
  Mesh* mesh = nullptr;
  int32_t subMeshIndex = 0;
  Matrix4x4f transform = Matrix4x4f::identity;
};

struct MeshInstance
{
  Mesh* mesh = nullptr;
  Matrix4x4f transform = Matrix4x4f::identity;
  // Scale (x, y) and offset (z, w) of texture set 1; (1, 1, 0, 0) is none.
  Vector4f lightmapTilingOffset = Vector4f(1, 1, 0, 0);
};

struct SubMeshInstance
{
  Mesh* mesh = nullptr;
  int32_t vertexOffset = 0;
  int32_t subMeshIndex = 0;
  // Reverse the winding of every triangle.
  bool flip = false;
};

// One submesh per instance, or all merged into one; strips stay strips
// (joined by degenerate triangles) only while every input submesh is a strip.
void CombineMeshes(std::span<const CombineInstance> instances, Mesh& output, bool mergeSubMeshes, bool useMatrices);
// The output becomes the named mesh of every instance's vertices moved into
// world space, in instance order, without indices.
void CombineVertices(std::span<const MeshInstance> instances, const char* name, Mesh& output);
// Submesh i of the output gets entry i's indices plus its vertex offset, as
// strips when asked for and every entry is a strip.
void CombineIndices(std::span<const SubMeshInstance> instances, bool useStrips, Mesh& output);
