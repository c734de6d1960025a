#pragma once
// Loading hand-made mesh sets into a navigation mesh and reading back links,
// for the runtime's tests.

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>
#include "External/Recast/Detour/DetourNavMesh.h"
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "Tests/Support/NavTileBuilder.h"

namespace DetourTest
{
using namespace BrimoDetour;

// The default tile grid, and how near a computed position must come.
inline const NavGrid kGrid{};
inline constexpr float kTol = 1e-4f;

struct MeshDeleter
{
  void operator()(dtNavMesh* mesh) const { dtFreeNavMesh(mesh); }
};
using MeshPtr = std::unique_ptr<dtNavMesh, MeshDeleter>;

// A mesh loaded from the bytes; status gets initFromMeshSet's answer.
inline MeshPtr LoadMesh(const std::vector<uint8_t>& bytes, dtStatus* status)
{
  MeshPtr mesh(dtAllocNavMesh());
  *status = mesh->initFromMeshSet(bytes.data(), bytes.size());
  return mesh;
}

struct QueryDeleter
{
  void operator()(dtNavMeshQuery* query) const { dtFreeNavMeshQuery(query); }
};
using QueryPtr = std::unique_ptr<dtNavMeshQuery, QueryDeleter>;

// A loaded mesh and a query on it; the mesh must have loaded.
struct MeshAndQuery
{
  MeshPtr mesh;
  QueryPtr query;
};

inline MeshAndQuery LoadWithQuery(const std::vector<uint8_t>& bytes, int maxNodes = 2048)
{
  dtStatus status;
  MeshAndQuery out { LoadMesh(bytes, &status), QueryPtr(dtAllocNavMeshQuery()) };
  if (dtStatusFailed(status) || dtStatusFailed(out.query->init(out.mesh.get(), maxNodes)))
    out.query.reset();
  return out;
}

struct LinkView
{
  dtPolyRef ref;
  int edge, side, bmin, bmax;
  bool operator==(const LinkView&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LinkView& l)
{
  return out << "{ref " << l.ref << " edge " << l.edge << " side " << l.side << " portal " << l.bmin << ".." << l.bmax << "}";
}

// The polygon's links in list order.
inline std::vector<LinkView> LinksOf(const dtNavMesh& mesh, dtPolyRef ref)
{
  std::vector<LinkView> links;
  const dtMeshTile* tile;
  const dtPoly* poly;
  if (dtStatusFailed(mesh.getTileAndPolyByRef(ref, &tile, &poly)))
    return links;
  for (uint32_t i = poly->firstLink; i != DT_NULL_LINK && links.size() <= size_t(tile->header->maxLinkCount); i = tile->links[i].next)
  {
    const dtLink& l = tile->links[i];
    links.push_back({ l.ref, l.edge, l.side, l.bmin, l.bmax });
  }
  return links;
}

// Little-endian writes into a built block, for malformed variants.
template<class T>
void Poke(std::vector<uint8_t>& bytes, size_t offset, T value)
{
  memcpy(bytes.data() + offset, &value, sizeof(T));
}
}
