#pragma once
// TerrainRenderer: draws one terrain's heightmap through its patch quadtree.
// For every camera it runs three steps: step 1 chooses per patch whether to
// draw it, hide it under a drawn ancestor or split it, from a screen-space
// error bound; step 2 repairs the choice so that drawn neighbours, also
// across neighbouring terrains, differ by at most one level; step 3 creates,
// refreshes or frees the patch meshes and queues one intermediate renderer
// per patch and material on the camera. Patch meshes persist across frames:
// a neighbour's level change only swaps their indices.
//
// Renderers that draw for every camera register with SetDrawnByCameras;
// each camera then runs the three steps over all of them once, before it
// culls (RenderTerrainsForCamera, through the camera's terrain hook).
//
// Neighbour links come from the owner and may form loops: lookups across
// terrains take a bounded number of hops. The asset is held by id: a
// renderer whose asset is gone draws nothing, and one whose heightmap
// changed its levels since the last build rebuilds its patches first.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Terrain/SplatMaterials.h"

class Camera;
class Material;
class Mesh;
class TerrainData;

// What a terrain draws with when cameras drive it: the owner's settings.
struct TerrainDrawSettings
{
  int32_t maxLodLevel = 0;
  // Pixels of projected height error allowed (tau).
  float pixelError = 5.0f;
  float basemapDistance = 1000.0f;
  int32_t layer = 0;
  bool castShadows = true;
};

class TerrainRenderer
{
public:
  enum PatchState : int32_t
  {
    kPatchHidden = 0,
    kPatchSplit = 1,
    kPatchDrawn = 2
  };

  struct Patch
  {
    PPtr<Mesh> mesh;
    int32_t edgeMask = -1;
    float error = 1.0f;
    int32_t state = kPatchHidden;
    int32_t previousState = kPatchHidden;
    int32_t x = 0, y = 0, level = 0;
    AABB bounds;
    bool useSplatMaterials = false;
  };

  TerrainRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int32_t lightmapIndex);
  ~TerrainRenderer();
  TerrainRenderer(const TerrainRenderer&) = delete;
  TerrainRenderer& operator=(const TerrainRenderer&) = delete;

  void ReloadPrecomputedError();
  void ReloadBounds();
  void ReloadAll();

  void RenderStep1(Camera& camera, int32_t maxLodLevel, float tau, float basemapDistance);
  void RenderStep2();
  void RenderStep3(Camera& camera, int32_t layer, bool castShadows);

  void SetNeighbors(TerrainRenderer* left, TerrainRenderer* top, TerrainRenderer* right, TerrainRenderer* bottom);
  TerrainRenderer* GetLeftNeighbor() const { return m_Left; }
  TerrainRenderer* GetTopNeighbor() const { return m_Top; }
  TerrainRenderer* GetRightNeighbor() const { return m_Right; }
  TerrainRenderer* GetBottomNeighbor() const { return m_Bottom; }

  TerrainData* GetTerrainData() const { return m_TerrainData.Dereference(); }
  int32_t GetTerrainDataID() const { return m_TerrainData.GetInstanceID(); }
  // Does not rebuild; ReloadAll does.
  void SetTerrainDataID(int32_t instanceID) { m_TerrainData.SetInstanceID(instanceID); }
  int32_t GetLightmapIndex() const { return m_LightmapIndex; }
  void SetLightmapIndex(int32_t index) { m_LightmapIndex = index; }
  const Vector3f& GetPosition() const { return m_Position; }
  // The heightmap's scale when the patches were last built.
  const Vector3f& GetScale() const { return m_Scale; }
  SplatMaterials& GetSplatMaterials() { return *m_SplatMaterials; }

  // This terrain's record of a patch, or across the neighbours (and which
  // terrain holds it); null outside every terrain.
  Patch* GetPatch(int32_t x, int32_t y, int32_t level, TerrainRenderer** owner = nullptr);
  const std::vector<Patch>& GetPatches() const { return m_Patches; }
  int32_t GetLevels() const { return m_Levels; }

  // Joins or leaves the renderers every camera draws, with their settings.
  void SetDrawnByCameras(bool drawn);
  bool IsDrawnByCameras() const { return m_DrawnByCameras; }
  TerrainDrawSettings& GetDrawSettings() { return m_DrawSettings; }

private:
  void BuildPatches();
  void ReleaseMeshes();
  bool CheckLevels();
  Patch& GetRoot() { return m_Patches.back(); }
  Patch* GetChild(const Patch& patch, int32_t index);
  Patch* GetNeighbour(const Patch& patch, int32_t direction, TerrainRenderer** owner);
  uint32_t ComputeEdgeMask(const Patch& patch);
  float SqrDistanceToCamera(const Patch& patch) const;
  void SelectLod(Patch& patch);
  void HideChildren(Patch& patch);
  void LimitNeighbourLevels(Patch& patch);
  void ForceSplit(Patch& patch);
  void UpdateAndRender(Patch& patch);
  void ReleaseSubtree(Patch& patch);
  void CreatePatchMesh(Patch& patch, uint32_t mask);
  void RenderPatch(const Patch& patch, Mesh& mesh);

  TerrainRenderer* m_Top = nullptr;
  TerrainRenderer* m_Right = nullptr;
  TerrainRenderer* m_Bottom = nullptr;
  TerrainRenderer* m_Left = nullptr;
  Vector3f m_Scale{1.0f, 1.0f, 1.0f};
  std::vector<Patch> m_Patches;
  int32_t m_Levels = 0;
  std::unique_ptr<SplatMaterials> m_SplatMaterials;
  Vector3f m_Position;
  bool m_CastShadows = false;
  // Step 1.
  Vector3f m_CameraPosition;
  int32_t m_MaxLod = 0;
  float m_ErrorFactor = 0.0f;
  float m_SqrBasemapDistance = 0.0f;
  // Step 3.
  int32_t m_Layer = 0;
  Camera* m_Camera = nullptr;
  Material* m_BasemapMaterial = nullptr;
  int32_t m_PassCount = 0;
  const std::array<PPtr<Material>, SplatMaterials::kMaxPasses>* m_PassMaterials = nullptr;
  PPtr<TerrainData> m_TerrainData;
  int32_t m_LightmapIndex = -1;

  TerrainDrawSettings m_DrawSettings;
  bool m_DrawnByCameras = false;
};

// Runs the three steps over every renderer drawn by cameras whose layer is
// in cullingMask: step 1 on all, then step 2 on all, then step 3, so that
// neighbours are repaired against each other's choice for this camera; then
// the detail and tree renderers drawn by cameras queue theirs.
void RenderTerrainsForCamera(Camera& camera, uint32_t cullingMask);
// Fills the cameras' terrain hook (at class set-up) and empties it.
void InstallTerrainCameraHook();
void RemoveTerrainCameraHook();
