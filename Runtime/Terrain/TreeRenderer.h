#pragma once
// TreeRenderer: draws one terrain's trees for one camera at a time. Near
// trees are drawn as their prefab meshes, bent by the wind, with a fade
// weight that lowers their squash amount and bend as they near the
// billboard range; far trees are drawn as camera-facing billboards from the
// imposter texture, batched per leaf of the spatial tree of cells. Mesh
// trees beyond the most a frame draws degrade to individual billboards
// (only while imposters are enabled). It also queues shadow casters for a
// shadow-casting light. Every draw is a transient renderer on the camera.
//
// What it does with outside data: a tree whose prototype index names no
// run-time prototype is left out of the cells, and InjectTree ignores one
// without a rebuild. Without run-time prototypes that have materials the
// renderer stays empty. A missing billboard shader is logged once; mesh
// trees are still drawn, billboards are not.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Terrain/TreeCell.h"

class Camera;
class ImposterRenderTexture;
class Light;
class Material;
class Mesh;
class Plane;
class TerrainData;

// What a tree renderer draws with when cameras drive it: the owner's settings.
struct TreeDrawSettings
{
  float meshTreeDistance = 50.0f;
  float billboardTreeDistance = 50.0f;
  float crossFadeLength = 5.0f;
  int32_t maxMeshTrees = 50;
  int32_t layer = 0;
};

class TreeRenderer
{
public:
  static constexpr int32_t kMaxLights = 16;

  TreeRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int32_t lightmapIndex);
  ~TreeRenderer();
  TreeRenderer(const TreeRenderer&) = delete;
  TreeRenderer& operator=(const TreeRenderer&) = delete;

  // lights: at most kMaxLights are read.
  void Render(Camera& camera, const std::vector<Light*>& lights, float meshTreeDistance, float billboardTreeDistance,
              float crossFadeLength, int32_t maxMeshTrees, int32_t layer);
  void RenderShadowCasters(const Light& light, Camera& camera, float distance, int32_t maxTrees, int32_t layer);
  // Rebuilds the cells from the database (or drops them without trees).
  void ReloadTrees();
  // Into the existing cells; a full leaf or no cells rebuild them all.
  void InjectTree(const TreeInstance& tree);
  void InvalidateImposters();

  int32_t GetLightmapIndex() const { return m_LightmapIndex; }
  void SetLightmapIndex(int32_t index) { m_LightmapIndex = index; }
  // The database it draws; null once its asset is gone.
  TreeDatabase* GetTreeDatabase() const { return GetDatabase(); }

  // The bend of a tree whose wind box is centred at w, with bend b at time t:
  // (rotation matrix, wind).
  static std::pair<Matrix4x4f, Vector4f> ComputeTreeBend(const AABB& windBox, float bend, float time);

  // --- What a frame gathered
  const TreeCell* GetRoot() const { return m_Root.get(); }
  const std::vector<TreeInstance>& GetMeshTrees() const { return m_MeshTrees; }
  const std::vector<TreeInstance>& GetNearBillboards() const { return m_NearBillboards; }
  const std::vector<TreeCell*>& GetBillboardCells() const { return m_BillboardCells; }
  const std::vector<PPtr<Mesh>>& GetNearBillboardMeshes() const { return m_NearBillboardMeshes; }
  const ImposterRenderTexture* GetImposter() const { return m_Imposter.get(); }
  Material* GetBillboardMaterial() const { return m_BillboardMaterial; }
  float GetSqrMeshDistance() const { return m_SqrMeshTreeDistance; }
  float GetCrossFadeLength() const { return m_CrossFadeLength; }
  float GetSqrBillboardDistance() const { return m_SqrBillboardTreeDistance; }
  bool IsEmpty() const { return m_Root == nullptr; }

  // Joins or leaves the renderers every camera draws (with the level's main
  // light), with its settings.
  void SetDrawnByCameras(bool drawn);
  bool IsDrawnByCameras() const { return m_DrawnByCameras; }
  TreeDrawSettings& GetDrawSettings() { return m_DrawSettings; }

private:
  TreeDatabase* GetDatabase() const;
  TreeBillboardContext GetContext() const;
  void Rebuild();
  void DropCells();
  void ReplaceImposterIfNeeded();
  // The cells and the imposter columns index the run-time prototypes: when
  // their number changed since, both are made again.
  void CheckPrototypeCount();
  void Cull(TreeCell& cell, const Plane* planes, const Vector3f& p);
  void CullShadowCasters(TreeCell& cell, const Plane* casterPlanes, int32_t casterPlaneCount, const Plane* frustum,
                         const Vector3f& p, float sqrDistance);
  void SetBillboardParameters(const Vector3f& cameraPosition);
  void QueueMeshTree(Camera& camera, const TreeInstance& tree, float fade, float squashWeight, const Vector3f& forward,
                     bool shadowCaster, int32_t layer, float time);

  MaterialPropertyBlock m_PropertyBlock;
  PPtr<TerrainData> m_TerrainData;
  bool m_HasDatabase = false;
  Material* m_BillboardMaterial = nullptr;
  Vector3f m_TerrainSize = Vector3f::zero;
  Vector3f m_Position;
  std::unique_ptr<TreeCell> m_Root;
  float m_SqrBillboardTreeDistance = 0.0f;
  float m_SqrMeshTreeDistance = 0.0f;
  float m_CrossFadeLength = 0.0f;
  float m_SqrCrossFadeEndDistance = 0.0f;
  int32_t m_LightmapIndex;
  std::vector<PPtr<Mesh>> m_NearBillboardMeshes;
  std::vector<TreeInstance> m_MeshTrees;
  std::vector<TreeInstance> m_NearBillboards;
  std::vector<TreeCell*> m_BillboardCells;
  std::unique_ptr<ImposterRenderTexture> m_Imposter;
  size_t m_PrototypeCount = 0;

  TreeDrawSettings m_DrawSettings;
  bool m_DrawnByCameras = false;
};

// Renders every tree renderer drawn by cameras whose layer is in cullingMask.
void RenderTreesForCamera(Camera& camera, uint32_t cullingMask);
