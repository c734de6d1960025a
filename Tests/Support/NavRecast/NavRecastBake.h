#pragma once
// Navigation fixtures baked by the peer library (Recast builds the tiles),
// for the runtime's comparison tests and benchmarks. Geometry is generated
// from fixed seeds; each peer tile is converted field by field into our tile
// format ("DNAV" version 13: 32-bit polygon flags, 8-byte detail triangles,
// 40-byte off-mesh records with no cost override, every connection switched
// on) and the tiles go into an "MSET" set under references salt 1, tile i.
// The peer's own tiles of the same geometry are kept in the same container
// for the benchmarks. Nothing here is linked into the runtime.

#include <cstdint>
#include <string>
#include <vector>
#include "Tests/Support/NavRecastFiles.h"

class dtNavMesh;

struct NavRecastGeometry
{
  std::string name;
  std::vector<float> verts;   // x, y, z
  std::vector<int> tris;
  // Off-mesh connections: start and end (6 floats each), all both ways.
  std::vector<float> offMesh;
  float offMeshRadius = 0.6f;
};

NavRecastGeometry NavRecastPlane();
// A maze of wall boxes on a floor, about 10^4 polygons once baked.
NavRecastGeometry NavRecastMaze(uint32_t seed);
NavRecastGeometry NavRecastStairs();
// Value-noise terrain over several tiles with off-mesh connections.
NavRecastGeometry NavRecastTerrain(uint32_t seed);

struct NavRecastSet
{
  std::vector<uint8_t> ours;   // our mesh set
  std::vector<uint8_t> peer;   // the peer's tiles in the same container
  int tileCount = 0;
  int polyCount = 0;
};

// Bakes into tiles of tileCells cells (0.3 m each); false when Recast fails.
bool NavRecastBake(const NavRecastGeometry& geometry, int tileCells, NavRecastSet* out);

// Pairs of random points on the mesh (refs from the peer's nearest-polygon
// search) and whether the peer's findPath reaches the goal.
std::vector<NavRecastPair> NavRecastPairs(const NavRecastSet& set, uint32_t seed, int count);

// The peer's mesh from its tiles in our container (tiles added in order, so
// tile i gets salt 1 and index i), or null.
dtNavMesh* NavRecastLoadPeer(const std::vector<uint8_t>& set);
