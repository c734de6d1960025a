/*
 * Checks single effects of the crowd's update on one or two agents: steering near a goal, waiting
 * at and crossing links, pushing apart, and replacing or adjusting a path. Each test builds a
 * small mesh, adds an agent, sends a request and runs a known number of updates before reading the
 * agent's state. A low iteration count per update keeps a search pending when a test has to act in
 * the middle of it. Polygon references come from the same set builder that made the mesh, so they
 * can be compared with the corridor's path.
 */
#include <gtest/gtest.h>

#include <vector>
#include "Tests/External/Recast/DetourCrowd/DetourCrowdTestWorld.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
using Path = std::vector<dtPolyRef>;

constexpr uint8_t kPlainWalk = 0;   // no avoidance, separation, optimisation or turn anticipation
} // namespace

TEST(DetourCrowdUpdate, SlowsDownWithinTwoRadiiOfTheGoal)
{
  struct Case
  {
    float distance, speedFactor;
  };
  // min(1, 1.5 * distance / radius) of the maximum speed, radius 0.5.
  const Case cases[] = { { 0.25f, 0.75f }, { 0.1f, 0.3f }, { 0.9f, 1.0f }, { 3.0f, 1.0f } };
  // Distance 0.25 gives 1.5 * 0.25 / 0.5 = 0.75, a speed of 2.625. The reduction starts below a
  // third of a unit, while nearGoal is set within two radii, 1.0. At 0.9 the agent is therefore
  // near its goal and still at full speed.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.distance);
    CrowdWorld w(NavOneQuad().set.Build());
    ASSERT_TRUE(w.ok);
    const int a = w.Add(2, 5, AgentParams(kPlainWalk));
    ASSERT_TRUE(w.Request(a, 2 + c.distance, 5));
    w.Run(1);
    EXPECT_NEAR(w.Agent(a).desiredSpeed, 3.5f * c.speedFactor, 1e-5f);
    EXPECT_EQ(w.Agent(a).nearGoal, c.distance < 1.0f);
    EXPECT_NEAR(w.Agent(a).dvel[0], 3.5f * c.speedFactor, 1e-5f);
  }
}

TEST(DetourCrowdUpdate, AStepPastTheGoalStopsOnTheTarget)
{
  for (uint8_t flags : { kPlainWalk, kDefaultFlags })
  {
    SCOPED_TRACE(int(flags));
    CrowdWorld w(NavOneQuad().set.Build());
    ASSERT_TRUE(w.ok);
    const int a = w.Add(2, 5, AgentParams(flags));
    ASSERT_TRUE(w.Request(a, 2.2f, 5));
    // The goal is 0.2 away. From rest, the acceleration limit of 8 would allow a speed of 0.8 and
    // a move of 0.08 in this step, too short to reach it.
    const float vel[3] = { 3.5f, 0, 0 };   // 0.35 per step of 0.1
    w.crowd.setAgentVelocity(a, vel);
    w.Run(1);
    const dtCrowdAgent& ag = w.Agent(a);
    // Compared exactly: the agent must end on the target itself, not merely near it.
    EXPECT_EQ(ag.npos[0], 2.2f);
    EXPECT_EQ(ag.npos[2], 5.0f);
    EXPECT_EQ(ag.corridor.getPos()[0], 2.2f);
    EXPECT_EQ(ag.vel[0], 0.0f);
    EXPECT_EQ(ag.vel[2], 0.0f);
    EXPECT_EQ(ag.desiredSpeed, 0.0f);
  }
}

