/*
 * Checks NavMeshAgent from its field limits and stored bytes up to its place in the crowd and its
 * exchange of position and heading with the Transform. The first tests use loose agents that
 * belong to no GameObject and are deleted by hand; the later ones take theirs from the fixture's
 * MakeAgent and look at the crowd's side through CrowdAgent(). The movement tests set the crowd
 * agent's position or velocity directly and then call OnCrowdUpdate themselves, so each result
 * depends only on the numbers in the case and not on a simulated step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/NavMesh/NavMeshTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"

using namespace BrimoDetour;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The caller owns the agent and must pass it to DeleteObject. Reset puts in the defaults that the
// tests count on, such as the acceleration of 8 that a refused NaN has to leave in place.
NavMeshAgent* MakeLooseAgent()
{
  NavMeshAgent* agent = static_cast<NavMeshAgent*>(CreateObjectOfClass(NavMeshAgent::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  agent->Reset();
  return agent;
}

// --- Limits and the stored layout ---------------------------------------------------------------

TEST(NavMeshAgentFields, ScriptedAndStoredValuesAreHeldWithinTheirLimits)
{
  struct Case
  {
    const char* name;
    std::function<void(NavMeshAgent&, float)> set;
    std::function<float(const NavMeshAgent&)> get;
    float value, expected;
  };
  const auto speed = [](NavMeshAgent& a, float v) { a.SetSpeed(v); };
  const auto getSpeed = [](const NavMeshAgent& a) { return a.GetSpeed(); };
  const auto radius = [](NavMeshAgent& a, float v) { a.SetRadius(v); };
  const auto getRadius = [](const NavMeshAgent& a) { return a.GetRadius(); };
  // The rows share one agent and run in order, because a refused value is expected to leave what
  // the row before it stored. For example, 2e15 is held at 1e15, and the NaN speed after it must
  // still read 1e15.
  const Case cases[] = {
    {"negative speed", speed, getSpeed, -5, 0},
    {"huge speed", speed, getSpeed, 2e15f, 1e15f},
    {"NaN speed, refused", speed, getSpeed, kNaN, 1e15f},
    {"zero radius", radius, getRadius, 0, 0.00001f},
    {"NaN radius, refused", radius, getRadius, kNaN, 0.00001f},
    {"negative height", [](NavMeshAgent& a, float v) { a.SetHeight(v); }, [](const NavMeshAgent& a) { return a.GetHeight(); }, -1, 0.00001f},
    {"NaN acceleration, refused", [](NavMeshAgent& a, float v) { a.SetAcceleration(v); }, [](const NavMeshAgent& a) { return a.GetAcceleration(); }, kNaN, 8},
    {"negative angular speed", [](NavMeshAgent& a, float v) { a.SetAngularSpeed(v); }, [](const NavMeshAgent& a) { return a.GetAngularSpeed(); }, -3, 0},
  };
  NavMeshAgent* agent = MakeLooseAgent();
  for (const Case& c : cases)
  {
    c.set(*agent, c.value);
    EXPECT_EQ(c.expected, c.get(*agent)) << c.name;
  }

  // Stored values meet the same limits when the loader checks them.
  agent->Reset();
  agent->SetStoppingDistance(-2);
  // SetSpeed refuses NaN, so the only way to get one into a loaded agent is to write a good record
  // and patch its bytes. The offset is 8 bytes of GameObject reference, 4 of the aligned enabled
  // flag and 4 of radius, 16 in all.
  std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*agent);
  const float nan = kNaN;
  memcpy(&bytes[12 + 4], &nan, 4);  // m_Speed, after the behaviour's 12 bytes and m_Radius
  NavMeshAgent* read = MakeLooseAgent();
  ReadStream<StreamReadTransfer>(bytes, *read);
  // Reading alone checks nothing: the NaN stays until CheckConsistency runs. There it becomes 0,
  // while the setter would have kept the previous value.
  EXPECT_TRUE(std::isnan(read->GetSpeed()));
  read->CheckConsistency();
  EXPECT_EQ(0.0f, read->GetSpeed());
  EXPECT_EQ(0.0f, read->GetStoppingDistance());
  DeleteObject(read);
  DeleteObject(agent);
}

// Pins the record byte for byte, 52 bytes in this field order. The floats all differ, so two
// fields that change places cannot go unnoticed.
TEST(NavMeshAgentFields, StoredLayoutNativeAndSwapped)
{
  NavMeshAgent* agent = MakeLooseAgent();
  agent->SetRadius(0.25f);
  agent->SetSpeed(5);
  agent->SetAcceleration(6);
  agent->SetAngularSpeed(90);
  agent->SetStoppingDistance(0.5f);
  agent->SetAutoTraverseOffMeshLink(false);
  agent->SetHeight(1.5f);
  agent->SetBaseOffset(0.125f);
  agent->SetObstacleAvoidanceType(2);

  ByteBuilder expected;
  expected.U32(0).U32(0);                  // m_GameObject: file id, path id
  expected.U8(1).U8(0).U8(0).U8(0);        // m_Enabled, aligned
  expected.F32(0.25f).F32(5).F32(6).F32(90).F32(0.5f);
  // The two flags share one group of four bytes, as padding follows only the second. Aligning
  // after each flag would move every later field by four bytes.
  expected.U8(0).U8(1).U8(0).U8(0);        // m_AutoTraverseOffMeshLink, m_AutoRepath, aligned
  expected.F32(1.5f).F32(0.125f);
  expected.U32(0xFFFFFFFF);                // m_WalkableMask
  expected.U32(2);                         // m_ObstacleAvoidanceType
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(*agent));

  // The type tree has to describe the same record by name and type; a sample of the fields is
  // looked up by path.
  const TypeTree tree = GenerateTree(*agent);
  EXPECT_EQ("NavMeshAgent", std::string(tree.typeName.c_str()));
  const char* const fields[][2] = {{"m_Radius", "float"}, {"m_AutoRepath", "bool"}, {"m_BaseOffset", "float"},
                                   {"m_WalkableMask", "UInt32"}, {"m_ObstacleAvoidanceType", "int"}};
  for (const auto& field : fields)
  {
    const TypeTree* node = FindTypeTreeNodeByPath(tree, field[0]);
    ASSERT_NE(nullptr, node) << field[0];
    EXPECT_EQ(field[1], std::string(node->typeName.c_str())) << field[0];
  }

  // Back through the swapped writer and reader, and the safe reader of swapped data.
  for (int pass = 0; pass < 2; ++pass)
  {
    NavMeshAgent* read = MakeLooseAgent();
    if (pass == 0)
      ReadStream<SwappedStreamReadTransfer>(WriteStream<SwappedStreamWriteTransfer>(*agent), *read);
    else
      SafeReadAs(*agent, *read, true);
    // Writing the copy out again in native order compares all stored fields at once, so a swap
    // missed on any one of them shows up here.
    EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(*read)) << pass;
    DeleteObject(read);
  }
  DeleteObject(agent);
}

// --- Joining and leaving the crowd -----------------------------------------------------------------

TEST_F(NavMeshAgentTest, JoinsTheCrowdWhileEnabledOnAnActiveGameObject)
{
  // The capture starts before the agent is made, so a complaint raised while joining would be
  // caught.
  LogCapture log;
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
  EXPECT_TRUE(log.Take().empty());
  ASSERT_TRUE(agent.IsInCrowd());
  const dtCrowdAgent& crowdAgent = CrowdAgent(agent);
  // The crowd keeps the agent as its NavMeshCrowdOwner base. The cast matters because a base can
  // lie at another address than the whole object, and an untyped pointer does not adjust for that.
  EXPECT_EQ(static_cast<NavMeshCrowdOwner*>(&agent), crowdAgent.params.userData);
  EXPECT_EQ(LinkedQuadsPolygon(0), agent.GetTargetPolygon());
  EXPECT_EQ(Vector3f(1, 0, 1), agent.GetDestination()) << "its own position once it joins";

  agent.SetEnabled(false);
  EXPECT_FALSE(agent.IsInCrowd());
  EXPECT_EQ(NavMeshAgent::kNoPolygon, agent.GetTargetPolygon());
  // Leaving only marks the crowd's slot inactive. It is read by its number, since the agent no
  // longer has a place in the crowd to look up.
  EXPECT_FALSE(Crowd().getAgent(0)->active);
  agent.SetEnabled(true);
  ASSERT_TRUE(agent.IsInCrowd());
  EXPECT_TRUE(CrowdAgent(agent).active);

  // The component itself is still enabled here, so this shows that the GameObject's state alone is
  // enough to take the agent out.
  agent.GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_FALSE(agent.IsInCrowd());
}

TEST_F(NavMeshAgentTest, AnAgentThatCannotJoinSaysWhy)
{
  struct Case
  {
    const char* name;
    bool withCrowd;
    Vector3f position;
    const char* error;
  };
  const Case cases[] = {
    {"no NavMesh", false, Vector3f(1, 0, 1), "Failed to create agent because there is no valid NavMesh"},
    {"too far", true, Vector3f(50, 0, 50), "Failed to create agent because it is not close enough to the NavMesh"},
  };
  for (const Case& c : cases)
  {
    // The crowd setup belongs to the manager and outlasts a case, so each case sets the state it
    // needs before its agent is made.
    if (!c.withCrowd)
      GetNavMeshManager().SetupCrowd(nullptr, nullptr);
    else
      GetNavMeshManager().SetupCrowd(m_Mesh->GetNavMesh(), nullptr);
    LogCapture log;
    NavMeshAgent& agent = MakeAgent(c.position);
    const std::vector<std::string> messages = log.Take();
    // The total and the match are both counted: there must be one message, and it must be the one
    // for this cause.
    EXPECT_EQ(1u, messages.size()) << c.name;
    EXPECT_EQ(1u, CountMessagesContaining(messages, c.error)) << c.name;
    EXPECT_FALSE(agent.IsInCrowd()) << c.name;
  }
}

TEST_F(NavMeshAgentTest, CrowdParametersFollowTheFieldsAndTheTransformsScale)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
  // This refers to the crowd's own record, so the later expectations see each change without
  // fetching it again, as long as the agent keeps its slot.
  const dtCrowdAgentParams& params = CrowdAgent(agent).params;
  EXPECT_EQ(0.5f, params.radius);
  EXPECT_EQ(2.0f, params.height);
  EXPECT_EQ(8.0f, params.maxAcceleration);
  EXPECT_EQ(3.5f, params.maxSpeed);
  // The flags add up to 0x3E. Further down, avoidance type 0 and the switched-off link traversal
  // take away 0x02 and 0x20, which leaves 0x1C.
  EXPECT_EQ(0x1C | 0x02 | 0x20, params.updateFlags);
  EXPECT_EQ(4, params.obstacleAvoidanceType);

  // A scale change reaches the crowd through the transform's message; the
  // larger horizontal scale counts for the radius.
  TransformOf(agent).SetLocalScale(Vector3f(-2, 2, 1));
  // The sign of the scale is dropped: the radius is 0.5 times the larger of |-2| and |1|, so 1,
  // and the height is 2 times the vertical 2, so 4.
  EXPECT_EQ(1.0f, params.radius);
  EXPECT_EQ(4.0f, params.height);

  agent.SetObstacleAvoidanceType(0);
  agent.SetAutoTraverseOffMeshLink(false);
  agent.SetSpeed(kNaN);
  EXPECT_EQ(0x1C, params.updateFlags);
  EXPECT_EQ(0, params.obstacleAvoidanceType);
  EXPECT_EQ(3.5f, params.maxSpeed) << "a NaN speed is refused and never reaches the crowd";
}

// --- Transform and crowd in step ---------------------------------------------------------------------

TEST_F(NavMeshAgentTest, ATransformMovedByAScriptWarpsTheCrowdAgentToItsFoot)
{
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1), 1);
  EXPECT_EQ(Vector3f(1, 0, 1), ToVector(CrowdAgent(agent).npos)) << "the foot position, snapped onto the mesh";
  TransformOf(agent).SetPosition(Vector3f(2, 1.5f, 3));
  // The foot lies the offset of 1 below the transform: 1.5 - 1 = 0.5. A warp keeps that height,
  // whereas joining snapped the foot onto the mesh at 0.
  EXPECT_EQ(Vector3f(2, 0.5f, 3), ToVector(CrowdAgent(agent).npos));
}

TEST_F(NavMeshAgentTest, PlacesTheTransformAtTheCrowdPointRaisedAlongItsOwnUpAxis)
{
  struct Case
  {
    const char* name;
    float baseOffset;
    Quaternionf rotation;
    Vector3f expected;
  };
  // The quaternion (1, 0, 0, 0) is a half turn about x, which points the up axis down. An offset
  // of 1 from the crowd point at height 0 then ends at -1.
  const Case cases[] = {
    {"no offset", 0, Quaternionf::identity(), Vector3f(2, 0, 3)},
    {"upright", 1, Quaternionf::identity(), Vector3f(2, 1, 3)},
    {"upside down", 1, Quaternionf(1, 0, 0, 0), Vector3f(2, -1, 3)},
  };
  for (const Case& c : cases)
  {
    NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
    // Without this the update would turn the agent and could replace the rotation that the case is
    // about.
    agent.SetUpdateRotation(false);
    TransformOf(agent).SetRotation(c.rotation);
    agent.SetBaseOffset(c.baseOffset);
    const float point[3] = {2, 0, 3};
    // Moves only the crowd's side, as a crowd step would; the transform follows in OnCrowdUpdate.
    Crowd().setAgentPosition(agent.GetCrowdIndex(), point);
    agent.OnCrowdUpdate(0.1f);
    EXPECT_EQ(c.expected, TransformOf(agent).GetPosition()) << c.name;
    EXPECT_EQ(Vector3f(2, 0, 3), ToVector(CrowdAgent(agent).npos)) << c.name << ": its own write does not come back";
    // Takes this agent out of the crowd before the next case puts another one on the same spot.
    agent.SetEnabled(false);
  }

  // The agent's own rotation write does not reach it either: the heading stays.
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
  agent.OnCrowdUpdate(0.1f);
  EXPECT_EQ(0.0f, agent.GetYaw());
  // While a script's rotation does.
  TransformOf(agent).SetRotation(Quaternionf(0, 1, 0, 0));
  // Infinity marks the heading as unknown, so the next update takes it from the transform again.
  EXPECT_EQ(kInfinity, agent.GetYaw());
}

TEST_F(NavMeshAgentTest, TurnsTowardsItsVelocityAtALimitedRate)
{
  struct Case
  {
    const char* name;
    float angularSpeed;
    Vector3f velocity;
    float dt;
    float expectedYaw;
  };
  const float kHuge = 1e6f;
  // A heading of 0 faces +z and velocity along +x asks for a quarter turn. The step is the
  // smallest of three limits. At speed 1 and dt 0.1 the second one gives 2 * kHalfPI * 0.1; at dt
  // 1 it would give twice the delta, so the delta caps it. In the last row 90 degrees per second
  // over 0.5 s allow 45 degrees, less than the full turn that the other limits permit.
  const Case cases[] = {
    {"at the threshold", kHuge, Vector3f(0.02f, 0, 0.02f), 1, 0},
    {"no angular speed", 0, Vector3f(1, 0, 0), 1, 0},
    {"by (speed + 1) |delta| dt", kHuge, Vector3f(1, 0, 0), 0.1f, 2 * kHalfPI * 0.1f},
    {"capped at delta", kHuge, Vector3f(1, 0, 0), 1, kHalfPI},
    {"the other way", kHuge, Vector3f(-1, 0, 0), 1, -kHalfPI},
    {"by the angular speed", 90, Vector3f(3, 0, 0), 0.5f, kHalfPI / 2},
  };
  NavMeshAgent& agent = MakeAgent(Vector3f(1, 0, 1));
  for (const Case& c : cases)
  {
    // The agent is shared by all cases, so each one starts again from heading 0.
    TransformOf(agent).SetRotation(Quaternionf::identity());
    agent.SetAngularSpeed(c.angularSpeed);
    Crowd().setAgentVelocity(agent.GetCrowdIndex(), c.velocity.GetPtr());
    agent.OnCrowdUpdate(c.dt);
    EXPECT_NEAR(c.expectedYaw, agent.GetYaw(), 1e-5f) << c.name;
    const Quaternionf rotation = TransformOf(agent).GetRotation();
    // A turn by an angle about y has sin(angle / 2) in y and cos(angle / 2) in w, so this ties the
    // written rotation to the reported yaw.
    EXPECT_NEAR(std::sin(c.expectedYaw / 2), rotation.y, 1e-5f) << c.name;
    EXPECT_NEAR(std::cos(c.expectedYaw / 2), rotation.w, 1e-5f) << c.name;
  }

  // A heading read from the transform (0 .. 2 pi) turns the shorter way.
  TransformOf(agent).SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), -kHalfPI));
  // The transform's heading reads as 3 * kHalfPI, and this velocity asks for about 0.01 less. The
  // short way moves 2 * 0.01 * 0.01 = 0.0002, inside the tolerance; the raw difference of nearly a
  // full circle would move about 0.126 and fail.
  const Vector3f west(-1, 0, -0.01f);
  Crowd().setAgentVelocity(agent.GetCrowdIndex(), west.GetPtr());
  agent.SetAngularSpeed(kHuge);
  agent.OnCrowdUpdate(0.01f);
  EXPECT_NEAR(3 * kHalfPI, agent.GetYaw(), 0.001f);
}
}
