#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavRecastFiles.h"

using namespace DetourTest;

// Meshes baked by the peer library and converted at build time; the pairs
// carry the peer's own path answers on the same tiles.
#ifdef BRIMO_NAV_FIXTURE_DIR
namespace
{
std::vector<uint8_t> Fixture(const std::string& name)
{
  return NavRecastReadFile(std::string(BRIMO_NAV_FIXTURE_DIR) + "/" + name);
}

TEST(DetourBakedMesh, EveryBakedSetLoadsWithItsConnectionsSwitchedOn)
{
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
}
#endif
