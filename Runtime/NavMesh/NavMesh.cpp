#include "Runtime/NavMesh/NavMesh.h"

#include <cmath>
#include <limits>
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/Detour/DetourEndian.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace BrimoDetour;

namespace
{
const NavMeshTerrainHeights* gTerrainHeights = nullptr;
constexpr int kQueryNodes = 2048;
constexpr int32_t kTerrainDataClassID = 156;
}

void SetNavMeshTerrainHeights(const NavMeshTerrainHeights* heights)
{
  gTerrainHeights = heights;
}

const NavMeshTerrainHeights* GetNavMeshTerrainHeights()
{
  return gTerrainHeights;
}

// --- HeightMeshQuery -----------------------------------------------------------

void HeightMeshQuery::Init(const dtNavMeshQuery* query, const HeightmapDataVector* heightmaps, float maxClimb)
{
  m_Query = query;
  m_Heightmaps = heightmaps;
  m_Raise = maxClimb * 1.05f;
}

dtStatus HeightMeshQuery::GetHeight(dtPolyRef ref, const float* pos, float* height) const
{
  const float probe[3] = {pos[0], pos[1] + m_Raise, pos[2]};
  float meshHeight = 0, terrainHeight = 0;
  const bool mesh = MeshHeight(ref, probe, &meshHeight);
  const bool terrain = TerrainHeight(probe, &terrainHeight);
  if (!mesh && !terrain)
  {
    *height = pos[1];
    return DT_FAILURE;
  }
  if (mesh && terrain)
    *height = std::fabs(probe[1] - meshHeight) < std::fabs(probe[1] - terrainHeight) ? meshHeight : terrainHeight;
  else
    *height = mesh ? meshHeight : terrainHeight;
  return DT_SUCCESS;
}

bool HeightMeshQuery::MeshHeight(dtPolyRef ref, const float* probe, float* height) const
{
  const dtNavMesh* nav = m_Query != nullptr ? m_Query->getAttachedNavMesh() : nullptr;
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  if (nav == nullptr || dtStatusFailed(nav->getTileAndPolyByRef(ref, &tile, &poly)))
    return false;

  if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
  {
    // Along the connection by how far the probe is from either end.
    const float* a = &tile->verts[poly->verts[0] * 3];
    const float* b = &tile->verts[poly->verts[1] * 3];
    const float da = std::sqrt(dtVdistSqr(probe, a));
    const float db = std::sqrt(dtVdistSqr(probe, b));
    const float sum = da + db;
    *height = sum > 0 ? a[1] + (b[1] - a[1]) * da / sum : a[1];
    return true;
  }

  // A loaded tile's detail ranges were checked when it was added.
  const uint32_t ip = uint32_t(poly - tile->polys);
  if (ip >= uint32_t(tile->header->detailMeshCount))
    return false;
  const dtPolyDetail& pd = tile->detailMeshes[ip];
  float best = std::numeric_limits<float>::infinity();
  bool found = false;
  for (int j = 0; j < pd.triCount; ++j)
  {
    const dtDetailTri& t = tile->detailTris[pd.triBase + j];
    const float* v[3];
    for (int k = 0; k < 3; ++k)
      v[k] = t.v[k] < poly->vertCount ? &tile->verts[poly->verts[t.v[k]] * 3]
                                      : &tile->detailVerts[(pd.vertBase + (t.v[k] - poly->vertCount)) * 3];
    float h;
    if (!dtClosestHeightPointTriangle(probe, v[0], v[1], v[2], h))
      continue;
    if (!found || std::fabs(probe[1] - h) < std::fabs(probe[1] - best))
      best = h;
    found = true;
  }
  if (found)
    *height = best;
  return found;
}

bool HeightMeshQuery::TerrainHeight(const float* probe, float* height) const
{
  if (m_Heightmaps == nullptr || m_Heightmaps->empty() || gTerrainHeights == nullptr)
    return false;
  float best = -std::numeric_limits<float>::infinity();
  bool found = false;
  for (const HeightmapData& record : *m_Heightmaps)
  {
    const int32_t id = record.terrainData.GetInstanceID();
    Vector3f size;
    if (id == 0 || !gTerrainHeights->GetSize(id, size))
      continue;
    // A flat or empty terrain covers no area to divide by.
    if (!(size.x > 0) || !(size.z > 0))
      continue;
    const float u = (probe[0] - record.position.x) * (1.0f / size.x);
    const float v = (probe[2] - record.position.z) * (1.0f / size.z);
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1))
      continue;
    const float h = gTerrainHeights->GetInterpolatedHeight(id, u, v) + record.position.y;
    if (probe[1] > h && h > best)
    {
      best = h;
      found = true;
    }
  }
  if (found)
    *height = best;
  return found;
}

// --- NavMesh -----------------------------------------------------------------------

NavMesh::NavMesh(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_MeshData(label)
{
}

NavMesh::~NavMesh()
{
  DestroyRuntime();
}

void NavMesh::DestroyRuntime()
{
  if (m_NavMesh != nullptr)
  {
    // Agents leave the crowd while the mesh they stand on still exists.
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
      manager->NotifyNavMeshRemoved(m_NavMesh);
  }
  dtFreeNavMeshQuery(m_NavMeshQuery);
  dtFreeNavMesh(m_NavMesh);
  m_NavMeshQuery = nullptr;
  m_NavMesh = nullptr;
}

void NavMesh::PostLoad(PostLoadMode)
{
  CreateIfStale();
}

void NavMesh::CreateIfStale()
{
  if (!m_CreatedFromCurrentData)
    Create();
}

void NavMesh::Create()
{
  DestroyRuntime();
  m_CreatedFromCurrentData = true;
  m_QueryExtents = Vector3f(1, 1, 1);
  if (m_MeshData.empty())
    return;

  m_NavMesh = dtAllocNavMesh();
  bool ok = m_NavMesh != nullptr && dtStatusSucceed(m_NavMesh->initFromMeshSet(m_MeshData.data(), m_MeshData.size()));
  if (ok)
  {
    m_NavMeshQuery = dtAllocNavMeshQuery();
    ok = m_NavMeshQuery != nullptr && dtStatusSucceed(m_NavMeshQuery->init(m_NavMesh, kQueryNodes));
  }
  if (!ok)
  {
    ErrorString("Creating NavMesh failed");
    DestroyRuntime();
    return;
  }
  const dtMeshTile* tile = m_NavMesh->getTile(0);
  if (tile != nullptr && tile->header != nullptr)
    m_QueryExtents = Vector3f(tile->header->walkableRadius, tile->header->walkableHeight, tile->header->walkableRadius);
}

void NavMesh::SetMeshData(const uint8_t* data, size_t size)
{
  m_MeshData.assign(data, data + size);
  m_CreatedFromCurrentData = false;
}

void NavMesh::SwapMeshDataAfterRead()
{
  if (m_MeshData.empty())
    return;
  if (!dtNavMeshSetSwapEndianToNative(&m_MeshData[0], m_MeshData.size()))
    ErrorString("!dtNavMeshSetSwapEndian (&data[0], data.size ())");
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NavMesh)
