/*
 * Answers the navigation code's questions about terrain size and ground height by looking the
 * asset up from its instance ID on each call, so no terrain pointer is kept between calls.
 */
#include "Runtime/NavMesh/TerrainDataHeights.h"

#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/Terrain/TerrainData.h"

namespace
{
const TerrainData* FindTerrainData(int32_t instanceID)
{
  PPtr<TerrainData> reference;
  reference.SetInstanceID(instanceID);
  return reference.Dereference();
}

class TerrainDataHeights final : public NavMeshTerrainHeights
{
public:
  bool GetSize(int32_t terrainDataID, Vector3f& size) const override
  {
    const TerrainData* terrainData = FindTerrainData(terrainDataID);
    if (terrainData == nullptr)
      return false;
    size = terrainData->GetHeightmap().GetSize();
    return true;
  }
  float GetInterpolatedHeight(int32_t terrainDataID, float u, float v) const override
  {
    const TerrainData* terrainData = FindTerrainData(terrainDataID);
    return terrainData != nullptr ? terrainData->GetHeightmap().GetInterpolatedHeight(u, v) : 0.0f;
  }
};
}  // namespace

void InstallTerrainDataHeights()
{
  // Static storage keeps the object alive after this returns, since only its address is handed
  // over.
  static const TerrainDataHeights heights;
  SetNavMeshTerrainHeights(&heights);
}
