// The navigation API through the managed runtime: the scripts' mesh queries,
// paths, layer costs and off-mesh links, on the navigation tests' small mesh
// (two quads joined by a link) and without one.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/NavMesh/OffMeshLink.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/NavMesh/NavMeshTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
// All bits set, so the mask lets every layer in.
constexpr int32_t kAll = -1;

class NavMeshScripts : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // layer table would be made on a runtime that did not start.
    if (HasFatalFailure())
      return;
    m_Layers = static_cast<NavMeshLayers*>(CreateObjectOfClass(NavMeshLayers::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The table gets its defaults before it goes into the manager slot, where other code can find
    // it.
    m_Layers->Reset();
    SetManagerInSlot(kNavMeshLayersSlot, m_Layers);
  }

  void TearDown() override
  {
    // The slot is emptied before the object is deleted, so that no lookup can return a dead table.
    // The base class comes last, in reverse order of SetUp.
    SetManagerInSlot(kNavMeshLayersSlot, nullptr);
    DeleteObject(m_Layers);
    ScriptBehaviourTest::TearDown();
  }

  // Each argument is passed as a pointer: the address of the value for numbers, the managed object
  // itself for references. The values only have to live until the call returns, so addresses of
  // the helpers' own parameters will do.
  std::string Probe(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticString(GameClass("BrimoTests", "NavMeshProbe"), method, arguments.data(), int32_t(arguments.size()));
  }

  std::string Sample(float x, float y, float z, float maxDistance, int32_t mask = kAll)
  {
    return Probe("Sample", {&x, &y, &z, &maxDistance, &mask});
  }
  std::string Edge(float x, float y, float z, int32_t mask = kAll) { return Probe("Edge", {&x, &y, &z, &mask}); }
  std::string Ray(float x, float z, float toX, float toZ, int32_t mask = kAll) { return Probe("Ray", {&x, &z, &toX, &toZ, &mask}); }
  std::string Path(float x, float z, float toX, float toZ, int32_t mask = kAll)
  {
    return Probe("Path", {&x, &z, &toX, &toZ, &mask});
  }

  OffMeshLink& NewLink()
  {
    GameObject& owner = NewTransformGameObject("Link");
    return static_cast<OffMeshLink&>(*AddComponent(owner, OffMeshLink::kClassID, nullptr, nullptr));
  }

  NavMeshAgent& NewAgent(const Vector3f& position)
  {
    GameObject& owner = NewTransformGameObject("Agent");
    // The position is set before the agent is added, so the agent starts from this place and not
    // from the origin.
    owner.QueryComponent<Transform>()->SetPosition(position);
    return static_cast<NavMeshAgent&>(*AddComponent(owner, NavMeshAgent::kClassID, nullptr, nullptr));
  }

  // Steps the navigation manager until the condition holds, for at most 400 updates of 0.05, or 20
  // simulated seconds. The condition is tested before each update, so one that already holds costs
  // none, and it is evaluated once more for the result.
  static bool UpdateUntil(const std::function<bool()>& condition)
  {
    for (int32_t frame = 0; frame < 400 && !condition(); ++frame)
      GetNavMeshManager().Update(0.05f);
    return condition();
  }

  NavMeshLayers* m_Layers = nullptr;
};

// A level mesh with its crowd, as a level load sets them up.
class CrowdLevel
{
public:
  // The mesh member is built first and the crowd is then set up on it. Create a CrowdLevel before
  // the agents that are to join its crowd.
  CrowdLevel() : level(LinkedQuads().Build()) { GetNavMeshManager().SetupCrowd(level.mesh->GetNavMesh(), nullptr); }
  // The destructor body runs before the members are destroyed, so the crowd lets go of the mesh
  // while it still exists.
  ~CrowdLevel() { GetNavMeshManager().SetupCrowd(nullptr, nullptr); }
  LevelMesh level;
};

