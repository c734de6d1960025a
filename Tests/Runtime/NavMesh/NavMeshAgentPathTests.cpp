/*
 * Checks what each script call on an agent leaves behind in the agent, its crowd entry and its
 * transform. The mesh is two quads, polygons 0 and 1, joined by an off-mesh link, polygon 2, which
 * runs from x = 2 to x = 8. Destinations across the link are requests that crowd updates carry
 * out, so tests step the crowd, often through UpdateUntil, before looking at the result. Queries
 * and link switching also need a NavMeshSettings in its manager slot; tests that place one empty
 * the slot before deleting it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/NavMesh/OffMeshLink.h"
#include "Tests/Runtime/NavMesh/NavMeshTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

using namespace BrimoDetour;

namespace
{
std::string OutOfCrowdError(const char* operation)
{
  // Gives the full sentence with the operation in quotes, so a message that names another
  // operation does not match.
  return std::string("\"") + operation + "\" can only be called on an active agent that has been placed on a NavMesh.";
}

// Runs crowd updates until the condition holds; false after the limit.
bool UpdateUntil(const std::function<bool()>& condition, int limit = 400, float dt = 0.05f)
{
  // The condition is tested before each update, so one that already holds costs no update, and
  // once more after the last. The defaults allow 400 steps of 0.05 s, or 20 simulated seconds.
  for (int i = 0; i < limit; ++i)
  {
    if (condition())
      return true;
    GetNavMeshManager().Update(dt);
  }
  return condition();
}

class NavMeshAgentPathTest : public NavMeshAgentTest
{
};

// --- Out of the crowd ------------------------------------------------------------------------------

TEST_F(NavMeshAgentPathTest, OutOfTheCrowdEveryOperationNamesItselfAndAnswersItsNeutralValue)
{
  // With the crowd taken away first, the agent made next has nothing to join. Its position has
  // three different non-zero coordinates, so an answer taken from the transform cannot be mistaken
  // for a zero one.
  GetNavMeshManager().SetupCrowd(nullptr, nullptr);
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 2, 3));
  ASSERT_FALSE(agent.IsInCrowd());

  NavMeshPath path;
  NavMeshHitInfo hit;
  struct Case
  {
    const char* operation;
    std::function<float()> call;   // the answer as a number, 0 for none
    float expected;
  };
  // The order matters little for the answers, but all cases share one agent, path and hit, and the
  // checks after the loop rely on none of the calls having changed them.
  const Case cases[] = {
    {"SetDestination", [&] { return float(agent.SetDestination(Vector3f(2, 0, 2))); }, 0},
    {"ResetPath", [&] { agent.ResetPath(); return 0.0f; }, 0},
    {"Stop", [&] { agent.Stop(true); return 0.0f; }, 0},
    {"Resume", [&] { agent.Resume(); return 0.0f; }, 0},
    {"CompleteOffMeshLink", [&] { agent.CompleteOffMeshLink(); return 0.0f; }, 0},
    {"Move", [&] { agent.Move(Vector3f(1, 0, 0)); return 0.0f; }, 0},
    {"GetRemainingDistance", [&] { return agent.GetRemainingDistance(); }, kInfinity},
    {"SetLayerCost", [&] { agent.SetLayerCost(3, 5); return 0.0f; }, 0},
    {"GetLayerCost", [&] { return agent.GetLayerCost(3); }, 0},
    {"CalculatePolygonPath", [&] { return float(agent.CalculatePolygonPath(Vector3f(2, 0, 2), path)); }, 0},
    {"DistanceToEdge", [&] { return float(agent.DistanceToEdge(hit)); }, 0},
    {"Raycast", [&] { return float(agent.Raycast(Vector3f(2, 0, 2), hit)); }, 0},
    {"SamplePathPosition", [&] { return float(agent.SamplePathPosition(-1, 5, hit)); }, 0},
  };
  for (const Case& c : cases)
  {
    // A fresh capture for each case, so that exactly one message can be demanded and pinned to
    // this operation.
    LogCapture log;
    EXPECT_EQ(c.expected, c.call()) << c.operation;
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(1u, messages.size()) << c.operation;
    EXPECT_EQ(1u, CountMessagesContaining(messages, OutOfCrowdError(c.operation))) << c.operation;
  }
  EXPECT_EQ(NavMeshAgent::kUpdatePosition | NavMeshAgent::kUpdateRotation, agent.GetStateBits()) << "nothing changed";
  EXPECT_EQ(Vector3f(1, 2, 3), TransformOf(agent).GetPosition());
  EXPECT_EQ(kPathInvalid, path.status) << "the path is left alone";
  EXPECT_EQ(0, hit.hit + hit.mask);

  // The rest answer quietly.
  LogCapture log;
  EXPECT_EQ(kInfinity, agent.GetDestination().x) << "the stored destination";
  EXPECT_FALSE(agent.HasPath());
  EXPECT_FALSE(agent.IsPathPending());
  // 2 is the answer without a valid path; the tests below see 0 for a complete path and 1 for a
  // partial one.
  EXPECT_EQ(2, agent.GetPathStatus());
  EXPECT_FALSE(agent.IsPathStale());
  EXPECT_FALSE(agent.IsOnOffMeshLink());
  EXPECT_EQ(Vector3f(0, 0, 0), agent.GetVelocity());
  EXPECT_EQ(Vector3f(0, 0, 0), agent.GetDesiredVelocity());
  agent.SetVelocity(Vector3f(1, 0, 0));
  agent.SetNextPosition(Vector3f(5, 0, 5));
  // All three answer with the transform's position, which also shows that the (5, 0, 5) passed to
  // SetNextPosition just before was not kept.
  for (const Vector3f& position : {agent.GetNextPosition(), agent.GetSteeringTarget(), agent.GetPathEndPosition()})
    EXPECT_EQ(Vector3f(1, 2, 3), position) << "where the transform stands";
  // The path is made to look complete, so the refusal by SetPath comes from the missing crowd and
  // the clearing by CopyPathTo shows in both fields.
  path.polygonCount = 3;
  path.status = kPathComplete;
  EXPECT_FALSE(agent.SetPath(path));
  agent.CopyPathTo(path);
  EXPECT_EQ(0, path.polygonCount);
  EXPECT_EQ(kPathInvalid, path.status);
  // Every field starts non-zero, so the zeros checked below must have been written by the call
  // that returns false.
  OffMeshLinkData data {1, 1, 7, 1, Vector3f(1, 1, 1), Vector3f(1, 1, 1)};
  EXPECT_FALSE(agent.GetCurrentOffMeshLinkData(data));
  EXPECT_EQ(0, data.valid + data.activated + data.instanceID + data.linkType);
  EXPECT_EQ(Vector3f(0, 0, 0), data.startPos);
  agent.ActivateCurrentOffMeshLink(false);
  EXPECT_TRUE(log.Take().empty());
}

// --- Destinations --------------------------------------------------------------------------------------

TEST_F(NavMeshAgentPathTest, SetDestinationRequestsANewTargetPolygonAndAdjustsWithinTheCurrentOne)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
  // The agent's own polygon is its target after joining: a point in it adjusts.
  ASSERT_TRUE(agent.SetDestination(Vector3f(3, 0, 9)));
  // Joining already made polygon 0 the target, so only the point inside it moves. The corridor of
  // one polygon checked below shows that no path search took place.
  EXPECT_EQ(LinkedQuadsPolygon(0), agent.GetTargetPolygon());
  ASSERT_TRUE(UpdateUntil([&] { return !agent.IsPathPending(); }));
  EXPECT_EQ(1, CrowdAgent(agent).corridor.getPathCount()) << "no search: the corridor stays on its polygon";
  EXPECT_EQ(Vector3f(3, 0, 9), ToVector(CrowdAgent(agent).corridor.getTarget()));

  // Across the link: a new request.
  ASSERT_TRUE(agent.SetDestination(Vector3f(9, 0, 9)));
  // The target polygon changes at once, while the path itself stays pending until crowd updates
  // have finished the search.
  EXPECT_EQ(LinkedQuadsPolygon(1), agent.GetTargetPolygon());
  EXPECT_TRUE(agent.IsPathPending());
  ASSERT_TRUE(UpdateUntil([&] { return !agent.IsPathPending(); }));
  EXPECT_TRUE(agent.HasPath());
  EXPECT_EQ(0, agent.GetPathStatus());
  EXPECT_EQ(Vector3f(9, 0, 9), agent.GetDestination()) << "the corridor's target";

  // No polygon near the point: false, and the target stays.
  EXPECT_FALSE(agent.SetDestination(Vector3f(50, 0, 50)));
  // The failed lookup happens without disturbing the earlier request: the agent still heads for
  // polygon 1.
  EXPECT_EQ(LinkedQuadsPolygon(1), agent.GetTargetPolygon());

  agent.Stop(false);
  EXPECT_TRUE(agent.GetStateBits() & NavMeshAgent::kStoppedByScript);
  ASSERT_TRUE(agent.SetDestination(Vector3f(8, 0, 9)));
  EXPECT_FALSE(agent.GetStateBits() & NavMeshAgent::kStoppedByScript) << "a new destination lifts the stop";

  agent.Stop(false);
  agent.ResetPath();
  EXPECT_EQ(NavMeshAgent::kNoPolygon, agent.GetTargetPolygon());
  // The whole set of state bits is compared, so this also proves that ResetPath lifts the stop
  // made just before.
  EXPECT_EQ(NavMeshAgent::kUpdatePosition | NavMeshAgent::kUpdateRotation, agent.GetStateBits());
  EXPECT_FALSE(agent.HasPath());
}

TEST_F(NavMeshAgentPathTest, StopWithUpdatesThenResumeRereadsPositionAndHeadingFromTheTransform)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
  const Vector3f velocity(1, 0, 0);
  // The agent gets a velocity first, so that the zero checked after Stop is the work of Stop.
  Crowd().setAgentVelocity(agent.GetCrowdIndex(), velocity.GetPtr());
  agent.Stop(true);
  EXPECT_EQ(Vector3f(0, 0, 0), ToVector(CrowdAgent(agent).vel));
  // Passing true also switches off the position and rotation updates, which leaves the script's
  // stop as the only bit.
  EXPECT_EQ(NavMeshAgent::kStoppedByScript, agent.GetStateBits());

  // The crowd point drifts; the transform is turned a quarter.
  const float drifted[3] = {3, 0, 8};
  Crowd().setAgentPosition(agent.GetCrowdIndex(), drifted);
  TransformOf(agent).SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), kHalfPI));
  // Called directly instead of through the manager, so only the hand-over between crowd and
  // transform runs and the crowd does not move the agent itself.
  agent.OnCrowdUpdate(0.1f);
  EXPECT_EQ(Vector3f(1, 0, 1), TransformOf(agent).GetPosition()) << "position updates are off";
  EXPECT_TRUE(CrowdAgent(agent).stopped);

  agent.Resume();
  EXPECT_EQ(NavMeshAgent::kUpdatePosition | NavMeshAgent::kUpdateRotation, agent.GetStateBits());
  // Resume takes the transform as the truth: the drift to (3, 0, 8) is dropped and the crowd point
  // returns to (1, 0, 1), while the heading becomes the quarter turn given above.
  EXPECT_EQ(Vector3f(1, 0, 1), ToVector(CrowdAgent(agent).npos));
  EXPECT_NEAR(kHalfPI, agent.GetYaw(), 1e-5f);
  // The stopped flag of the crowd agent is checked after an update here as well, since that is the
  // step which brings it in line with the state bits.
  agent.OnCrowdUpdate(0.1f);
  EXPECT_FALSE(CrowdAgent(agent).stopped);
}

TEST_F(NavMeshAgentPathTest, MovingByHandAndTheNextPositionKeepTheBaseOffset)
{
  // The crowd holds the point on the mesh and the transform sits the base offset above it: 0.5 -
  // 0.5 = 0 for the crowd's height.
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0.5f, 1), 0.5f);
  agent.Move(Vector3f(1, 0, 2));
  // Move changes both sides at once: (1, 0, 1) + (1, 0, 2) gives (2, 0, 3) in the crowd and the
  // same point raised by 0.5 in the transform.
  EXPECT_EQ(Vector3f(2, 0, 3), ToVector(CrowdAgent(agent).npos));
  EXPECT_EQ(Vector3f(2, 0.5f, 3), TransformOf(agent).GetPosition());
  EXPECT_EQ(Vector3f(2, 0.5f, 3), agent.GetNextPosition());
  agent.SetNextPosition(Vector3f(3, 0.5f, 4));
  EXPECT_EQ(Vector3f(3, 0, 4), ToVector(CrowdAgent(agent).npos));
  EXPECT_EQ(Vector3f(2, 0.5f, 3), TransformOf(agent).GetPosition()) << "the transform follows at the next update";

  // Without position updates a move leaves the transform.
  agent.SetUpdatePosition(false);
  agent.Move(Vector3f(-1, 0, 0));
  EXPECT_EQ(Vector3f(2, 0.5f, 3), TransformOf(agent).GetPosition());
  // The crowd point stood at (3, 0, 4) and the move took it to (2, 0, 4), while the transform
  // stayed at z = 3. Switching the updates back on reads the transform again, so z must be 3 and
  // not 4.
  agent.SetUpdatePosition(true);
  EXPECT_EQ(Vector3f(2, 0, 3), ToVector(CrowdAgent(agent).npos)) << "back to the transform's foot";
}

// --- Paths -----------------------------------------------------------------------------------------------

TEST_F(NavMeshAgentPathTest, SetPathFollowsAGivenPathAndCopyPathToHandsTheCorridorOut)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
  NavMeshPath path;
  // Polygons are listed in walking order: first quad, link, second quad.
  path.polygons[0] = LinkedQuadsPolygon(0);
  path.polygons[1] = LinkedQuadsPolygon(2);
  path.polygons[2] = LinkedQuadsPolygon(1);
  path.polygonCount = 3;
  path.targetPosition = Vector3f(9, 0, 9);
  // The listed polygons do reach the target, yet the status says partial. Getting partial back
  // from CopyPathTo shows that the given status is kept and not worked out again.
  path.status = kPathPartial;
  ASSERT_TRUE(agent.SetPath(path));

  NavMeshPath copy;
  // A marker value that CopyPathTo has to leave alone.
  copy.changeCounter = 77;
  agent.CopyPathTo(copy);
  EXPECT_EQ(3, copy.polygonCount);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(path.polygons[i], copy.polygons[i]) << i;
  EXPECT_EQ(Vector3f(9, 0, 9), copy.targetPosition);
  EXPECT_EQ(Vector3f(1, 0, 1), copy.sourcePosition);
  EXPECT_EQ(kPathPartial, copy.status);
  EXPECT_EQ(77u, copy.changeCounter) << "left as it was";

  // An invalid path clears the current one and is still accepted.
  NavMeshPath invalid = path;
  // Only the status differs from the valid path, so it alone decides that the path is cleared. The
  // stop made next shows that such a path lifts it too.
  invalid.status = kPathInvalid;
  agent.Stop(false);
  EXPECT_TRUE(agent.SetPath(invalid));
  EXPECT_FALSE(agent.GetStateBits() & NavMeshAgent::kStoppedByScript);
  EXPECT_EQ(NavMeshAgent::kNoPolygon, agent.GetTargetPolygon());
  agent.CopyPathTo(copy);
  EXPECT_EQ(1, copy.polygonCount) << "back to the polygon it stands on";
  EXPECT_EQ(Vector3f(1, 0, 1), copy.targetPosition);
}

TEST_F(NavMeshAgentPathTest, RemainingDistanceFromCornersOrTheLastPolygon)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
  EXPECT_EQ(0.0f, agent.GetRemainingDistance()) << "one polygon, its target where it stands";
  ASSERT_TRUE(agent.SetDestination(Vector3f(1, 0, 4)));
  // The corners are filled in by an update; before it the distance could not be measured along
  // them.
  GetNavMeshManager().Update(0.05f);
  const dtCrowdAgent& crowdAgent = CrowdAgent(agent);
  ASSERT_GT(crowdAgent.ncorners, 0);
  // The target lies in the same quad with nothing to walk around, so the remaining path is a
  // straight line and its length can be checked directly.
  EXPECT_NEAR(Magnitude(Vector3f(1, 0, 4) - ToVector(crowdAgent.npos)), agent.GetRemainingDistance(), 1e-5f);

  // The last corner short of the path's end: the end is beyond the window.
  dtCrowdAgent& edited = const_cast<dtCrowdAgent&>(crowdAgent);
  // Clearing the end flag imitates a path longer than the corner window, which this small mesh
  // cannot offer. The crowd hands out its agents as const, hence the cast.
  edited.cornerFlags[edited.ncorners - 1] &= ~DT_STRAIGHTPATH_END;
  EXPECT_EQ(kInfinity, agent.GetRemainingDistance());
}

// --- Off-mesh links and layer costs ----------------------------------------------------------------------

TEST_F(NavMeshAgentPathTest, TheLinkBeingCrossedIsReportedAndSwitchedThroughItsComponent)
{
  NavMeshSettings* settings =
    static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  settings->SetNavMesh(m_Mesh);
  SetManagerInSlot(kNavMeshSettingsSlot, settings);
  const dtPolyRef link = LinkedQuadsPolygon(2);
  const dtNavMesh& mesh = *m_Mesh->GetNavMesh();
  // Reads the flag from the mesh itself, so the check does not depend on what the agent or the
  // component reports.
  auto activated = [&] {
    uint16_t state = 0;
    mesh.getOffMeshLinkState(link, &state);
    return (state & DT_OFFMESH_ACTIVATED) != 0;
  };

  // The link is crossed twice: first with no component, when the reported instance ID must be 0,
  // then with a component bound to the same polygon.
  for (bool withComponent : {false, true})
  {
    OffMeshLink* component = nullptr;
    if (withComponent)
    {
      component = static_cast<OffMeshLink*>(CreateObjectOfClass(OffMeshLink::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      component->SetDtPolyRef(link);
      component->PostLoad(kPostLoadFromFile);
    }
    // Start, link and goal all lie on z = 5, so the agent walks straight onto the link's start at
    // (2, 0, 5).
    NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 5));
    ASSERT_TRUE(agent.SetDestination(Vector3f(9, 0, 5)));
    ASSERT_TRUE(UpdateUntil([&] { return agent.IsOnOffMeshLink(); })) << withComponent;

    OffMeshLinkData data {};
    ASSERT_TRUE(agent.GetCurrentOffMeshLinkData(data));
    EXPECT_EQ(1, data.valid);
    EXPECT_EQ(1, data.activated);
    EXPECT_EQ(component != nullptr ? component->GetInstanceID() : 0, data.instanceID);
    EXPECT_EQ(Vector3f(2, 0, 5), data.startPos);
    EXPECT_EQ(Vector3f(8, 0, 5), data.endPos);

    agent.ActivateCurrentOffMeshLink(false);
    EXPECT_FALSE(activated()) << withComponent;
    if (component != nullptr)
    {
      EXPECT_FALSE(component->GetActivated()) << "the component keeps its field in step";
    }
    ASSERT_TRUE(agent.GetCurrentOffMeshLinkData(data));
    EXPECT_EQ(0, data.activated);

    // Crossing completes on the other side.
    ASSERT_TRUE(UpdateUntil([&] { return !agent.IsOnOffMeshLink(); })) << withComponent;
    // The first quad ends at x = 4 and the link at x = 8, so x above 6 means the far side. The
    // link was switched off on the way, which does not turn back an agent already crossing.
    EXPECT_GT(CrowdAgent(agent).npos[0], 6.0f);
    // Both steps prepare the next round: the new agent needs an active link to find its way, and
    // the old one must be out of the crowd so that it is not in the way.
    settings->SetOffMeshLinkActivated(link, true);
    agent.SetEnabled(false);
    DeleteObject(component);
  }
  // The slot is emptied before the object goes, so the manager table never points at a deleted
  // one.
  SetManagerInSlot(kNavMeshSettingsSlot, nullptr);
  DeleteObject(settings);
}

TEST_F(NavMeshAgentPathTest, LayerCostsComeFromTheLayersAndStayTheAgentsOwn)
{
  NavMeshLayers* layers = static_cast<NavMeshLayers*>(CreateObjectOfClass(NavMeshLayers::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  layers->Reset();
  layers->SetLayerCost(5, 4.0f);
  // In place before the agents are made, so that they can take their costs from it: both start
  // with 4 for layer 5.
  SetManagerInSlot(kNavMeshLayersSlot, layers);
  NavMeshAgent& first = MakeAgent(Vector3f(1, 0, 1));
  NavMeshAgent& second = MakeAgent(Vector3f(2, 0, 2));
  EXPECT_EQ(2.0f, first.GetLayerCost(2)) << "\"Jump\"";
  EXPECT_EQ(4.0f, first.GetLayerCost(5));

  // The next checks show that the cost belongs to this agent alone: the other agent and the shared
  // layers keep their 4.
  first.SetLayerCost(5, 9.0f);
  EXPECT_EQ(9.0f, first.GetLayerCost(5));
  EXPECT_EQ(4.0f, second.GetLayerCost(5));
  EXPECT_EQ(4.0f, layers->GetLayerCost(5));

  LogCapture log;
  first.SetLayerCost(32, 1.0f);
  EXPECT_EQ(0.0f, first.GetLayerCost(uint32_t(-1)));
  // One message comes from writing index 32 and one from reading -1, which as an unsigned number
  // is 4294967295.
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Index out of bounds"));
  // Goes over all layers to show that the refused write did not land in a neighbouring one: only
  // layer 5 differs, by the 9 set above.
  for (int32_t area = 0; area < NavMeshLayers::kLayerCount; ++area)
    EXPECT_EQ(area == 5 ? 9.0f : layers->GetLayerCost(uint32_t(area)), first.GetLayerCost(uint32_t(area))) << area;
  SetManagerInSlot(kNavMeshLayersSlot, nullptr);
  DeleteObject(layers);
}

// --- Queries from the agent ------------------------------------------------------------------------------

TEST_F(NavMeshAgentPathTest, QueriesStartWhereTheAgentStandsOnTheLevelsMesh)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 5));
  NavMeshHitInfo hit;
  NavMeshPath path;
  // A level that names no mesh: neutral answers, no log.
  {
    // The agent is in the crowd here, yet the queries have no mesh because no settings are in the
    // slot. Unlike calls outside the crowd, this is not logged.
    LogCapture log;
    EXPECT_EQ(0, agent.CalculatePolygonPath(Vector3f(9, 0, 9), path));
    EXPECT_FALSE(agent.DistanceToEdge(hit));
    EXPECT_FALSE(agent.Raycast(Vector3f(3, 0, 5), hit));
    EXPECT_FALSE(agent.SamplePathPosition(-1, 1, hit));
    EXPECT_TRUE(log.Take().empty());
  }

  NavMeshSettings* settings =
    static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  settings->SetNavMesh(m_Mesh);
  SetManagerInSlot(kNavMeshSettingsSlot, settings);

  EXPECT_EQ(3, agent.CalculatePolygonPath(Vector3f(9, 0, 9), path)) << "quad, link, quad";
  EXPECT_EQ(kPathComplete, path.status);
  EXPECT_EQ(LinkedQuadsPolygon(1), path.polygons[2]);

  ASSERT_TRUE(agent.DistanceToEdge(hit));
  // The agent stands at x = 1 in a quad that spans x = 0 to 4, so the near edge is one unit away
  // and the opposite one three.
  EXPECT_FLOAT_EQ(1.0f, hit.distance) << "the quad's edge at x = 0";

  // False means the ray met nothing, and the hit position is then the target itself. True means it
  // was stopped on the way.
  EXPECT_FALSE(agent.Raycast(Vector3f(3, 0, 9), hit));
  EXPECT_EQ(Vector3f(3, 0, 9), hit.position);
  EXPECT_TRUE(agent.Raycast(Vector3f(5, 0, 5), hit)) << "the quad ends at x = 4";
  EXPECT_LE(hit.position.x, 4.0f);

  // Sampling along the path: nothing without corners or distance.
  EXPECT_FALSE(agent.SamplePathPosition(-1, 3, hit));
  ASSERT_TRUE(agent.SetDestination(Vector3f(1, 0, 9)));
  // A very short step is enough to fill in the corners and hardly moves the agent, which leaves
  // nearly the whole way to z = 9 for the samples below.
  GetNavMeshManager().Update(0.01f);
  ASSERT_GT(CrowdAgent(agent).ncorners, 0);
  const Vector3f position = ToVector(CrowdAgent(agent).npos);
  EXPECT_FALSE(agent.SamplePathPosition(-1, 0, hit));
  EXPECT_EQ(position, hit.position);
  EXPECT_EQ(0.0f, hit.distance);
  EXPECT_EQ(0, hit.hit);

  ASSERT_FALSE(agent.SamplePathPosition(-1, 2, hit));
  EXPECT_FLOAT_EQ(2.0f, hit.distance);
  // The path runs along z at x = 1, so two units of path are two units of z.
  EXPECT_NEAR(position.z + 2, hit.position.z, 1e-4f) << "two units along the way";
  EXPECT_FALSE(agent.SamplePathPosition(-1, 100, hit)) << "the path ends first";
  // About four units are left, so asking for 100 ends at the target. The answer is still false,
  // since running out of path is not a hit.
  EXPECT_EQ(Vector3f(1, 0, 9), hit.position);

  // An area mask that the agent's own polygon fails stops the sample where it stands.
  ASSERT_TRUE(agent.SamplePathPosition(0, 2, hit));
  // As with Raycast, true means the sample was stopped. A mask of 0 admits no area, so it stops at
  // once with a distance of 0.
  EXPECT_EQ(ToVector(CrowdAgent(agent).corridor.getPos()), hit.position);
  EXPECT_EQ(1, hit.hit);
  EXPECT_EQ(0.0f, hit.distance);

  SetManagerInSlot(kNavMeshSettingsSlot, nullptr);
  DeleteObject(settings);
}
}

// --- Hostile script values, crowd limits and re-planning -----------------------------------------------

// A value that is not finite is refused, named in the error, and changes
// nothing the crowd or the transform holds.
TEST_F(NavMeshAgentPathTest, ScriptValuesThatAreNotFiniteAreRefusedByName)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 5));
  ASSERT_TRUE(agent.SetDestination(Vector3f(3, 0, 8)));
  // Puts the agent on its way, so the snapshots are taken of a moving agent with a path to lose.
  GetNavMeshManager().Update(0.1f);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Vector3f nanVector(nan, 0, 0), infVector(0, inf, 0);
  // Gathers the agent's stored values, the crowd's copies of them and the transform, so a bad
  // value is noticed wherever it ends up.
  auto snapshot = [&] {
    const dtCrowdAgent& c = CrowdAgent(agent);
    const Vector3f position = TransformOf(agent).GetPosition();
    return std::vector<float> {agent.GetRadius(), agent.GetHeight(), agent.GetBaseOffset(), agent.GetSpeed(),
                               agent.GetAngularSpeed(), agent.GetAcceleration(), agent.GetStoppingDistance(),
                               agent.GetLayerCost(0), c.npos[0], c.npos[1], c.npos[2], c.vel[0], c.vel[1], c.vel[2],
                               c.params.radius, c.params.maxSpeed, c.params.maxAcceleration, position.x, position.y,
                               position.z, agent.GetDestination().x};
  };
  struct Case
  {
    const char* property;
    std::function<void()> set;
  };
  const Case cases[] = {
    {"velocity", [&] { agent.SetVelocity(nanVector); }},
    {"nextPosition", [&] { agent.SetNextPosition(infVector); }},
    {"Move offset", [&] { agent.Move(nanVector); }},
    {"destination", [&] { EXPECT_FALSE(agent.SetDestination(infVector)); }},
    {"baseOffset", [&] { agent.SetBaseOffset(inf); }},
    {"radius", [&] { agent.SetRadius(nan); }},
    {"height", [&] { agent.SetHeight(-inf); }},
    {"speed", [&] { agent.SetSpeed(inf); }},
    {"angularSpeed", [&] { agent.SetAngularSpeed(nan); }},
    {"acceleration", [&] { agent.SetAcceleration(inf); }},
    {"stoppingDistance", [&] { agent.SetStoppingDistance(nan); }},
    {"SetLayerCost cost", [&] { agent.SetLayerCost(0, nan); }},
  };
  for (const Case& c : cases)
  {
    const std::vector<float> before = snapshot();
    LogCapture log;
    c.set();
    const std::vector<std::string> messages = log.Take();
    ASSERT_EQ(1u, messages.size()) << c.property;
    EXPECT_EQ(1u, CountMessagesContaining(messages, std::string("NavMeshAgent.") + c.property + " refused")) << c.property;
    // NaN is not equal to anything, itself included, so a NaN that slipped into a field makes this
    // comparison fail as surely as a changed number.
    EXPECT_EQ(before, snapshot()) << c.property;
  }
  // The agent still walks: nothing reached the crowd.
  ASSERT_TRUE(UpdateUntil([&] { return !agent.HasPath(); }));
  // The destination (3, 0, 8) set at the start still counts, so the refused infinite one has not
  // replaced it.
  EXPECT_NEAR(3.0f, CrowdAgent(agent).npos[0], 0.1f);
}

// A huge radius is held to the crowd's maximum (ten times the mesh's agent
// radius), so the neighbour search of an update stays within the grid.
TEST_F(NavMeshAgentPathTest, AHugeRadiusIsHeldToTheCrowdsMaximum)
{
  NavMeshAgent& big = MakeAgent(Vector3f(1, 0, 5));
  // A second agent nearby gives the neighbour search of the big one something to look for.
  MakeAgent(Vector3f(3, 0, 5));
  big.SetRadius(4e4f);
  big.SetSpeed(1e15f);
  EXPECT_EQ(4e4f, big.GetRadius()) << "the stored value stays the script's";
  // The limit is applied only to the crowd's copy: the agent goes on reporting 40000 while the
  // crowd works with ten times the mesh's radius.
  EXPECT_EQ(kLinkedQuadsRadius * 10, CrowdAgent(big).params.radius);
  EXPECT_EQ(kLinkedQuadsRadius * 10, Crowd().getMaxAgentRadius());
  ASSERT_TRUE(big.SetDestination(Vector3f(9, 0, 5)));
  for (int i = 0; i < 5; ++i)
    GetNavMeshManager().Update(0.1f);
  // Half a simulated second at the huge speed must not push the position to infinity or NaN.
  EXPECT_TRUE(std::isfinite(CrowdAgent(big).npos[0]));
}

// Past the crowd's last size an agent is told the crowd is full, not that
// it stands too far from the mesh.
TEST_F(NavMeshAgentPathTest, AFullCrowdSaysSo)
{
  // The same point as the agent made below, so that agent cannot fail for standing off the mesh
  // and only the full crowd is left as the reason.
  const float on[3] = {1, 0, 5};
  dtCrowdAgentParams params {};
  params.radius = 0.3f;
  params.height = 2;
  params.walkableMask = 0xFFFFFFFF;
  // The crowd is filled directly, without a NavMeshAgent object for each entry. Expecting index i
  // every time also proves that no addition failed along the way.
  for (int i = 0; i < dtCrowd::MAX_CAPACITY; ++i)
    ASSERT_EQ(i, Crowd().addAgent(on, &params));
  // Starts before the agent is made, because the attempt to join and its message happen inside
  // MakeAgent.
  LogCapture log;
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 5));
  const std::vector<std::string> messages = log.Take();
  EXPECT_FALSE(agent.IsInCrowd());
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Failed to create agent because the crowd is full (16383 agents)"));
}

// A changed walkable mask makes the path stale; an unchanged one does not.
TEST_F(NavMeshAgentPathTest, AChangedWalkableMaskMarksThePathStale)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 5));
  ASSERT_TRUE(agent.SetDestination(Vector3f(9, 0, 5)));
  ASSERT_TRUE(UpdateUntil([&] { return agent.HasPath(); }));
  ASSERT_FALSE(agent.IsPathStale());
  agent.SetWalkableMask(0xFFFFFFFF);
  EXPECT_FALSE(agent.IsPathStale());
  // Keeps only layers 0 and 1 walkable. The path is marked stale for the change of mask itself,
  // and the crowd's copy of the mask is checked to have followed.
  agent.SetWalkableMask(0x3);
  EXPECT_TRUE(agent.IsPathStale());
  EXPECT_EQ(0x3u, CrowdAgent(agent).params.walkableMask);
}

// With the link switched off the path ends short of the goal; once the
// agent stands at that end and the link comes back (the path goes stale),
// the automatic re-plan finds the whole way and the agent crosses.
TEST_F(NavMeshAgentPathTest, APartialPathGoneStaleIsReplannedAtItsEnd)
{
  dtNavMesh& mesh = *m_Mesh->GetNavMesh();
  // Switched off before the destination is set, so the first search already has to settle for a
  // partial path within the first quad.
  ASSERT_EQ(DT_SUCCESS, mesh.setOffMeshLinkActivated(LinkedQuadsPolygon(2), false));
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 5));
  ASSERT_TRUE(agent.SetDestination(Vector3f(9, 0, 5)));
  ASSERT_TRUE(UpdateUntil([&] { return !agent.IsPathPending(); }));
  EXPECT_EQ(1, agent.GetPathStatus());
  ASSERT_TRUE(UpdateUntil([&] { return agent.GetRemainingDistance() < 0.1f; }));
  // Standing at the end is not reason enough to plan again: these updates give a needless re-plan
  // the chance to show itself.
  for (int i = 0; i < 5; ++i)
    GetNavMeshManager().Update(0.05f);
  EXPECT_EQ(1, agent.GetPathStatus()) << "a partial path that is not stale is kept";

  ASSERT_EQ(DT_SUCCESS, mesh.setOffMeshLinkActivated(LinkedQuadsPolygon(2), true));
  ASSERT_TRUE(agent.IsPathStale());
  // Both conditions are needed, so that a search still under way is not taken for the finished new
  // path. No new destination is set: the agent plans again by itself.
  ASSERT_TRUE(UpdateUntil([&] { return agent.GetPathStatus() == 0 && !agent.IsPathPending(); }));
  ASSERT_TRUE(UpdateUntil([&] { return CrowdAgent(agent).npos[0] > 6; }));
}

// A loaded agent already in the crowd pushes its stored values to it.
TEST_F(NavMeshAgentPathTest, PostLoadPushesTheStoredValuesToTheCrowd)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 5));
  NavMeshAgent* stored = static_cast<NavMeshAgent*>(CreateObjectOfClass(NavMeshAgent::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // This second agent is never placed in a crowd, so its setters only fill the fields that are
  // written out below.
  stored->Reset();
  stored->SetRadius(0.25f);
  stored->SetSpeed(7);
  stored->SetObstacleAvoidanceType(0);
  // Read into the live agent without its setters, as a load does.
  std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*stored);
  // Both streams share the same layout, so the first 12 bytes of the live agent can replace those
  // of the stored one. Otherwise the read would cut the live agent off from its game object.
  memcpy(bytes.data(), WriteStream<StreamWriteTransfer>(agent).data(), 12);   // keep its game object and enabled flag
  ReadStream<StreamReadTransfer>(bytes, agent);
  // The read changes the fields but not the crowd, so the radius there is still the old 0.5. The
  // new values seen below can therefore only come from PostLoad.
  EXPECT_EQ(0.5f, CrowdAgent(agent).params.radius);
  agent.PostLoad(kPostLoadFromFile);
  EXPECT_EQ(0.25f, CrowdAgent(agent).params.radius);
  EXPECT_EQ(7.0f, CrowdAgent(agent).params.maxSpeed);
  EXPECT_EQ(0, CrowdAgent(agent).params.obstacleAvoidanceType);
  DeleteObject(stored);
}
