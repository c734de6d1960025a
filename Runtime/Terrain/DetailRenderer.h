#pragma once
// DetailRenderer: draws one terrain's grass and detail meshes for one camera
// at a time. Per render mode it caches the patch meshes the detail database
// builds, asks each frame for the patches around the camera within the view
// distance, culls them by distance and frustum, sets the waving and camera
// values of the detail shaders and queues one transient renderer per
// visible patch on the camera. Patches no frame asked for are dropped.
//
// A cached mesh is built once at the density of the frame that first asked
// for it; only dropping the entry (leaving the range, a reload, a dirty
// mark) rebuilds it. The caches' map nodes come from one "mempoolalloc"
// pool per renderer, so patches entering and leaving the range do not reach
// the general heap. A detail shader that cannot be found leaves its render
// mode undrawn; when the database's patch grid changes size, every cached
// patch is dropped, since its key and its data no longer match.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Utilities/MemoryPool.h"

class Camera;
class Material;
class Mesh;
class TerrainData;

class DetailRenderer
{
public:
  static constexpr int32_t kModeCount = 3;

  struct CachedPatch
  {
    PPtr<Mesh> mesh;
    bool visible = false;
    bool empty = true;
    bool initialised = false;
    int32_t lastFrame = 0;
    int32_t x = 0;
    int32_t y = 0;
  };
  // Map nodes from the renderer's pool (the serializer's node allocator).
  using PatchCache = std::map<int32_t, CachedPatch, std::less<int32_t>, PoolNodeAllocator<std::pair<const int32_t, CachedPatch>>>;

  DetailRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int32_t lightmapIndex);
  ~DetailRenderer();
  DetailRenderer(const DetailRenderer&) = delete;
  DetailRenderer& operator=(const DetailRenderer&) = delete;

  void Render(Camera& camera, float viewDistance, int32_t layer, float detailDensity);
  // Empties every cache, destroying the meshes.
  void ReloadAllDetails();
  // Drops the patches the database marks dirty, and those outside its grid.
  void ReloadDirtyDetails();

  int32_t GetLightmapIndex() const { return m_LightmapIndex; }
  void SetLightmapIndex(int32_t index) { m_LightmapIndex = index; }
  const PatchCache& GetCache(int32_t mode) const { return m_Caches[size_t(mode)]; }
  Material* GetMaterial(int32_t mode) const { return m_Materials[size_t(mode)]; }
  const MemoryPool& GetNodePool() const { return *m_NodePool; }
  float GetWaveTime() const { return m_WaveTime; }

  // Joins or leaves the renderers every camera draws, with its settings.
  void SetDrawnByCameras(bool drawn, float viewDistance = 80.0f, int32_t layer = 0, float density = 1.0f);
  bool IsDrawnByCameras() const { return m_DrawnByCameras; }

private:
  CachedPatch& GetPatch(int32_t x, int32_t y, int32_t mode, float density);
  void ClearCache(PatchCache& cache);

  std::array<Material*, kModeCount> m_Materials{};
  PPtr<TerrainData> m_TerrainData;
  Vector3f m_TerrainSize = Vector3f::zero;
  int32_t m_LightmapIndex;
  std::unique_ptr<MemoryPool> m_NodePool;
  std::array<PatchCache, kModeCount> m_Caches;
  Vector3f m_Position;
  int32_t m_FrameCount = 0;
  float m_WaveTime = 0.0f;
  // The database's patch count the caches were keyed with.
  int32_t m_CachedPatchCount = 0;

  bool m_DrawnByCameras = false;
  float m_CameraViewDistance = 80.0f;
  int32_t m_CameraLayer = 0;
  float m_CameraDensity = 1.0f;
  friend void RenderDetailsForCamera(Camera& camera, uint32_t cullingMask);
};

// Renders every detail renderer drawn by cameras whose layer is in cullingMask.
void RenderDetailsForCamera(Camera& camera, uint32_t cullingMask);
