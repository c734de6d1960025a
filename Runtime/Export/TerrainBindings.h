#pragma once
// The native side of BrimoEngine.TerrainData, the three terrain renderers
// scripts own (TerrainRenderer, DetailRenderer, TreeRenderer), WindZone,
// Tree and TerrainCollider.
//
// TerrainData calls resolve the wrapper's asset; a null wrapper or a
// destroyed asset raises NullReferenceException, except GetHeights, which
// raises the engine exception with the heights' out-of-bounds text. What
// scripts hand in is checked before anything changes:
// - a block of the height, alphamap or detail map lies within the map, and
//   the array handed in has the block's shape ([height, width], alphamaps
//   [height, width, layers]); otherwise the engine exception naming the map
//   ("Trying to access out-of-bounds terrain height information.") and
//   nothing is written;
// - a null prototype or instance array, or a null element, raises
//   NullReferenceException "(null)" before the asset is touched; references
//   that name no object of the expected class are stored as 0.
// The renderers are native records behind the wrapper's m_Ptr: a disposed
// one raises NullReferenceException, the constructors raise for missing
// terrain data, and a missing camera draws nothing.

#include <cstdint>
#include <vector>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

class Light;
struct TreeInstance;

// --- TerrainData
void TerrainData_ctor(MonoObject* self);
uint8_t TerrainData_HasUser(MonoObject* self, MonoObject* user);
void TerrainData_AddUser(MonoObject* self, MonoObject* user);
void TerrainData_RemoveUser(MonoObject* self, MonoObject* user);
int32_t TerrainData_get_heightmapWidth(MonoObject* self);
int32_t TerrainData_get_heightmapHeight(MonoObject* self);
void TerrainData_set_heightmapResolution(MonoObject* self, int32_t value);
Vector3f TerrainData_get_heightmapScale(MonoObject* self);
void TerrainData_INTERNAL_get_size(MonoObject* self, Vector3f* value);
void TerrainData_INTERNAL_set_size(MonoObject* self, const Vector3f* value);
float TerrainData_GetHeight(MonoObject* self, int32_t x, int32_t y);
float TerrainData_GetInterpolatedHeight(MonoObject* self, float x, float y);
Vector3f TerrainData_GetInterpolatedNormal(MonoObject* self, float x, float y);
float TerrainData_GetSteepness(MonoObject* self, float x, float y);
int32_t TerrainData_GetAdjustedSize(MonoObject* self, int32_t size);
MonoArray* TerrainData_GetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height);
void TerrainData_Internal_SetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, MonoArray* heights);
void TerrainData_Internal_SetHeightsDelayLOD(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                             MonoArray* heights);
MonoArray* TerrainData_ComputeDelayedLod(MonoObject* self);
float TerrainData_get_wavingGrassStrength(MonoObject* self);
void TerrainData_set_wavingGrassStrength(MonoObject* self, float value);
float TerrainData_get_wavingGrassAmount(MonoObject* self);
void TerrainData_set_wavingGrassAmount(MonoObject* self, float value);
float TerrainData_get_wavingGrassSpeed(MonoObject* self);
void TerrainData_set_wavingGrassSpeed(MonoObject* self, float value);
void TerrainData_INTERNAL_get_wavingGrassTint(MonoObject* self, ColorRGBAf* value);
void TerrainData_INTERNAL_set_wavingGrassTint(MonoObject* self, const ColorRGBAf* value);
int32_t TerrainData_get_detailResolution(MonoObject* self);
int32_t TerrainData_get_detailResolutionPerPatch(MonoObject* self);
void TerrainData_SetDetailResolution(MonoObject* self, int32_t detailResolution, int32_t resolutionPerPatch);
void TerrainData_ResetDirtyDetails(MonoObject* self);
void TerrainData_RefreshPrototypes(MonoObject* self);
MonoArray* TerrainData_get_detailPrototypes(MonoObject* self);
void TerrainData_set_detailPrototypes(MonoObject* self, MonoArray* value);
void TerrainData_RemoveDetailPrototype(MonoObject* self, int32_t index);
MonoArray* TerrainData_GetSupportedLayers(MonoObject* self, int32_t xBase, int32_t yBase, int32_t totalWidth, int32_t totalHeight);
MonoArray* TerrainData_GetDetailLayer(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer);
void TerrainData_Internal_SetDetailLayer(MonoObject* self, int32_t xBase, int32_t yBase, int32_t totalWidth, int32_t totalHeight,
                                         int32_t detailIndex, MonoArray* data);
