#pragma once
// Polygon access shared by the query's source files (not part of the public
// interface): vertices, links on an edge and input checks.

#include <cmath>
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/Detour/DetourNavMesh.h"

namespace BrimoDetour
{

inline const float* dtPolyVertex(const dtMeshTile* tile, const dtPoly* poly, int i)
{
  return &tile->verts[poly->verts[i] * 3];
}

// Copies the polygon's vertices into verts (DT_VERTS_PER_POLYGON * 3 floats);
// returns the count.
inline int dtCopyPolyVerts(const dtMeshTile* tile, const dtPoly* poly, float* verts)
{
  const int nv = poly->vertCount;
  for (int i = 0; i < nv; ++i)
    dtVcopy(&verts[i * 3], dtPolyVertex(tile, poly, i));
  return nv;
}

// The reference of the first link on edge j, 0 when the edge has none.
inline dtPolyRef dtFirstLinkOnEdge(const dtMeshTile* tile, const dtPoly* poly, int j)
{
  for (uint32_t k = poly->firstLink; k != DT_NULL_LINK; k = tile->links[k].next)
  {
    if (tile->links[k].edge == j)
      return tile->links[k].ref;
  }
  return 0;
}

// The unit x-z normal of edge a -> b, facing into a polygon of the mesh's
// winding (zero for a degenerate edge).
inline void dtEdgeNormal2D(float* n, const float* a, const float* b)
{
  n[0] = b[2] - a[2];
  n[1] = 0;
  n[2] = a[0] - b[0];
  dtVnormaliseSafe(n);
}

inline bool dtValidVector(const float* v)
{
  return v != nullptr && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace BrimoDetour
