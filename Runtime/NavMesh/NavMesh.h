#pragma once
// NavMesh (class 194): a level's baked navigation data. m_MeshData holds the
// mesh set in native byte order once loaded; Create builds a runtime mesh and
// a query of the asset's own from it. m_Heightmaps lists the terrains the
// baked surface lies on, which the crowd's ground-height sampler consults.
//
// The scene queries (raycast, nearest point, nearest edge, paths) run on the
// asset's own query; without one each answers false or 0 and leaves its
// outputs as they were. Points and distances come from scripts: any float,
// infinities and NaN included, gives an answer in bounded time.
//
// HeightMeshQuery: that sampler. It answers the detail-mesh height or the
// highest terrain surface below the probe, whichever is closer. Terrains are
// reached through NavMeshTerrainHeights, which the terrain code installs;
// without it every heightmap record counts as a missing terrain.

#include <cstdint>
#include <vector>
#include "External/Recast/Detour/DetourNavMesh.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/NavMesh/NavMeshPath.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

struct HeightmapData
{
  BRIMO_DECLARE_SERIALIZE(HeightmapData)
  Vector3f position {0, 0, 0};
  PPtr<Object> terrainData;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(position, "position");
    transfer.Transfer(terrainData, "terrainData");
  }
};
typedef std::vector<HeightmapData> HeightmapDataVector;

// What the sampler needs of a TerrainData. Both calls take the referenced
// object's instance id; an id that is not a live or loadable TerrainData
// answers false from GetSize.
class NavMeshTerrainHeights
{
public:
  virtual ~NavMeshTerrainHeights() = default;
  // The heightmap's size in world units.
  virtual bool GetSize(int32_t terrainDataID, Vector3f& size) const = 0;
  // The height at normalised (u, v), both in [0, 1], above the terrain origin.
  virtual float GetInterpolatedHeight(int32_t terrainDataID, float u, float v) const = 0;
};
// Not owned; null (the default) skips every heightmap record.
void SetNavMeshTerrainHeights(const NavMeshTerrainHeights* heights);
const NavMeshTerrainHeights* GetNavMeshTerrainHeights();

class HeightMeshQuery : public BrimoDetour::dtHeightProvider
{
public:
  // Stores the three; the climb is raised by 5% to probe from just above it.
  void Init(const BrimoDetour::dtNavMeshQuery* query, const HeightmapDataVector* heightmaps, float maxClimb);
  BrimoDetour::dtStatus GetHeight(BrimoDetour::dtPolyRef ref, const float* pos, float* height) const override;

  float GetRaise() const { return m_Raise; }

private:
  bool MeshHeight(BrimoDetour::dtPolyRef ref, const float* probe, float* height) const;
  bool TerrainHeight(const float* probe, float* height) const;

  const BrimoDetour::dtNavMeshQuery* m_Query = nullptr;
  const HeightmapDataVector* m_Heightmaps = nullptr;
  float m_Raise = 0;
};

class NavMesh : public NamedObject
{
  BRIMO_OBJECT_CLASS(NavMesh, NamedObject, 194)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  NavMesh(MemLabelId label, ObjectCreationMode mode);
  ~NavMesh() override;

  // Builds the runtime mesh unless a level's settings already built it from
  // the bytes as they stand (see CreateIfStale).
  void PostLoad(PostLoadMode mode) override;

  // Rebuilds the runtime mesh and query from m_MeshData. The crowd leaves a
  // mesh that goes away first.
  void Create();
  // Create, unless the runtime mesh was already made from the current bytes:
  // lets the level's settings use the mesh whichever of the two objects is
  // post-loaded first.
  void CreateIfStale();

  BrimoDetour::dtNavMesh* GetNavMesh() const { return m_NavMesh; }
  BrimoDetour::dtNavMeshQuery* GetNavMeshQuery() const { return m_NavMeshQuery; }
  const Vector3f& GetQueryExtents() const { return m_QueryExtents; }
  const HeightmapDataVector& GetHeightmaps() const { return m_Heightmaps; }
  HeightmapDataVector& GetHeightmaps() { return m_Heightmaps; }
  const dynamic_array<uint8_t>& GetMeshData() const { return m_MeshData; }
  // Takes effect at the next Create.
  void SetMeshData(const uint8_t* data, size_t size);

  // --- Scene queries (the filter's agent radius widens the raycast)
  bool Raycast(const Vector3f& source, const Vector3f& target, NavMeshHitInfo& hit,
               const BrimoDetour::dtQueryFilter& filter) const;
  bool SamplePosition(const Vector3f& source, NavMeshHitInfo& hit, const BrimoDetour::dtQueryFilter& filter,
                      float maxDistance) const;
  bool DistanceToEdge(const Vector3f& source, NavMeshHitInfo& hit, const BrimoDetour::dtQueryFilter& filter) const;
  // The path's polygon count; its area costs are the current layer costs.
  int32_t CalculatePolygonPath(const Vector3f& source, const Vector3f& target, const BrimoDetour::dtQueryFilter& filter,
                               NavMeshPath& path) const;
  // Up to maxCorners corner points of the path; 0 on any shortfall.
  int32_t CalculatePathCorners(const NavMeshPath& path, Vector3f* corners, int32_t maxCorners) const;

private:
  void DestroyRuntime();

  Vector3f m_QueryExtents {1, 1, 1};
  dynamic_array<uint8_t> m_MeshData;
  HeightmapDataVector m_Heightmaps;
  BrimoDetour::dtNavMesh* m_NavMesh = nullptr;
  BrimoDetour::dtNavMeshQuery* m_NavMeshQuery = nullptr;
  bool m_CreatedFromCurrentData = false;

  // Converts swapped mesh bytes to native order after a read.
  void SwapMeshDataAfterRead();
};

template<class TransferFunction>
void NavMesh::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_MeshData, "m_MeshData");
  transfer.Align();
  // The mesh set is a byte array to the stream, so a swapped file's set is
  // still in the other order: convert it, the safe reader included.
  if constexpr (TransferFunction::IsReading())
  {
    m_CreatedFromCurrentData = false;
    if (transfer.ConvertEndianess())
      SwapMeshDataAfterRead();
  }
  transfer.Transfer(m_Heightmaps, "m_Heightmaps");
}