TEST_F(NavMeshScripts, WithoutALevelMeshQueriesAnswerTheirFallbacksAndPathsStayInvalid)
{
  // After the leading flag come position, normal, distance, mask and a hit flag. For the ray
  // below, from (1, 0) to (4, 4), the offsets 3 and 4 give the distance 5.
  const std::string nothing = "False (Infinity Infinity Infinity) (0 0 0) Infinity 0 False";
  EXPECT_EQ(nothing, Sample(1, 0, 1, 5));
  EXPECT_EQ(nothing, Edge(1, 0, 1));
  // The straight line is all there is: the target, at its distance; the mask is not written.
  EXPECT_EQ("False (4 0 4) (0 0 0) 5 7 False", Ray(1, 0, 4, 4));
  EXPECT_EQ("new PathInvalid 0; False PathInvalid 0", Path(1, 1, 3, 9));
  EXPECT_TRUE(m_Log.Take().empty()) << "no mesh is no error";
}

TEST_F(NavMeshScripts, OnTheLevelMeshHitsAndPathsCrossWithTheirValues)
{
  // Only the mesh is loaded, with no crowd; these queries do not need one.
  LevelMesh level(LinkedQuads().Build());
  // The point lies 0.5 above the mesh and so within the distance of 2. From height 3 the same
  // search finds nothing.
  EXPECT_EQ("True (1 0 1) (0 0 0) 0.5 1 True", Sample(1, 0.5f, 1, 2));
  EXPECT_EQ("False (Infinity Infinity Infinity) (0 0 0) Infinity 0 False", Sample(1, 3, 1, 2));
  // The nearest border is x = 0, one unit away, and the normal points back into the quad. The ray
  // along z = 1 likewise stops at the border x = 4, 3 units from its start.
  EXPECT_EQ("True (0 0 5) (1 0 0) 1 0 True", Edge(1, 0, 5));
  EXPECT_EQ("True (4 0 1) (-1 0 0) 3 0 True", Ray(1, 1, 5, 1));
  EXPECT_EQ("new PathInvalid 0; True PathComplete 2 (1 0 1) (3 0 9)", Path(1, 1, 3, 9));
  // The link is not switched on in this level: the path ends at the first quad's edge.
  EXPECT_EQ("new PathInvalid 0; True PathPartial 2 (1 0 5) (4 0 5)", Path(1, 5, 9, 5));
  // A mask that lets no polygon in finds no start.
  EXPECT_EQ("new PathInvalid 0; False PathInvalid 0", Path(1, 5, 9, 5, 0));
}

TEST_F(NavMeshScripts, LayerCostsAndNamesGoThroughTheLayerTable)
{
  EXPECT_EQ("2.5 0 0 2 -1 -1 (null)", Probe("Layers"));
  // Read from the native table, to show that the script's value was stored there and not just
  // echoed back.
  EXPECT_FLOAT_EQ(2.5f, m_Layers->GetLayerCost(3));
  const std::vector<std::string> errors = m_Log.Take();
  // Calls with a bad index log an error and carry on without raising, which is why the probe above
  // still returns its whole text.
  EXPECT_EQ(3u, errors.size()) << "one set and two gets out of range";
  for (const std::string& error : errors)
    EXPECT_EQ("Index out of bounds", error);
}

TEST_F(NavMeshScripts, LinksReadAndStoreTheirStateAndRaiseOnceDestroyed)
{
  OffMeshLink& link = NewLink();
  MonoObject* wrapper = ObjectToScriptObject(&link);
  // The part before the semicolon is the state of a new link, the part after it the state once the
  // script has changed it. The native getters below must show the same False and 4.
  EXPECT_EQ("True -1 False; False 4", Probe("Link", {wrapper}));
  EXPECT_FALSE(link.GetActivated());
  EXPECT_FLOAT_EQ(4, link.GetCostOverride());

  const int32_t id = link.GetInstanceID();
  EXPECT_EQ("OffMeshLink " + std::to_string(id), Probe("LinkOfId", {const_cast<int32_t*>(&id)}));
  // The id belongs to a live object of another type, so the lookup has to check the type and not
  // only that the object exists.
  const int32_t ownerID = link.GetGameObject().GetInstanceID();
  EXPECT_EQ("null", Probe("LinkOfId", {const_cast<int32_t*>(&ownerID)}));

  // The wrapper outlives the native link. Using it afterwards must raise, and a null reference
  // must do the same.
  DestroyObjectImmediate(&link);
  EXPECT_EQ("raised raised", Probe("Gone", {wrapper}));
  EXPECT_EQ("raised raised", Probe("Gone", {nullptr}));
}