TEST(DetourCrowdUpdate, WaitsAtABlockedLinkAndCrossesOnceItIsFree)
{
  const NavFixture f = NavOffMeshInsideTile();   // link (2, 5) -> (8, 5)
  const dtPolyRef link = f.set.Reference(1, 0, 2);
  enum Block { Deactivated, Occupied };
  for (Block block : { Deactivated, Occupied })
  {
    SCOPED_TRACE(block == Deactivated ? "deactivated" : "occupied");
    CrowdWorld w(f.set.Build());
    ASSERT_TRUE(w.ok);
    dtNavMesh& mesh = *w.m.mesh;
    // The link is open while the path is planned and blocked afterwards, so the corridor already
    // leads over it when the agent arrives.
    mesh.setOffMeshLinkActivated(link, true);
    const int a = w.Add(0.5f, 5);
    ASSERT_TRUE(w.Request(a, 9, 5));
    w.Run(1);
    ASSERT_EQ(w.Agent(a).corridor.getLastPoly(), f.set.Reference(1, 0, 1));
    if (block == Deactivated)
      mesh.setOffMeshLinkActivated(link, false);
    else
      mesh.setOffMeshLinkOccupied(link, true);

    w.Run(30);
    EXPECT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_WAITING_OFFMESH);
    EXPECT_EQ(w.Agent(a).desiredSpeed, 0.0f);
    EXPECT_LT(w.Agent(a).npos[0], 2.0f);
    const float waitedAt = w.Agent(a).npos[0];
    // Five more updates must not move it: waiting means standing still, not creeping towards the
    // link.
    w.Run(5);
    EXPECT_NEAR(w.Agent(a).npos[0], waitedAt, 1e-3f);

    if (block == Deactivated)
      mesh.setOffMeshLinkActivated(link, true);
    else
      mesh.setOffMeshLinkOccupied(link, false);
    w.Run(1);
    EXPECT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_OFFMESH);
    w.Run(40);
    EXPECT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_WALKING);
    EXPECT_LT(w.DistanceTo(a, 9, 5), 0.01f);
    uint16_t state = 0;
    mesh.getOffMeshLinkState(link, &state);
    // Equality with this single flag also shows that the crossing left no occupied mark behind.
    EXPECT_EQ(state, DT_OFFMESH_ACTIVATED);
  }
}

TEST(DetourCrowdUpdate, WithoutAutomaticTraversalTheAgentStaysOnTheLink)
{
  const NavFixture f = NavOffMeshInsideTile();
  CrowdWorld w(f.set.Build());
  ASSERT_TRUE(w.ok);
  w.m.mesh->setOffMeshLinkActivated(f.set.Reference(1, 0, 2), true);
  const int a = w.Add(0.5f, 5, AgentParams(kDefaultFlags & ~DT_CROWD_AUTO_TRAVERSE_OFFMESH));
  ASSERT_TRUE(w.Request(a, 9, 5));
  // The loop stops at the first update that finds the agent on the link, so the position saved
  // below is the one at entry.
  for (int i = 0; i < 20 && w.Agent(a).state != DT_CROWDAGENT_STATE_OFFMESH; ++i)
    w.Run(1);
  ASSERT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_OFFMESH);
  const float held[3] = { w.Agent(a).npos[0], w.Agent(a).npos[1], w.Agent(a).npos[2] };
  w.Run(50);
  EXPECT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_OFFMESH);
  EXPECT_EQ(w.Agent(a).npos[0], held[0]);
  EXPECT_EQ(w.Agent(a).npos[2], held[2]);
  EXPECT_EQ(w.Agent(a).avel[0], 0.0f);

  // The agent component moves it across and completes the link.
  const float end[3] = { 8, 0, 5 };
  // Position first, completion second: the agent must already stand at the far end when it goes
  // back to walking.
  w.crowd.setAgentPosition(a, end);
  w.crowd.completeOffMeshLink(a);
  EXPECT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_WALKING);
  w.Run(20);
  EXPECT_LT(w.DistanceTo(a, 9, 5), 0.01f);
}

