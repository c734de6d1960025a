#pragma once
// The native side of BrimoEngine.Mesh, MeshFilter, SkinnedMeshRenderer and
// StaticBatchingUtility: vertex channels, indices, skin and bounds of meshes
// built by scripts, combining meshes, and the meshes of filters and skinned
// renderers.
//
// Channel getters copy a channel at its stride into a new array of one
// element per vertex; a channel the mesh lacks gives an empty array, never
// null. Setters hand the elements to the mesh, which refuses wrong lengths
// and out-of-range indices with its own log line. A vertex array of 65,536
// or more elements is refused before self is looked at: 16-bit indices
// cannot reach past 65,535. The combine and static-batch records hold
// wrappers; they are read field by field through the layouts the engine
// assembly was checked against when it loaded, and their meshes resolve
// like object arguments (null or gone: no mesh).

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/MonoTypes.h"

// The managed CombineInstance: the source mesh, its sub-mesh, its matrix.
struct ScriptingCombineInstance
{
  MonoObject* mesh;
  int32_t subMeshIndex;
  Matrix4x4f transform;
};

// The managed MeshSubsetCombineUtility.MeshInstance of static batching.
struct ScriptingStaticBatchMeshInstance
{
  MonoObject* mesh;
  MonoObject* renderer;
  Matrix4x4f transform;
  Vector4f lightmapTilingOffset;
};

// The managed MeshSubsetCombineUtility.SubMeshInstance of static batching.
struct ScriptingStaticBatchSubMeshInstance
{
  MonoObject* mesh;
  int32_t vertexOffset;
  MonoObject* gameObject;
  int32_t subMeshIndex;
  uint8_t flip;
};

// --- Mesh ---------------------------------------------------------------------
void Mesh_Internal_Create(MonoObject* self);
void Mesh_Clear(MonoObject* self, uint8_t keepVertexLayout);
MonoArray* Mesh_get_vertices(MonoObject* self);
void Mesh_set_vertices(MonoObject* self, MonoArray* value);
MonoArray* Mesh_get_normals(MonoObject* self);
void Mesh_set_normals(MonoObject* self, MonoArray* value);
MonoArray* Mesh_get_tangents(MonoObject* self);
void Mesh_set_tangents(MonoObject* self, MonoArray* value);
MonoArray* Mesh_get_uv(MonoObject* self);
void Mesh_set_uv(MonoObject* self, MonoArray* value);
MonoArray* Mesh_get_uv2(MonoObject* self);
void Mesh_set_uv2(MonoObject* self, MonoArray* value);
void Mesh_INTERNAL_get_bounds(MonoObject* self, AABB* value);
void Mesh_INTERNAL_set_bounds(MonoObject* self, const AABB* value);
MonoArray* Mesh_get_colors(MonoObject* self);
void Mesh_set_colors(MonoObject* self, MonoArray* value);
MonoArray* Mesh_get_colors32(MonoObject* self);
void Mesh_set_colors32(MonoObject* self, MonoArray* value);
void Mesh_RecalculateBounds(MonoObject* self);
void Mesh_RecalculateNormals(MonoObject* self);
void Mesh_Optimize(MonoObject* self);
MonoArray* Mesh_get_triangles(MonoObject* self);
void Mesh_set_triangles(MonoObject* self, MonoArray* value);
MonoArray* Mesh_GetTriangles(MonoObject* self, int32_t submesh);
uint8_t Mesh_SetTriangles(MonoObject* self, MonoArray* triangles, int32_t submesh);
uint8_t Mesh_SetTrianglesDontRebuildCollisionTriangles(MonoObject* self, MonoArray* triangles, uint8_t strip,
                                                       int32_t submesh);
MonoArray* Mesh_GetTriangleStrip(MonoObject* self, int32_t submesh);
uint8_t Mesh_SetTriangleStrip(MonoObject* self, MonoArray* triangles, int32_t submesh);
int32_t Mesh_get_vertexCount(MonoObject* self);
int32_t Mesh_get_subMeshCount(MonoObject* self);
void Mesh_set_subMeshCount(MonoObject* self, int32_t value);
void Mesh_CombineMeshes(MonoObject* self, MonoArray* combine, uint8_t mergeSubMeshes, uint8_t useMatrices);
MonoArray* Mesh_get_boneWeights(MonoObject* self);
void Mesh_set_boneWeights(MonoObject* self, MonoArray* value);
MonoArray* Mesh_get_bindposes(MonoObject* self);
void Mesh_set_bindposes(MonoObject* self, MonoArray* value);

// --- MeshFilter ---------------------------------------------------------------
MonoObject* MeshFilter_get_mesh(MonoObject* self);
void MeshFilter_set_mesh(MonoObject* self, MonoObject* value);
MonoObject* MeshFilter_get_sharedMesh(MonoObject* self);
void MeshFilter_set_sharedMesh(MonoObject* self, MonoObject* value);

// --- SkinnedMeshRenderer ------------------------------------------------------
MonoArray* SkinnedMeshRenderer_get_bones(MonoObject* self);
void SkinnedMeshRenderer_set_bones(MonoObject* self, MonoArray* value);
int32_t SkinnedMeshRenderer_get_quality(MonoObject* self);
void SkinnedMeshRenderer_set_quality(MonoObject* self, int32_t value);
MonoObject* SkinnedMeshRenderer_get_sharedMesh(MonoObject* self);
void SkinnedMeshRenderer_set_sharedMesh(MonoObject* self, MonoObject* value);
uint8_t SkinnedMeshRenderer_get_updateWhenOffscreen(MonoObject* self);
void SkinnedMeshRenderer_set_updateWhenOffscreen(MonoObject* self, uint8_t value);
void SkinnedMeshRenderer_INTERNAL_get_localBounds(MonoObject* self, AABB* value);
void SkinnedMeshRenderer_INTERNAL_set_localBounds(MonoObject* self, const AABB* value);

// --- StaticBatchingUtility ----------------------------------------------------
MonoObject* StaticBatchingUtility_InternalCombineVertices(MonoArray* meshes, MonoString* meshName);
void StaticBatchingUtility_InternalCombineIndices(MonoArray* submeshes, uint8_t generateStrips,
                                                 MonoObject* combinedMesh);