TEST_F(NavMeshScripts, APathWhoseNativeHalfIsGoneRaisesInsteadOfReadingIt)
{
  // Without a mesh, path queries answer with a fallback. With one loaded, the raises below can be
  // put down to the path itself.
  LevelMesh level(LinkedQuads().Build());
  EXPECT_EQ("status raised (null), corners raised (null), path raised (null), null raised", Probe("GonePath"));
}

TEST_F(NavMeshScripts, AnAgentOffTheMeshAnswersNeutralValuesAndNamesEachOperationItCannotDo)
{
  NavMeshAgent& agent = NewAgent(Vector3f(1, 2, 3));
  ASSERT_FALSE(agent.IsInCrowd());
  // Drops whatever was logged while the agent was added, so the final comparison sees only the
  // messages of the probe.
  m_Log.Take();
  MonoObject* wrapper = ObjectToScriptObject(&agent);
  EXPECT_EQ("PathInvalid (1 2 3) (0 0 0) (0 0 0) False False False False; False Infinity False PathInvalid 0; False False False False 0",
            Probe("OutOfCrowd", {wrapper}));
  // Compared as a whole list, so the 13 messages must also come in this order, with none missing
  // and none extra.
  std::vector<std::string> expected;
  for (const char* operation : {"SetDestination", "GetRemainingDistance", "Move", "Stop", "Resume", "ResetPath",
                                "CompleteOffMeshLink", "DistanceToEdge", "Raycast", "SamplePathPosition", "CalculatePolygonPath",
                                "SetLayerCost", "GetLayerCost"})
    expected.push_back(std::string("\"") + operation + "\" can only be called on an active agent that has been placed on a NavMesh.");
  EXPECT_EQ(expected, m_Log.Take());
}

TEST_F(NavMeshScripts, AgentSettingsAreStoredAndReachTheCrowd)
{
  CrowdLevel crowd;
  NavMeshAgent& agent = NewAgent(Vector3f(1, 0, 1));
  ASSERT_TRUE(agent.IsInCrowd());
  // Clearing update-position leaves update-rotation set: they are separate bits.
  EXPECT_EQ("5 90 4 0.25 1.5 0.5 1 False False 5 LowQualityObstacleAvoidance False True",
            Probe("Settings", {ObjectToScriptObject(&agent)}));
  constexpr uint8_t kUpdateBits = NavMeshAgent::kUpdatePosition | NavMeshAgent::kUpdateRotation;
  // Both bits are masked out of the state, so this fails if rotation was cleared along with
  // position.
  EXPECT_EQ(NavMeshAgent::kUpdateRotation, agent.GetStateBits() & kUpdateBits);
  // Refers to the crowd's own copy of the settings. The checks below prove that each change was
  // passed on and not only kept in the component.
  const BrimoDetour::dtCrowdAgentParams& params = GetNavMeshManager().GetCrowd()->getAgent(agent.GetCrowdIndex())->params;
  EXPECT_FLOAT_EQ(5, params.maxSpeed);
  EXPECT_FLOAT_EQ(4, params.maxAcceleration);
  EXPECT_FLOAT_EQ(0.25f, params.radius);
  EXPECT_FLOAT_EQ(1.5f, params.height);
  EXPECT_EQ(5u, params.walkableMask);
  EXPECT_EQ(1, params.obstacleAvoidanceType);
  EXPECT_EQ(0, params.updateFlags & BrimoDetour::DT_CROWD_AUTO_TRAVERSE_OFFMESH);
}

