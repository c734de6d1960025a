/*
 * Exercises dtCrowd's handling of its agents: adding, removing and growing the table, move
 * requests, paths set directly, off-mesh traversal, and checks on indexes and parameters.
 * CrowdWorld loads a fixture's tile set and holds the mesh and the crowd; the tests add agents at
 * an (x, z) point, make requests and then call Run. A request is merely queued when made and turns
 * into a corridor during Run, so several tests look at the crowd both before and after that call.
 */
#include <gtest/gtest.h>

#include <vector>
#include "Tests/External/Recast/DetourCrowd/DetourCrowdTestWorld.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
using Path = std::vector<dtPolyRef>;

// Copies the polygons out, so a path taken before the crowd changes can be compared with the one
// after.
Path PathOf(const dtCrowdAgent& ag)
{
  return Path(ag.corridor.getPath(), ag.corridor.getPath() + ag.corridor.getPathCount());
}

uint16_t LinkState(const dtNavMesh& mesh, dtPolyRef link)
{
  // If the mesh writes nothing, 0xFFFF comes back, which no test here expects, so a failed lookup
  // can't pass for a real state.
  uint16_t state = 0xFFFF;
  mesh.getOffMeshLinkState(link, &state);
  return state;
}
} // namespace

TEST(DetourCrowdAgents, GrowingKeepsStateCorridorsAndPendingRequests)
{
  const NavFixture f = NavAreaStrip();   // x 0..3, 3..6, 6..10
  CrowdWorld w(f.set.Build(), 4);
  ASSERT_TRUE(w.ok);
  const dtPolyRef p0 = f.set.Reference(1, 0, 0), p1 = f.set.Reference(1, 0, 1), p2 = f.set.Reference(1, 0, 2);
  // The agents stand at x 1 on polygon 0, at z 1, 3, 5 and 7, and fill the table of four.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(w.Add(1, 1 + 2.0f * float(i)), i);
  // Two walk already; two wait with requests nobody has processed yet.
  ASSERT_TRUE(w.Request(0, 9, 1));
  ASSERT_TRUE(w.Request(1, 5, 3));
  w.Run(1);
  ASSERT_TRUE(w.Request(2, 9, 5));
  ASSERT_TRUE(w.Request(3, 4, 7));
  // Sets a flag on agent 1, so that an agent rebuilt during growth instead of carried over would
  // show.
  w.crowd.stop(1);
  const Path before0 = PathOf(w.Agent(0)), before1 = PathOf(w.Agent(1));
  ASSERT_EQ(before0, (Path { p0, p1, p2 }));
  float npos0[3];
  dtVcopy(npos0, w.Agent(0).npos);

  // A fifth agent doesn't fit in four slots, so this call doubles the table. getAgentCount counts
  // slots, not active agents: of the 8, five are in use and 5..7 are free.
  EXPECT_EQ(w.Add(2, 9), 4);
  EXPECT_EQ(w.crowd.getAgentCount(), 8);
  EXPECT_EQ(PathOf(w.Agent(0)), before0);
  EXPECT_EQ(PathOf(w.Agent(1)), before1);
  EXPECT_EQ(w.Agent(0).state, DT_CROWDAGENT_STATE_WALKING);
  EXPECT_EQ(w.Agent(1).stopped, 1);
  EXPECT_EQ(w.Agent(0).npos[0], npos0[0]);
  EXPECT_EQ(w.Agent(2).requestPending, 1);
  EXPECT_EQ(w.Agent(3).requestPending, 1);
  EXPECT_EQ(w.crowd.getMoveRequestCount(), 2);
  for (int i = 5; i < 8; ++i)
    EXPECT_FALSE(w.Agent(i).active);

  // The requests queued before the growth are carried out after it. x 9 lies in polygon 2 and x 4
  // in polygon 1, hence paths of three and two polygons.
  w.Run(1);
  EXPECT_EQ(PathOf(w.Agent(2)), (Path { p0, p1, p2 }));
  EXPECT_EQ(PathOf(w.Agent(3)), (Path { p0, p1 }));
  EXPECT_EQ(w.crowd.getMoveRequestCount(), 0);
}