int32_t TerrainData_get_alphamapLayers(MonoObject* self);
int32_t TerrainData_get_alphamapResolution(MonoObject* self);
void TerrainData_set_alphamapResolution(MonoObject* self, int32_t value);
int32_t TerrainData_get_baseMapResolution(MonoObject* self);
void TerrainData_set_baseMapResolution(MonoObject* self, int32_t value);
MonoArray* TerrainData_GetAlphamaps(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height);
void TerrainData_Internal_SetAlphamaps(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height, MonoArray* map);
void TerrainData_RecalculateBasemapIfDirty(MonoObject* self);
void TerrainData_SetBasemapDirty(MonoObject* self, uint8_t dirty);
// Null for an index outside the alphamap list.
MonoObject* TerrainData_GetAlphamapTexture(MonoObject* self, int32_t index);
int32_t TerrainData_get_alphamapTextureCount(MonoObject* self);
MonoArray* TerrainData_get_splatPrototypes(MonoObject* self);
void TerrainData_set_splatPrototypes(MonoObject* self, MonoArray* value);
MonoArray* TerrainData_get_treeInstances(MonoObject* self);
void TerrainData_set_treeInstances(MonoObject* self, MonoArray* value);
uint8_t TerrainData_HasTreeInstances(MonoObject* self);
void TerrainData_AddTree(MonoObject* self, const TreeInstance* tree);
int32_t TerrainData_RemoveTrees(MonoObject* self, const Vector2f* position, float radius, int32_t prototypeIndex);
void TerrainData_RecalculateTreePositions(MonoObject* self);
MonoArray* TerrainData_get_treePrototypes(MonoObject* self);
void TerrainData_set_treePrototypes(MonoObject* self, MonoArray* value);
void TerrainData_RemoveTreePrototype(MonoObject* self, int32_t index);

// --- TerrainRenderer (instanceID, the owner's, is not used)
void TerrainRenderer_ctor(MonoObject* self, int32_t instanceID, MonoObject* terrainData, const Vector3f* position, int32_t lightmapIndex);
void TerrainRenderer_Dispose(MonoObject* self);
void TerrainRenderer_ReloadPrecomputedError(MonoObject* self);
void TerrainRenderer_ReloadBounds(MonoObject* self);
void TerrainRenderer_ReloadAll(MonoObject* self);
void TerrainRenderer_Internal_RenderStep1(MonoObject* self, MonoObject* camera, int32_t maxLodLevel, float tau, float splatDistance,
                                          int32_t unused);
void TerrainRenderer_RenderStep2(MonoObject* self);
void TerrainRenderer_RenderStep3(MonoObject* self, MonoObject* camera, int32_t layer, uint8_t castShadows);
void TerrainRenderer_SetNeighbors(MonoObject* self, MonoObject* left, MonoObject* top, MonoObject* right, MonoObject* bottom);
MonoObject* TerrainRenderer_get_terrainData(MonoObject* self);
void TerrainRenderer_set_terrainData(MonoObject* self, MonoObject* value);
int32_t TerrainRenderer_get_lightmapIndex(MonoObject* self);
void TerrainRenderer_set_lightmapIndex(MonoObject* self, int32_t value);

// --- DetailRenderer (its lightmap index is one byte: it reads back modulo 256)
void DetailRenderer_ctor(MonoObject* self, MonoObject* terrainData, const Vector3f* position, int32_t lightmapIndex);
void DetailRenderer_Dispose(MonoObject* self);
void DetailRenderer_Render(MonoObject* self, MonoObject* camera, float viewDistance, int32_t layer, float detailDensity);
int32_t DetailRenderer_get_lightmapIndex(MonoObject* self);
void DetailRenderer_set_lightmapIndex(MonoObject* self, int32_t value);
void DetailRenderer_ReloadAllDetails(MonoObject* self);
void DetailRenderer_ReloadDirtyDetails(MonoObject* self);

// --- TreeRenderer (Render reads at most 16 lights)
// The first 16 lights of a script's array, each resolved (null for a null
// or gone one).
std::vector<Light*> TreeRendererLightsFromScript(MonoArray* lights);
void TreeRenderer_ctor(MonoObject* self, MonoObject* terrainData, const Vector3f* position, int32_t lightmapIndex);
void TreeRenderer_ReloadTrees(MonoObject* self);
void TreeRenderer_Render(MonoObject* self, MonoObject* camera, MonoArray* lights, float meshTreeDistance, float billboardDistance,
                         float crossFadeLength, int32_t maxMeshTreeCount, int32_t layer);
void TreeRenderer_RenderShadowCasters(MonoObject* self, MonoObject* light, MonoObject* camera, float distance, int32_t maxMeshTreeCount,
                                      int32_t layer);
void TreeRenderer_Cleanup(MonoObject* self);
void TreeRenderer_InjectTree(MonoObject* self, int32_t index);
void TreeRenderer_RemoveTrees(MonoObject* self, const Vector3f* position, float radius, int32_t prototypeIndex);
void TreeRenderer_InvalidateImposters(MonoObject* self);
int32_t TreeRenderer_get_lightmapIndex(MonoObject* self);
void TreeRenderer_set_lightmapIndex(MonoObject* self, int32_t value);

// --- WindZone, Tree, TerrainCollider
int32_t WindZone_get_mode(MonoObject* self);
void WindZone_set_mode(MonoObject* self, int32_t value);
float WindZone_get_radius(MonoObject* self);
void WindZone_set_radius(MonoObject* self, float value);
float WindZone_get_windMain(MonoObject* self);
void WindZone_set_windMain(MonoObject* self, float value);
float WindZone_get_windTurbulence(MonoObject* self);
void WindZone_set_windTurbulence(MonoObject* self, float value);
float WindZone_get_windPulseMagnitude(MonoObject* self);
void WindZone_set_windPulseMagnitude(MonoObject* self, float value);
float WindZone_get_windPulseFrequency(MonoObject* self);
void WindZone_set_windPulseFrequency(MonoObject* self, float value);
MonoObject* Tree_get_data(MonoObject* self);
void Tree_set_data(MonoObject* self, MonoObject* value);
MonoObject* TerrainCollider_get_terrainData(MonoObject* self);
void TerrainCollider_set_terrainData(MonoObject* self, MonoObject* value);
