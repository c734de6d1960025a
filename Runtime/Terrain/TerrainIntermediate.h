#pragma once
// How the terrain's renderers hand a draw to a camera: one transient
// renderer per mesh, material and sub-mesh, with the bounds the caller
// knows (patch and tree bounds, not the mesh's own), a copy of the property
// block and the lightmap index. Main thread only.

#include <cstdint>

class AABB;
class Camera;
class Material;
class MaterialPropertyBlock;
class Matrix4x4f;
class Mesh;

struct TerrainDraw
{
  int32_t layer = 0;
  bool castShadows = false;
  bool receiveShadows = true;
  int32_t subMeshIndex = 0;
  const MaterialPropertyBlock* properties = nullptr;
  int32_t lightmapIndex = -1;
};

// Nothing is queued without a material; false when the renderer pool is spent.
bool QueueTerrainIntermediate(Camera& camera, const Matrix4x4f& matrix, Mesh& mesh, const AABB& localBounds,
                              Material* material, const TerrainDraw& draw);
