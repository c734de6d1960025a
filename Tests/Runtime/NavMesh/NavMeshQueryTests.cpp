/*
 * Exercises the NavMesh queries through the calls that scripts use and through the NavMesh methods
 * beneath them. The parameterized tests run each case with and without a level mesh, so they also
 * pin what every call writes or leaves alone when there is nothing to ask. Small meshes are built
 * in memory with known coordinates, which lets most expected points be read off the layout. The
 * last test loads a larger maze from files and changes polygon areas in place to see layer costs
 * steer a path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/NavMesh/NavMeshScriptCalls.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Tests/Runtime/NavMesh/NavMeshTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/NavRecastFiles.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace BrimoDetour;

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
// All bits set, so polygons of any flag pass.
constexpr int32_t kAll = -1;
constexpr uint32_t kGate = 2;   // flags of the gate polygon

// Two halves of a floor, each split at z = 4, joined only through a gate
// polygon (flags 2) between x = 4 and 6 below z = 4:
//   A1 x 0..4 z 0..4, A2 x 0..4 z 4..10, B1 x 6..10 z 0..4, B2 x 6..10 z 4..10, gate.
enum Poly : uint32_t
{
  // The order must match the AddPolygon calls in GatedFloor, because Ref turns these values into
  // references by index.
  kA1, kA2, kB1, kB2, kGatePoly
};
NavMeshSetBuilder GatedFloor()
{
  NavTileBuilder tile(NavGrid{}, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 4, 4));
  tile.AddPolygon(NavQuad(0, 4, 4, 10));
  tile.AddPolygon(NavQuad(6, 0, 10, 4));
  tile.AddPolygon(NavQuad(6, 4, 10, 10));
  // The other quads keep the builder's default flags, which hits report as 1. A mask of 1
  // therefore opens both halves but closes the gate.
  tile.AddPolygon(NavQuad(4, 0, 6, 4), 0, kGate);
  NavMeshSetBuilder set(NavGrid{}, 4, 16);
  set.AddTile(tile);
  return set;
}
// Works out the reference from a fresh builder with the same layout, so it equals the one in the
// level's mesh without needing that mesh at hand.
dtPolyRef Ref(uint32_t poly)
{
  return GatedFloor().Reference(1, 0, poly);
}

// A row of n unit quads along x.
NavMeshSetBuilder Row(int n)
{
  // The tile is wide enough to hold the longest row used here, 257 quads, so no path has to cross
  // a tile border.
  const NavGrid grid{{0, 0, 0}, 400, 400};
  NavTileBuilder tile(grid, 0, 0);
  for (int i = 0; i < n; ++i)
    tile.AddPolygon(NavQuad(float(i), 0, float(i + 1), 1));
  NavMeshSetBuilder set(grid, 1, 512);
  set.AddTile(tile);
  return set;
}

// A radius of 0 makes a raycast a plain ray, while a larger one sweeps a disc of that size.
dtQueryFilter Filter(uint32_t include, float radius = 0)
{
  dtQueryFilter filter;
  filter.InitWithIncludeFlags(include);
  filter.setAgentRadius(radius);
  return filter;
}

void ExpectNear(const Vector3f& expected, const Vector3f& actual, const std::string& what)
{
  EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
  EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
  EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
}

// Runs a case once on the level's mesh and once with no level mesh.
class NavMeshQueryTest : public ::testing::TestWithParam<bool>
{
protected:
  // The level mesh exists exactly as long as this object does, so leaving it out is all the second
  // variant needs.
  void SetUp() override
  {
    if (GetParam())
      level = std::make_unique<LevelMesh>(GatedFloor().Build());
  }
  bool WithMesh() const { return GetParam(); }
  std::unique_ptr<LevelMesh> level;
  // Constructed before SetUp runs, so the silence checked in TearDown covers the building of the
  // level as well as the queries.
  LogCapture log;
  void TearDown() override { EXPECT_TRUE(log.Take().empty()) << "the queries never log"; }
};

TEST_P(NavMeshQueryTest, SamplePositionAcceptsExactlyTheMaximumDistance)
{
  // Lies straight above A2, exactly 1.5 over the floor at height 0, so a maximum of 1.5 is the
  // smallest that reaches it.
  const Vector3f source(2, 1.5f, 7);
  NavMeshHitInfo hit;
  EXPECT_EQ(WithMesh(), NavMesh_INTERNAL_CALL_SamplePosition(source, hit, 1.5f, kAll));
  if (WithMesh())
  {
    EXPECT_EQ(Vector3f(2, 0, 7), hit.position);
    EXPECT_EQ(1.5f, hit.distance);
    EXPECT_EQ(1, hit.mask);
    EXPECT_EQ(1, hit.hit);
    // An infinite distance reaches the mesh from anywhere.
    EXPECT_TRUE(NavMesh_INTERNAL_CALL_SamplePosition(Vector3f(20, 3, 20), hit, kInf, kAll));
    // The nearest point to (20, 3, 20) is the outer corner of B2.
    EXPECT_EQ(Vector3f(10, 0, 10), hit.position);
  }
  struct Case
  {
    const char* name;
    Vector3f source;
    float distance;
    int32_t mask;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // These fail with and without a mesh, and for the same record. The first row takes the largest
  // float below 1.5, so the reach misses by the least possible amount.
  const Case failing[] = {
    {"just beyond", source, std::nextafter(1.5f, 0.0f), kAll},
    {"masked out", source, 1.5f, int32_t(kGate)},
    {"NaN distance", source, nan, kAll},
    {"NaN point", Vector3f(nan, 0, 7), 5, kAll},
  };
  for (const Case& c : failing)
  {
    hit = NavMeshHitInfo();
    // Starts from a stale success, so the 0 expected below proves that a failing call writes the
    // record and does not just return false.
    hit.hit = 1;
    EXPECT_FALSE(NavMesh_INTERNAL_CALL_SamplePosition(c.source, hit, c.distance, c.mask)) << c.name;
    EXPECT_EQ(Vector3f(kInf, kInf, kInf), hit.position) << c.name;
    EXPECT_EQ(kInf, hit.distance) << c.name;
    EXPECT_EQ(Vector3f(0, 0, 0), hit.normal) << c.name;
    EXPECT_EQ(0, hit.mask) << c.name;
    EXPECT_EQ(0, hit.hit) << c.name;
  }
}

TEST_P(NavMeshQueryTest, RaycastReportsTheFirstBlockOrTheTarget)
{
  struct Case
  {
    const char* name;
    Vector3f source, target;
    int32_t mask;
    bool hit;
    Vector3f position;
    // Flags of the polygon that refused the ray, or 0 where the mesh simply ends.
    int32_t blockFlags;
  };
  const Case cases[] = {
    // Off the mesh within the extents: the distance is from the given source.
    {"clear", Vector3f(2, 1, 6), Vector3f(3, 0, 9), kAll, false, Vector3f(3, 0, 9), 0},
    {"through the gate", Vector3f(2, 0, 2), Vector3f(8, 0, 2), kAll, false, Vector3f(8, 0, 2), 0},
    {"wall at the mesh border", Vector3f(2, 0, 7), Vector3f(8, 0, 7), kAll, true, Vector3f(4, 0, 7), 0},
    {"gate refused by the mask", Vector3f(2, 0, 2), Vector3f(8, 0, 2), 1, true, Vector3f(4, 0, 2), int32_t(kGate)},
  };
  for (const Case& c : cases)
  {
    NavMeshHitInfo hit;
    // Stale values show which fields are written. Without a mesh the normal is reset but the mask
    // keeps its 77.
    hit.mask = 77;
    hit.normal = Vector3f(5, 5, 5);
    const bool result = NavMesh_INTERNAL_CALL_Raycast(c.source, c.target, hit, c.mask);
    // Without a mesh even the blocked cases answer like a clear ray: false, with the target as the
    // position and the full length as the distance.
    if (!WithMesh() || !c.hit)
    {
      EXPECT_FALSE(result) << c.name;
      EXPECT_EQ(0, hit.hit) << c.name;
      EXPECT_EQ(c.target, hit.position) << c.name;
      EXPECT_EQ(Magnitude(c.target - c.source), hit.distance) << c.name;
      EXPECT_EQ(Vector3f(0, 0, 0), hit.normal) << c.name;
      EXPECT_EQ(WithMesh() ? 0 : 77, hit.mask) << c.name << (WithMesh() ? "" : ": not written without a mesh");
      continue;
    }
    EXPECT_TRUE(result) << c.name;
    EXPECT_EQ(1, hit.hit) << c.name;
    ExpectNear(c.position, hit.position, c.name);
    EXPECT_FLOAT_EQ(Magnitude(c.position - c.source), hit.distance) << c.name;
    EXPECT_EQ(c.blockFlags, hit.mask) << c.name;
    // Both blocked rays travel along +x and stop at x = 4, so the normal points back at them along
    // -x.
    ExpectNear(Vector3f(-1, 0, 0), hit.normal, c.name);
  }
}

TEST_P(NavMeshQueryTest, ClosestEdgeFindsTheBorderOrARefusedPolygon)
{
  NavMeshHitInfo hit;
  // From (1, 0, 7) the border at x = 0 is 1 away, while x = 4 and z = 10 are 3 away.
  EXPECT_EQ(WithMesh(), NavMesh_INTERNAL_CALL_FindClosestEdge(Vector3f(1, 0, 7), hit, kAll));
  if (!WithMesh())
  {
    EXPECT_EQ(Vector3f(kInf, kInf, kInf), hit.position);
    EXPECT_EQ(kInf, hit.distance);
    EXPECT_EQ(0, hit.hit);
    return;
  }
  ExpectNear(Vector3f(0, 0, 7), hit.position, "border");
  EXPECT_FLOAT_EQ(1, hit.distance);
  EXPECT_EQ(0, hit.mask) << "the mesh border";
  EXPECT_EQ(1, hit.hit);

  // With mask 1 the closed gate counts as a wall. Its side at x = 4 is 0.5 away, nearer than the
  // border at z = 0, and the hit carries the gate's flags instead of 0.
  EXPECT_TRUE(NavMesh_INTERNAL_CALL_FindClosestEdge(Vector3f(3.5f, 0, 2), hit, 1));
  ExpectNear(Vector3f(4, 0, 2), hit.position, "gate");
  EXPECT_EQ(int32_t(kGate), hit.mask);

  // No polygon within the extents: false, the record untouched.
  hit = NavMeshHitInfo();
  hit.distance = 42;
  // This failure differs from the one without a mesh, which fills the record with infinity; here
  // the 42 has to survive.
  EXPECT_FALSE(NavMesh_INTERNAL_CALL_FindClosestEdge(Vector3f(20, 0, 20), hit, kAll));
  EXPECT_EQ(42, hit.distance);
}

TEST_P(NavMeshQueryTest, PathsAndTheirCorners)
{
  struct Case
  {
    const char* name;
    Vector3f source, target;
    int32_t mask;
    bool found;
    int32_t status;
    std::vector<uint32_t> polygons;   // expected exactly; empty: only its end is checked
  };
  // A2 and B2 do not touch, so the way across leads down through A1, the gate and B1. With the
  // gate closed the call still returns true, but the path is only partial.
  const Case cases[] = {
    {"one polygon", Vector3f(1, 0, 6), Vector3f(3, 0, 8), kAll, true, kPathComplete, {kA2}},
    {"through the gate", Vector3f(1, 0, 6), Vector3f(8, 0, 6), kAll, true, kPathComplete, {kA2, kA1, kGatePoly, kB1, kB2}},
    {"unreachable", Vector3f(1, 0, 6), Vector3f(8, 0, 6), 1, true, kPathPartial, {}},
  };
  for (const Case& c : cases)
  {
    NavMeshPath* path = NavMeshPath_CreateNavMeshPath();
    ASSERT_NE(nullptr, path);
    EXPECT_EQ(kPathInvalid, NavMeshPath_get_status(*path)) << "a new path";
    // The result tells whether a path was stored, not whether it arrives; the status has to be
    // read for that.
    const bool found = NavMesh_INTERNAL_CALL_CalculatePathInternal(c.source, c.target, c.mask, *path);
    if (!WithMesh())
    {
      EXPECT_FALSE(found) << c.name;
      EXPECT_EQ(kPathInvalid, path->status) << c.name << ": untouched";
      EXPECT_EQ(0, path->polygonCount) << c.name;
      EXPECT_TRUE(NavMeshPath_CalculateCornersInternal(*path).empty()) << c.name;
      NavMeshPath_DestroyNavMeshPath(path);
      continue;
    }
    EXPECT_TRUE(found) << c.name;
    EXPECT_EQ(c.status, NavMeshPath_get_status(*path)) << c.name;
    // The path carries the change counter that the mesh had when it was computed.
    EXPECT_EQ(level->mesh->GetNavMesh()->getChangeCounter(), path->changeCounter) << c.name;
    EXPECT_EQ(c.source, path->sourcePosition) << c.name;
    const std::vector<dtPolyRef> got(path->polygons, path->polygons + path->polygonCount);
    if (!c.polygons.empty())
    {
      std::vector<dtPolyRef> expected;
      for (uint32_t p : c.polygons)
        expected.push_back(Ref(p));
      EXPECT_EQ(expected, got) << c.name;
      EXPECT_EQ(c.target, path->targetPosition) << c.name;
    }
    else
    {
      // It ends at the polygon of its side closest to the target.
      ASSERT_FALSE(got.empty()) << c.name;
      EXPECT_TRUE(got.back() == Ref(kA1) || got.back() == Ref(kA2)) << c.name;
    }

    const std::vector<Vector3f> corners = NavMeshPath_CalculateCornersInternal(*path);
    ASSERT_GE(corners.size(), 2u) << c.name;
    // The corners begin with the very point that was passed in, so the comparison can be exact.
    // The target is the last corner only when the path is complete.
    EXPECT_EQ(c.source, corners.front()) << c.name;
    if (c.status == kPathComplete)
    {
      EXPECT_EQ(c.target, corners.back()) << c.name;
    }
    NavMeshPath_DestroyNavMeshPath(path);
  }
  // Destroying a null path must be tolerated too.
  NavMeshPath_DestroyNavMeshPath(nullptr);
}

TEST_P(NavMeshQueryTest, PointsWithNoPolygonOrNotFiniteLeaveThePathAlone)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vector3f onMesh(1, 0, 6);
  // One point far off the mesh, one with a NaN, one with infinities, and one that is finite but so
  // close to the float limit that its squares overflow to infinity.
  const Vector3f points[] = {Vector3f(50, 0, 50), Vector3f(nan, 0, 0), Vector3f(kInf, -kInf, kInf),
                             Vector3f(3e38f, 3e38f, -3e38f)};
  for (const Vector3f& p : points)
  {
    // The bad point is tried as the source first and then as the target.
    for (int end = 0; end < 2; ++end)
    {
      NavMeshPath path;
      // A count and status that no failed search would produce, so any write to the path shows up.
      path.polygonCount = 3;
      path.status = kPathPartial;
      EXPECT_FALSE(NavMesh_INTERNAL_CALL_CalculatePathInternal(end == 0 ? p : onMesh, end == 0 ? onMesh : p, kAll, path));
      EXPECT_EQ(3, path.polygonCount);
      EXPECT_EQ(kPathPartial, path.status);
    }
    NavMeshHitInfo hit;
    EXPECT_FALSE(NavMesh_INTERNAL_CALL_Raycast(p, onMesh, hit, kAll));
    EXPECT_FALSE(NavMesh_INTERNAL_CALL_FindClosestEdge(p, hit, kAll));
    EXPECT_FALSE(NavMesh_INTERNAL_CALL_SamplePosition(p, hit, 5, kAll));
    // Any answer will do for an infinite reach; it must come.
    NavMesh_INTERNAL_CALL_SamplePosition(p, hit, kInf, kAll);
    // A ray from the mesh towards a point that is not finite ends promptly.
    NavMesh_INTERNAL_CALL_Raycast(onMesh, p, hit, kAll);
  }
}

INSTANTIATE_TEST_SUITE_P(LevelMesh, NavMeshQueryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Puts the variant into the test's name, so a failure tells whether the
                           // level had a mesh.
                           return std::string(info.param ? "WithLevelMesh" : "WithoutLevelMesh");
                         });

// --- The NavMesh operations that agents share -------------------------------------------

TEST(NavMeshOperationsTest, ABodyWithARadiusSweepsADiscAPointCastsARay)
{
  LevelMesh level(GatedFloor().Build());
  const Vector3f source(2, 0, 7), target(8, 0, 7);
  NavMeshHitInfo ray, disc;
  // Calls the NavMesh itself, since the script calls take only a mask and have no way to pass a
  // radius.
  ASSERT_TRUE(level.mesh->Raycast(source, target, ray, Filter(0xFFFFFFFF, 0)));
  ASSERT_TRUE(level.mesh->Raycast(source, target, disc, Filter(0xFFFFFFFF, 0.5f)));
  ExpectNear(Vector3f(4, 0, 7), ray.position, "the ray reaches the wall");
  // The wall is at x = 4, so a disc of radius 0.5 stops with its centre at 3.5, which is 1.5 from
  // the source at x = 2.
  ExpectNear(Vector3f(3.5f, 0, 7), disc.position, "the disc touches it a radius earlier");
  EXPECT_FLOAT_EQ(1.5f, disc.distance);
  // A disc that clears everything ends at the target.
  ASSERT_FALSE(level.mesh->Raycast(source, Vector3f(3, 0, 9), disc, Filter(0xFFFFFFFF, 0.5f)));
  EXPECT_EQ(Vector3f(3, 0, 9), disc.position);

  // An asset without a runtime mesh answers nothing and leaves the outputs.
  NavMesh* empty = static_cast<NavMesh*>(CreateObjectOfClass(NavMesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  empty->Create();
  NavMeshHitInfo untouched;
  // The distance, the polygon count and the corner hold odd values, so the expectations below can
  // tell that the empty asset wrote to none of them.
  untouched.distance = 7;
  NavMeshPath path;
  path.polygonCount = 2;
  Vector3f corner(9, 9, 9);
  EXPECT_FALSE(empty->Raycast(source, target, untouched, Filter(1)));
  EXPECT_FALSE(empty->SamplePosition(source, untouched, Filter(1), 5));
  EXPECT_FALSE(empty->DistanceToEdge(source, untouched, Filter(1)));
  EXPECT_EQ(0, empty->CalculatePolygonPath(source, target, Filter(1), path));
  EXPECT_EQ(0, empty->CalculatePathCorners(path, &corner, 1));
  EXPECT_EQ(7, untouched.distance);
  EXPECT_EQ(2, path.polygonCount);
  EXPECT_EQ(Vector3f(9, 9, 9), corner);
  // The level's asset without a runtime mesh counts as none.
  level.settings->SetNavMesh(empty);
  NavMeshHitInfo hit;
  // The script call has to treat this asset like a missing one, so it reports the target with no
  // hit.
  EXPECT_FALSE(NavMesh_INTERNAL_CALL_Raycast(source, target, hit, kAll));
  EXPECT_EQ(target, hit.position);
  DeleteObject(empty);
}

TEST(NavMeshOperationsTest, APathOf256PolygonsIsCompleteOnlyWhenItReachesTheTarget)
{
  // One quad more than the 256 polygons that a path can hold, so both sides of the limit can be
  // tried on one mesh.
  LevelMesh level(Row(257).Build());
  NavMesh& mesh = *level.mesh;
  ASSERT_NE(nullptr, mesh.GetNavMeshQuery());
  const Vector3f start(0.5f, 0, 0.5f);
  NavMeshPath path;
  // x = 255.5 lies in quad 255, the 256th, so the path fills its buffer and still arrives. x =
  // 256.5 lies in the 257th, so the same count comes back but the path is partial.
  ASSERT_EQ(256, mesh.CalculatePolygonPath(start, Vector3f(255.5f, 0, 0.5f), Filter(1), path));
  EXPECT_EQ(kPathComplete, path.status);
  EXPECT_EQ(Row(257).Reference(1, 0, 255), path.polygons[255]);

  ASSERT_EQ(256, mesh.CalculatePolygonPath(start, Vector3f(256.5f, 0, 0.5f), Filter(1), path));
  EXPECT_EQ(kPathPartial, path.status) << "cut one polygon short of the target";

  // The corner buffer has room for every polygon and both ends.
  const std::vector<Vector3f> corners = NavMeshPath_CalculateCornersInternal(path);
  ASSERT_EQ(2u, corners.size()) << "a straight row";
  EXPECT_EQ(start, corners[0]);
  Vector3f one;
  // Two corners are needed and there is room for one, so the answer is 0 and not a shortened list.
  EXPECT_EQ(0, mesh.CalculatePathCorners(path, &one, 1)) << "a cut corner list counts as none";

  // A path of no polygons has no corners, whatever its buffer holds.
  path.polygonCount = 0;
  path.polygons[0] = 0xDEADBEEF;
  EXPECT_TRUE(NavMeshPath_CalculateCornersInternal(path).empty());
}

TEST(NavMeshOperationsTest, ScriptPathsCrossAreasAtTheCurrentLayerCosts)
{
  BRIMO_REQUIRE_NAV_FIXTURES();
  const std::vector<uint8_t> maze = NavRecastReadFile(std::string(BRIMO_NAV_FIXTURES) + "/maze.mset");
  const std::vector<NavRecastPair> pairs = NavRecastDecodePairs(NavRecastReadFile(std::string(BRIMO_NAV_FIXTURES) + "/maze.pairs"));
  ASSERT_FALSE(maze.empty());
  ASSERT_FALSE(pairs.empty());
  LevelMesh level(maze);
  ASSERT_NE(nullptr, level.mesh->GetNavMesh());
  NavMeshLayers* layers = static_cast<NavMeshLayers*>(CreateObjectOfClass(NavMeshLayers::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  layers->Reset();
  // The path searches find the layer costs through this slot, so costs set on the object have no
  // effect until it is registered.
  SetManagerInSlot(kNavMeshLayersSlot, layers);
  const dtNavMesh& nav = *level.mesh->GetNavMesh();
  constexpr int kCostly = 5;

  // Per reachable pair, each inner polygon of its path in turn gets layer 5.
  // Cost 1 keeps the path; a high cost sends it around the polygon wherever
  // the corridor has another way past it.
  int rerouted = 0, tried = 0;
  for (const NavRecastPair& pair : pairs)
  {
    if (!pair.reached || tried == 10)
      continue;
    const Vector3f start(pair.start), end(pair.end);
    NavMeshPath before;
    const int32_t count = level.mesh->CalculatePolygonPath(start, end, Filter(0xFFFF), before);
    // Short or partial paths are passed over, as they offer few inner polygons or no complete
    // route to compare with.
    if (count < 8 || before.status != kPathComplete)
      continue;
    ++tried;
    // Leaves out the first and last polygon: they hold the start and the end, so no path can avoid
    // them.
    for (int32_t i = 1; i + 1 < count; ++i)
    {
      const dtPolyRef inner = before.polygons[i];
      const dtMeshTile* tile;
      const dtPoly* poly;
      ASSERT_EQ(DT_SUCCESS, nav.getTileAndPolyByRef(inner, &tile, &poly));
      // Writes the area straight into the live mesh, so it must be put back before the next
      // polygon is tried, or the costly areas would pile up.
      dtPoly& marked = const_cast<dtPoly&>(*poly);
      const uint8_t area = marked.getArea();
      marked.setArea(kCostly);

      NavMeshPath same, around;
      layers->SetLayerCost(kCostly, 1);
      level.mesh->CalculatePolygonPath(start, end, Filter(0xFFFF), same);
      // At cost 1 the new area changes nothing, which shows that a later detour comes from the
      // cost and not from the area itself.
      EXPECT_EQ(std::vector<dtPolyRef>(before.polygons, before.polygons + count),
                std::vector<dtPolyRef>(same.polygons, same.polygons + same.polygonCount));
      layers->SetLayerCost(kCostly, 1000);
      level.mesh->CalculatePolygonPath(start, end, Filter(0xFFFF), around);
      const dtPolyRef* first = around.polygons;
      const dtPolyRef* last = first + around.polygonCount;
      // A detour counts only if it still arrives. Where the corridor has no other way, the path
      // keeps the costly polygon, so the test asks for one detour over all tries and not one for
      // each.
      if (around.status == kPathComplete && std::find(first, last, inner) == last)
        ++rerouted;
      marked.setArea(area);
    }
  }
  EXPECT_GT(tried, 0);
  EXPECT_GT(rerouted, 0) << "no path went around a costly polygon";

  // The slot is emptied before the object is deleted, or it would be left pointing at freed memory
  // for the tests that follow.
  SetManagerInSlot(kNavMeshLayersSlot, nullptr);
  DeleteObject(layers);
}
}