TEST(DetourCrowdUpdate, CoincidingAgentsArePushedApartSideways)
{
  CrowdWorld w(NavOneQuad().set.Build());
  ASSERT_TRUE(w.ok);
  // At distance 0 there is no direction from one centre to the other, so the push needs another
  // rule. The agents' indices settle the side.
  const int a = w.Add(3, 5), b = w.Add(3, 5);
  ASSERT_TRUE(w.Request(a, 8, 5));
  ASSERT_TRUE(w.Request(b, 8, 5));
  w.Run(1);
  const float* pa = w.Agent(a).npos;
  const float* pb = w.Agent(b).npos;
  // Both head along +x: the lower index steps to -z, the higher to +z.
  EXPECT_LT(pa[2], 5.0f);
  EXPECT_GT(pb[2], 5.0f);
  EXPECT_NEAR(pa[2] - 5.0f, -(pb[2] - 5.0f), 1e-5f);
  EXPECT_EQ(pa[0], pb[0]);
}

TEST(DetourCrowdUpdate, APathThatNoLongerJoinsTheCorridorFails)
{
  const NavFixture f = NavAreaStrip();
  const dtPolyRef p0 = f.set.Reference(1, 0, 0), p1 = f.set.Reference(1, 0, 1);
  // One search iteration per update: the result comes a few updates later.
  CrowdWorld w(f.set.Build(), 4, 1);
  ASSERT_TRUE(w.ok);
  const int a = w.Add(1, 5, AgentParams(kPlainWalk));
  ASSERT_TRUE(w.Request(a, 9, 5));
  w.Run(1);
  // The search must still be running here, or setPath below would not interrupt anything and the
  // test would show nothing.
  ASSERT_EQ(w.crowd.getMoveRequestCount(), 1);

  const float target[3] = { 5, 0, 5 };
  const Path given { p0, p1 };
  // The pending search aims at x 9 in the third strip, while this corridor ends at x 5 in the
  // second. The late result must be dropped and leave the given target alone.
  w.crowd.setPath(a, target, given.data(), 2, false);
  for (int i = 0; i < 10 && w.crowd.getMoveRequestCount() > 0; ++i)
    w.Run(1);
  EXPECT_EQ(w.crowd.getMoveRequestCount(), 0);
  EXPECT_EQ(w.Agent(a).corridor.getTarget()[0], 5.0f);
  EXPECT_EQ(w.Agent(a).corridor.getLastPoly(), p1);
  EXPECT_EQ(w.Agent(a).requestPending, 0);
}

TEST(DetourCrowdUpdate, AdjustingMovesTheTargetWithoutANewSearch)
{
  const NavFixture f = NavAreaStrip();
  const dtPolyRef p1 = f.set.Reference(1, 0, 1), p2 = f.set.Reference(1, 0, 2);
  CrowdWorld w(f.set.Build(), 4, 1);
  ASSERT_TRUE(w.ok);
  const int a = w.Add(1, 5, AgentParams(kPlainWalk));
  // A walking agent's target slides along the surface.
  ASSERT_TRUE(w.Request(a, 4, 5));
  w.Run(5);
  const float slid[3] = { 8, 0, 6 };
  // The target goes from x 4 in the middle strip to x 8 in the last one, so the corridor has to
  // gain p2 within a single update.
  ASSERT_TRUE(w.crowd.adjustMoveTarget(a, p2, slid));
  w.Run(1);
  EXPECT_EQ(w.Agent(a).corridor.getLastPoly(), p2);
  EXPECT_EQ(w.Agent(a).corridor.getTarget()[0], 8.0f);

  // While its search runs, the adjustment moves the end it aims at.
  const float first[3] = { 4, 0, 5 };
  ASSERT_TRUE(w.crowd.requestMoveTarget(a, p1, first));
  // No update runs between the request and the adjustment, so the search cannot have finished yet.
  ASSERT_TRUE(w.crowd.adjustMoveTarget(a, p2, slid));
  for (int i = 0; i < 10 && w.crowd.getMoveRequestCount() > 0; ++i)
    w.Run(1);
  EXPECT_EQ(w.Agent(a).corridor.getLastPoly(), p2);
  EXPECT_EQ(w.Agent(a).corridor.getTarget()[0], 8.0f);
  EXPECT_EQ(w.Agent(a).corridor.getTarget()[2], 6.0f);
}