TEST(DetourCrowdAgents, AddingNeedsAPolygonWithinTheExtentsAndAMesh)
{
  CrowdWorld w(NavOneQuad().set.Build());   // x, z 0..10; extents 10, 7.5, 10
  ASSERT_TRUE(w.ok);
  const dtCrowdAgentParams params = AgentParams();
  struct Case
  {
    const char* name;
    float pos[3];
    bool found;
  };
  // The quad ends at x 10, so x 15 is 5 away and inside the extent of 10, while x 25 is 15 away.
  const Case cases[] = {
    { "on the quad", { 5, 0, 5 }, true },
    { "beside it, within the extents", { 15, 0, 5 }, true },
    { "past the extents", { 25, 0, 5 }, false },
  };
  for (const Case& c : cases)
    EXPECT_EQ(w.crowd.addAgent(c.pos, &params) >= 0, c.found) << c.name;
  // The position is good, but the quad doesn't pass this mask, so there is no polygon to stand on.
  const dtCrowdAgentParams walksNothing = [] { dtCrowdAgentParams p = AgentParams(); p.walkableMask = 0x10; return p; }();
  EXPECT_EQ(w.crowd.addAgent(cases[0].pos, &walksNothing), -1);

  // Without initialisation there is neither a mesh to search nor a slot to return, and both calls
  // have to cope with that.
  dtCrowd empty;
  EXPECT_EQ(empty.addAgent(cases[0].pos, &params), -1);
  EXPECT_EQ(empty.getAgent(0), nullptr);
}

// The table doubles up to the grid's last size, not the power of two below
// it; past that the crowd says it is full rather than refusing quietly.
TEST(DetourCrowdAgents, TheTableGrowsToItsMaximumAndThenReportsFull)
{
  CrowdWorld w(NavOneQuad().set.Build());
  ASSERT_TRUE(w.ok);
  // Getting index i each time shows that slots are handed out in order across every growth, and
  // that no growth fails before the maximum.
  for (int i = 0; i < dtCrowd::MAX_CAPACITY; ++i)
    ASSERT_EQ(w.Add(5, 5), i);
  EXPECT_EQ(w.crowd.getAgentCount(), dtCrowd::MAX_CAPACITY);
  EXPECT_TRUE(w.crowd.isFull());
  EXPECT_EQ(w.Add(5, 5), -1);
  // One freed slot is enough to end the full state, and the next agent takes that slot.
  w.crowd.removeAgent(7);
  EXPECT_FALSE(w.crowd.isFull());
  EXPECT_EQ(w.Add(5, 5), 7);
}

TEST(DetourCrowdAgents, ASecondRequestReplacesTheFirst)
{
  CrowdWorld w(NavAreaStrip().set.Build());
  ASSERT_TRUE(w.ok);
  const int a = w.Add(1, 5);
  ASSERT_TRUE(w.Request(a, 9, 5));
  // An agent has at most one pending request: the count stays at 1 and Run aims for the later
  // target.
  ASSERT_TRUE(w.Request(a, 4, 8));
  EXPECT_EQ(w.crowd.getMoveRequestCount(), 1);
  w.Run(1);
  EXPECT_EQ(w.Agent(a).corridor.getTarget()[0], 4.0f);
  EXPECT_EQ(w.Agent(a).corridor.getTarget()[2], 8.0f);
  EXPECT_EQ(w.crowd.getMoveRequestCount(), 0);
  // A zero polygon reference is refused, and so are indexes that name no agent.
  EXPECT_FALSE(w.crowd.requestMoveTarget(a, 0, w.Agent(a).npos));
  EXPECT_FALSE(w.crowd.requestMoveTarget(8, 1, w.Agent(a).npos));
  EXPECT_FALSE(w.crowd.requestMoveTarget(-1, 1, w.Agent(a).npos));
}