TEST_F(NavMeshScripts, AnAgentOnTheMeshFollowsQueriesAndMovesAsScriptsAsk)
{
  CrowdLevel crowd;
  NavMeshAgent& agent = NewAgent(Vector3f(1, 0, 1));
  MonoObject* wrapper = ObjectToScriptObject(&agent);
  float x = 3, z = 9;
  EXPECT_EQ("True", Probe("SetDestination", {wrapper, &x, &z}));
  // SetDestination only starts the request; the path is worked out during later updates, so the
  // route can be read only once it is no longer pending.
  ASSERT_TRUE(UpdateUntil([&] { return !agent.IsPathPending(); }));
  // The remaining distance is the straight line from (1, 0, 1) to (3, 0, 9): the root of 4 + 64,
  // about 8.246.
  EXPECT_EQ("True False PathComplete (3 0 9) (3 0 9) (3 0 9) 8.246; PathComplete 2 (1 0 1) (3 0 9)", Probe("Route", {wrapper}));
  EXPECT_EQ("edge True (1 0 0) (0 0 1) 1 0 True; ray True (4 0 1) (-1 0 0) 3 0 True; path True PathComplete 2 (1 0 1) (3 0 9); "
            "follows True (3 0 9); costs 7 0; null path raised (null), copy raised NullReferenceException (null)",
            Probe("Queries", {wrapper}));
  // Reuses x = 3 and z = 9, so the crowd's velocity must read (3, 0, 9) straight after the call,
  // with no update in between.
  Probe("SetVelocity", {wrapper, &x, &z});
  const float* velocity = GetNavMeshManager().GetCrowd()->getAgent(agent.GetCrowdIndex())->vel;
  EXPECT_EQ(Vector3f(3, 0, 9), Vector3f(velocity[0], velocity[1], velocity[2]));
  EXPECT_EQ("(2 0 2) (2 0 3) (0 0 0) False False True True False", Probe("Moves", {wrapper}));
  EXPECT_EQ(1u, m_Log.Take().size()) << "the layer index out of range";
}

TEST_F(NavMeshScripts, AnAgentCrossingALinkReportsItAndSwitchesItOff)
{
  CrowdLevel crowd;
  OffMeshLink& component = NewLink();
  // Ties the component to the link polygon of the mesh before PostLoad runs. With the link in use
  // the agent can reach (9, 0, 5), where the path in the earlier test stopped at the first quad's
  // edge.
  component.SetDtPolyRef(LinkedQuadsPolygon(2));
  component.PostLoad(kPostLoadFromFile);
  NavMeshAgent& agent = NewAgent(Vector3f(1, 0, 5));
  MonoObject* wrapper = ObjectToScriptObject(&agent);
  float x = 9, z = 5;
  EXPECT_EQ("True", Probe("SetDestination", {wrapper, &x, &z}));
  // The agent has to walk to the start of the link first, so the crowd is stepped until it reports
  // being on it.
  ASSERT_TRUE(UpdateUntil([&] { return agent.IsOnOffMeshLink(); }));
  EXPECT_EQ("True True True LinkTypeManual (2 0 5) (8 0 5) component " + std::to_string(component.GetInstanceID()) + "; False",
            Probe("CurrentLink", {wrapper}));
  EXPECT_FALSE(component.GetActivated()) << "switched through its component";
}

TEST_F(NavMeshScripts, ADestroyedAgentRaises)
{
  NavMeshAgent& agent = NewAgent(Vector3f(0, 0, 0));
  // Taken while the agent is alive, so that a managed object is left over to call after its native
  // half is gone.
  MonoObject* wrapper = ObjectToScriptObject(&agent);
  DestroyObjectImmediate(&agent);
  EXPECT_EQ("raised raised raised", Probe("Destroyed", {wrapper}));
}
}