TEST(DetourCrowdUpdate, ZeroLengthsMakeNoNaN)
{
  // A link with no x-z length, crossed at speed 0.
  NavTileBuilder tile(NavGrid {}, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 5, 10));
  tile.AddPolygon(NavQuad(5, 0, 10, 10, 3));
  // Both ends share x 5 and z 5 and differ by 3 in height, the level of the second quad.
  tile.AddOffMeshConnection({ 5, 0, 5 }, { 5, 3, 5 }, 0.5f, true);
  NavMeshSetBuilder set(NavGrid {}, 4, 8);
  set.AddTile(tile);
  CrowdWorld w(set.Build());
  ASSERT_TRUE(w.ok);
  const dtPolyRef link = set.Reference(1, 0, 2);
  w.m.mesh->setOffMeshLinkActivated(link, true);
  // Held on the link until its speed is 0, then let go.
  dtCrowdAgentParams params = AgentParams(kDefaultFlags & ~DT_CROWD_AUTO_TRAVERSE_OFFMESH);
  const int a = w.Add(4, 5, params);
  const float top[3] = { 6, 3, 5 };
  // Called directly because Request looks around height 0 and this goal lies at height 3.
  ASSERT_TRUE(w.crowd.requestMoveTarget(a, set.Reference(1, 0, 1), top));
  w.Run(1);
  ASSERT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_OFFMESH);
  // The traversal lasts 0, so a progress computed as time over duration would be 0 / 0.
  ASSERT_EQ(w.crowd.getAgentAnimation(a)->tmax, 0.0f);
  params.maxSpeed = 0;
  params.updateFlags = kDefaultFlags;
  w.crowd.updateAgentParameters(a, &params);
  w.Run(3);
  for (const float* v : { w.Agent(a).npos, w.Agent(a).vel, w.Agent(a).avel })
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(std::isfinite(v[k]));
  EXPECT_EQ(w.Agent(a).npos[0], 5.0f);
  EXPECT_EQ(w.Agent(a).npos[1], 3.0f);
}

// A corridor that goes the long way round (left triangle, bottom triangle,
// then the quad) is cut short by the visibility step once the straight ray
// reaches the quad: the bottom triangle leaves the corridor before the agent
// gets near it. Without the step (or with the flag off) it stays.
TEST(DetourCrowdUpdate, TheVisibilityStepShortensARoundaboutCorridor)
{
  const NavFixture f = NavTwoByTwo();
  const dtPolyRef left = f.set.Reference(1, 0, 0), bottom = f.set.Reference(1, 0, 1), quad = f.set.Reference(1, 0, 2);
  for (const bool optimise : { true, false })
  {
    SCOPED_TRACE(optimise);
    CrowdWorld w(f.set.Build());
    ASSERT_TRUE(w.ok);
    // With this flag alone, no other option can account for a shorter path.
    const int a = w.Add(1, 5, AgentParams(optimise ? DT_CROWD_OPTIMIZE_VIS : kPlainWalk));
    ASSERT_EQ(w.Agent(a).corridor.getFirstPoly(), left);
    const float target[3] = { 8, 0, 8 };
    const dtPolyRef roundabout[] = { left, bottom, quad };
    w.crowd.setPath(a, target, roundabout, 3, false);
    w.Run(1);
    // Read after a single update, while the agent is still in the left triangle. The order of the
    // polygons is compared, not just their count.
    const Path path(w.Agent(a).corridor.getPath(), w.Agent(a).corridor.getPath() + w.Agent(a).corridor.getPathCount());
    EXPECT_EQ(path, optimise ? (Path { left, quad }) : (Path { left, bottom, quad }));
  }
}