TEST(DetourCrowdAgents, ResetDuringATraversalKeepsTheLinkOccupiedUntilCompleted)
{
  const NavFixture f = NavOffMeshInsideTile();   // link 2 -> 8 at z 5
  CrowdWorld w(f.set.Build());
  ASSERT_TRUE(w.ok);
  dtNavMesh& mesh = *w.m.mesh;
  const dtPolyRef link = f.set.Reference(1, 0, 2);
  mesh.setOffMeshLinkActivated(link, true);
  // Without automatic traversal the agent stays on the link.
  const int a = w.Add(1, 5, AgentParams(0x1E));
  ASSERT_TRUE(w.Request(a, 9, 5));
  // The loop is bounded, so an agent that never gets onto the link fails the check below instead
  // of hanging the test.
  for (int i = 0; i < 20 && w.Agent(a).state != DT_CROWDAGENT_STATE_OFFMESH; ++i)
    w.Run(1);
  ASSERT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_OFFMESH);
  EXPECT_EQ(LinkState(mesh, link), DT_OFFMESH_ACTIVATED | DT_OFFMESH_OCCUPIED);

  // Resetting ends the traversal and its animation but not the agent's hold on the link. The
  // occupied bit stays until completeOffMeshLink, so code that resets an agent midway still has to
  // complete the link.
  w.crowd.resetMoveTarget(a);
  EXPECT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_IDLE);
  EXPECT_FALSE(w.crowd.getAgentAnimation(a)->active);
  EXPECT_EQ(LinkState(mesh, link), DT_OFFMESH_ACTIVATED | DT_OFFMESH_OCCUPIED);
  w.crowd.completeOffMeshLink(a);
  EXPECT_EQ(LinkState(mesh, link), DT_OFFMESH_ACTIVATED);

  // Completing again (or removing the agent) leaves alone a link that
  // another agent holds by then.
  mesh.setOffMeshLinkOccupied(link, true);
  w.crowd.completeOffMeshLink(a);
  w.crowd.removeAgent(a);
  EXPECT_EQ(LinkState(mesh, link), DT_OFFMESH_ACTIVATED | DT_OFFMESH_OCCUPIED);
}

TEST(DetourCrowdAgents, SetPathTable)
{
  const NavFixture strip = NavAreaStrip();
  const NavFixture gap = NavOffMeshInsideTile();   // ground x 0..4 and 6..10, no ground between
  const dtPolyRef s0 = strip.set.Reference(1, 0, 0), s1 = strip.set.Reference(1, 0, 1),
                  s2 = strip.set.Reference(1, 0, 2);
  const dtPolyRef g0 = gap.set.Reference(1, 0, 0), g1 = gap.set.Reference(1, 0, 1);
  struct Case
  {
    const char* name;
    const NavFixture* fixture;
    Path path;
    uint8_t state;
    Path corridor;
    bool valid;
  };
  // The agent stands at x 1, and its corridor has to start with the polygon under it. A path that
  // holds that polygon later loses the entries before it: s2, s1, s0, s1 becomes s0, s1. A path
  // that lacks it gets the way there put in front: s1, s2 becomes s0, s1, s2. When neither works,
  // the corridor is just the agent's polygon, marked invalid, and the agent idles. The off-mesh
  // connection over the gap doesn't count as a way.
  const Case cases[] = {
    { "holds the agent's polygon first", &strip, { s0, s1, s2 }, DT_CROWDAGENT_STATE_WALKING, { s0, s1, s2 }, true },
    { "holds it further on", &strip, { s2, s1, s0, s1 }, DT_CROWDAGENT_STATE_WALKING, { s0, s1 }, true },
    { "lacks it, reached along the surface", &strip, { s1, s2 }, DT_CROWDAGENT_STATE_WALKING, { s0, s1, s2 }, true },
    { "lacks it, out of reach", &gap, { g1 }, DT_CROWDAGENT_STATE_IDLE, { g0 }, false },
    { "empty", &strip, {}, DT_CROWDAGENT_STATE_IDLE, { s0 }, false },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CrowdWorld w(c.fixture->set.Build());
    ASSERT_TRUE(w.ok);
    const int a = w.Add(1, 5);
    const float target[3] = { 9, 0, 5 };
    w.crowd.setPath(a, target, c.path.data(), int(c.path.size()), false);
    EXPECT_EQ(w.Agent(a).state, c.state);
    EXPECT_EQ(PathOf(w.Agent(a)), c.corridor);
    EXPECT_EQ(w.Agent(a).corridor.isValid(), c.valid);
    // Setting a path replaces the corridor and leaves the position alone.
    EXPECT_EQ(w.Agent(a).npos[0], 1.0f);
  }
}

