#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavRecastFiles.h"

using namespace DetourTest;

// Meshes baked by the peer library and converted at build time; the pairs
// carry the peer's own path answers on the same tiles.
namespace
{
std::vector<uint8_t> Fixture(const std::string& name)
{
  return NavRecastReadFile(std::string(BRIMO_NAV_FIXTURES) + "/" + name);
}

TEST(DetourBakedMesh, EveryBakedSetLoadsWithItsConnectionsSwitchedOn)
{
  BRIMO_REQUIRE_NAV_FIXTURES();
  for (const char* name : { "plane.mset", "maze.mset", "stairs.mset", "terrain.mset" })
  {
    const std::vector<uint8_t> bytes = Fixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    dtStatus status;
    MeshPtr mesh = LoadMesh(bytes, &status);
    ASSERT_EQ(status, DT_SUCCESS) << name;
    int connections = 0;
    for (int i = 0; i < mesh->getMaxTiles(); ++i)
    {
      const dtMeshTile* tile = mesh->getTile(i);
      if (tile->header == nullptr)
        continue;
      for (int p = 0; p < tile->header->polyCount; ++p)
      {
        if (tile->polys[p].getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
          continue;
        uint16_t state = 0;
        ASSERT_EQ(mesh->getOffMeshLinkState(mesh->getPolyRefBase(tile) | dtPolyRef(p), &state), DT_SUCCESS);
        EXPECT_EQ(state, DT_OFFMESH_ACTIVATED);
        ++connections;
      }
    }
    if (std::string(name) == "terrain.mset")
      EXPECT_GT(connections, 0);
  }
}

// For seeded pairs on the maze every path is a chain of linked polygons from
// the start polygon, and it reaches the goal exactly when the peer's does.
TEST(DetourBakedMesh, MazePathsAreLinkedChainsAndAgreeWithThePeer)
{
  BRIMO_REQUIRE_NAV_FIXTURES();
  const std::vector<NavRecastPair> pairs = NavRecastDecodePairs(Fixture("maze.pairs"));
  ASSERT_EQ(pairs.size(), 1000u);
  MeshAndQuery m = LoadWithQuery(Fixture("maze.mset"), 65535);
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;
  std::vector<dtPolyRef> path(65535);
  int reached = 0;
  for (size_t i = 0; i < pairs.size(); ++i)
  {
    const NavRecastPair& p = pairs[i];
    ASSERT_FALSE(dtStatusFailed(m.query->initSlicedFindPath(p.startRef, p.endRef, p.start, p.end, &filter))) << i;
    m.query->updateSlicedFindPath(65535, nullptr);
    int count = 0;
    const dtStatus status = m.query->finalizeSlicedFindPath(path.data(), &count, int(path.size()));
    ASSERT_TRUE(dtStatusSucceed(status)) << i;
    ASSERT_GE(count, 1) << i;
    EXPECT_FALSE(dtStatusDetail(status, DT_OUT_OF_NODES)) << i;
    EXPECT_EQ(path[0], p.startRef) << i;
    for (int k = 0; k + 1 < count; ++k)
    {
      float l[3], r[3];
      ASSERT_EQ(m.query->getPortalPoints(path[size_t(k)], path[size_t(k) + 1], l, r, nullptr, nullptr), DT_SUCCESS)
        << "pair " << i << " step " << k;
    }
    const bool ours = path[size_t(count) - 1] == p.endRef;
    EXPECT_EQ(ours, p.reached != 0) << "pair " << i;
    EXPECT_EQ(ours, !dtStatusDetail(status, DT_PARTIAL_RESULT)) << i;
    reached += ours ? 1 : 0;
  }
  // The maze is one connected piece for the most part: most pairs connect.
  EXPECT_GT(reached, 500);
}

// The x-z distance from p to the polygon (0 inside it).
float OffPolygon(const dtNavMeshQuery& q, dtPolyRef ref, const float* p)
{
  float closest[3];
  if (dtStatusFailed(q.closestPointOnPolyBoundary(ref, p, closest)))
    return 1e30f;
  const float dx = closest[0] - p[0], dz = closest[2] - p[2];
  return std::sqrt(dx * dx + dz * dz);
}

// For seeded rays and moves on the maze, whole and cut short: a move ends on
// the last polygon it visited, and a ray that hits nothing ends in a polygon
// holding its end point.
TEST(DetourBakedMesh, MazeMovesEndOnTheirLastPolygonAndClearRaysHoldTheirEnd)
{
  BRIMO_REQUIRE_NAV_FIXTURES();
  const std::vector<NavRecastPair> pairs = NavRecastDecodePairs(Fixture("maze.pairs"));
  ASSERT_FALSE(pairs.empty());
  MeshAndQuery m = LoadWithQuery(Fixture("maze.mset"), 65535);
  ASSERT_TRUE(m.query);
  dtQueryFilter filter;
  std::vector<dtPolyRef> path(4096);
  int clear = 0, hits = 0;
  for (size_t i = 0; i < pairs.size(); ++i)
  {
    const NavRecastPair& p = pairs[i];
    for (const float fraction : { 1.0f, 0.1f, 0.01f })
    {
      float end[3];
      for (int k = 0; k < 3; ++k)
        end[k] = p.start[k] + (p.end[k] - p.start[k]) * fraction;

      float result[3];
      int count = 0;
      const dtStatus moved = m.query->moveAlongSurface(p.startRef, p.start, end, &filter, result, path.data(), &count,
                                                       int(path.size()));
      ASSERT_EQ(moved, DT_SUCCESS) << i;
      ASSERT_GE(count, 1) << i;
      EXPECT_EQ(path[0], p.startRef) << i;
      EXPECT_LT(OffPolygon(*m.query, path[size_t(count) - 1], result), 1e-3f) << "move " << i << " x" << fraction;

      float t = -1, hit[3], normal[3];
      const dtStatus cast = m.query->raycast(p.startRef, p.start, end, &filter, &t, hit, normal, path.data(), &count,
                                             int(path.size()));
      ASSERT_EQ(cast, DT_SUCCESS) << i;
      ASSERT_GE(count, 1) << i;
      if (t == FLT_MAX)
      {
        ++clear;
        EXPECT_LT(OffPolygon(*m.query, path[size_t(count) - 1], end), 1e-3f) << "ray " << i << " x" << fraction;
      }
      else
      {
        ++hits;
        EXPECT_LE(t, 1) << i;
      }
    }
  }
  EXPECT_GT(clear, 100);
  EXPECT_GT(hits, 100);
}
}