TEST(DetourCrowdAgents, ParametersAndIndexesFromScriptsAreChecked)
{
  CrowdWorld w(NavOneQuad().set.Build());
  ASSERT_TRUE(w.ok);
  const int a = w.Add(5, 5);
  dtCrowdAgentParams p = AgentParams();
  // There are eight avoidance parameter sets, 0..7, so 200 is clamped to the last; used as it is,
  // it would index past them.
  p.obstacleAvoidanceType = 200;   // a script's type narrowed to 8 bits
  w.crowd.updateAgentParameters(a, &p);
  EXPECT_EQ(w.Agent(a).params.obstacleAvoidanceType, 7);
  ASSERT_TRUE(w.Request(a, 8, 8));
  w.Run(3);
  EXPECT_TRUE(std::isfinite(w.Agent(a).npos[0]));

  EXPECT_EQ(w.crowd.getFilter(-1), nullptr);
  EXPECT_EQ(w.crowd.getFilter(4), nullptr);
  EXPECT_EQ(w.crowd.getObstacleAvoidanceParams(8), nullptr);
  EXPECT_EQ(w.crowd.getObstacleAvoidanceParams(7)->adaptiveDivs, 7);
  // One below the table, one just past its four slots, one far past. The setPath call pairs a null
  // path with a count of 3, so the index has to be checked before the path is read.
  for (int bad : { -1, 4, 1000 })
  {
    w.crowd.removeAgent(bad);
    w.crowd.resetMoveTarget(bad);
    w.crowd.completeOffMeshLink(bad);
    w.crowd.setPath(bad, w.Agent(a).npos, nullptr, 3, false);
    w.crowd.moveAgent(bad, w.Agent(a).npos);
    EXPECT_EQ(w.crowd.getAgentAnimation(bad), nullptr);
  }
  // Searches see the mask through the agent's own filter, so an update has to reach that filter as
  // well as the stored parameters.
  p.walkableMask = 0x2;
  w.crowd.updateAgentParameters(a, &p);
  EXPECT_EQ(w.crowd.getFilter(a)->getIncludeFlags(), 0x2u);
}

TEST(DetourCrowdAgents, ARemovedAgentsRequestDoesNotSteerTheNextOneInItsSlot)
{
  CrowdWorld w(NavAreaStrip().set.Build());
  ASSERT_TRUE(w.ok);
  const int a = w.Add(1, 5);
  ASSERT_TRUE(w.Request(a, 9, 5));
  // The request is still pending here. If it outlived the agent, the next one given this slot
  // would set off for (9, 5).
  w.crowd.removeAgent(a);
  EXPECT_EQ(w.crowd.getMoveRequestCount(), 0);
  EXPECT_EQ(w.Add(1, 5), a);
  w.Run(3);
  // Three updates later the new agent is still idle at its starting point, with a corridor of just
  // the polygon it stands on.
  EXPECT_EQ(w.Agent(a).state, DT_CROWDAGENT_STATE_IDLE);
  EXPECT_EQ(w.Agent(a).corridor.getPathCount(), 1);
  EXPECT_EQ(w.Agent(a).npos[0], 1.0f);
}
