// An agent in a loaded level, walking the baked maze through the player loop
// with an injected clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/NavMesh/NavMeshAgent.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/NavMesh/NavMeshTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/NavRecastFiles.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/ManualGameClock.h"

using namespace BrimoDetour;

namespace
{
// At 5 units a second a frame of 0.2 s covers at most about one unit, so the 600 frames allowed
// below are enough for roughly 600 units of path.
constexpr float kSpeed = 5, kStoppingDistance = 0.5f, kFrame = 0.2f;

// The first seeded pair whose path on the maze is complete (within the
// corridor's 256 polygons) and turns more often than the corner window of 4
// shows at once.
bool WindingPair(NavRecastPair& out)
{
  // The query comes from this mesh, so the mesh must outlive the loop and is deleted only after
  // it, on both the found and the not found way out.
  NavMesh* mesh = MakeNavMesh(NavRecastReadFile(BRIMO_NAV_FIXTURES "/maze.mset"));
  mesh->Create();
  dtNavMeshQuery* query = mesh->GetNavMeshQuery();
  bool found = false;
  const dtQueryFilter filter;
  for (const NavRecastPair& pair : NavRecastDecodePairs(NavRecastReadFile(BRIMO_NAV_FIXTURES "/maze.pairs")))
  {
    dtPolyRef from = 0, to = 0;
    float a[3], b[3];
    // Both ends are snapped to the mesh; the snapped points a and b, not the raw pair, feed the
    // searches below. A pair with an end that fails to snap is skipped.
    if (query == nullptr || !pair.reached ||
        dtStatusFailed(query->findNearestPoly(pair.start, mesh->GetQueryExtents().GetPtr(), &filter, &from, a)) ||
        dtStatusFailed(query->findNearestPoly(pair.end, mesh->GetQueryExtents().GetPtr(), &filter, &to, b)))
      continue;
    dtPolyRef path[256];
    int count = 0;
    // The large iteration budget lets the sliced search finish in a single call. A partial path
    // still finalizes with success but ends on another polygon, so comparing the last polygon with
    // the goal is what rejects it.
    if (dtStatusFailed(query->initSlicedFindPath(from, to, a, b, &filter)) ||
        dtStatusFailed(query->updateSlicedFindPath(65535, nullptr)) ||
        dtStatusFailed(query->finalizeSlicedFindPath(path, &count, 256)) || count == 0 || path[count - 1] != to)
      continue;
    float corners[3 * 16];
    int cornerCount = 0;
    query->findStraightPath(a, b, path, count, corners, nullptr, nullptr, &cornerCount, 16);
    // The straight path includes its start point, so seven points leave at least five between the
    // start and the last one, more than a window of four can show.
    if (cornerCount >= 7)
    {
      out = pair;
      found = true;
      break;
    }
  }
  DeleteObject(mesh);
  return found;
}

// Runs a level on an injected clock and its own TimeManager. LoadLevel fills ids with what it
// loaded, and TearDown deletes those objects first, then drops the crowd, then takes the time
// manager and the clock away again.
class NavMeshAgentLevel : public ::testing::Test
{
protected:
  CurrentFolderFixture folder;
  StandalonePersistentManager manager{0, 2};
  dynamic_array<int32_t> ids;
  TimeManager time{kMemBaseObject, kCreateObjectDefault};

  void SetUp() override
  {
    gNow = 10;
    SetGameClock(GameClock{&ReadNow, &SleepNow});
    SetManagerInSlot(kTimeManagerSlot, &time);
    // Comes after the clock and the manager slot are set, so the reset runs against the injected
    // time and not the real one.
    time.ResetTime();
  }
  void TearDown() override
  {
    for (int32_t id : ids)
    {
      // Looked up by id each time, because an object may already be gone when its turn comes; such
      // an id is skipped.
      if (Object* object = FindObjectById(id))
        DeleteObject(object);
    }
    GetNavMeshManager().SetupCrowd(nullptr, nullptr);
    SetManagerInSlot(kTimeManagerSlot, nullptr);
    SetGameClock(GameClock{nullptr, nullptr});
  }

  // Writes and loads a level of the settings, the maze and a game object
  // with an agent at the start; returns the loaded agent.
  NavMeshAgent* LoadLevel(const Vector3f& start)
  {
    const std::vector<uint8_t> maze = NavRecastReadFile(BRIMO_NAV_FIXTURES "/maze.mset");
    // The ASSERT macros of googletest need a function returning void, so failures here are only
    // recorded and the caller has to check the returned pointer.
    EXPECT_FALSE(maze.empty());
    SerializedFileWriter writer;
    NavMeshSettings* settings =
      static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    NavMesh* mesh = MakeNavMesh(maze);
    settings->SetNavMesh(mesh);
    writer.AddObject(1, *settings);
    writer.AddObject(2, *mesh);
    {
      DataScene scene;
      GameObject& gameObject = scene.AddGameObject("Walker", start);
      NavMeshAgent& agent = static_cast<NavMeshAgent&>(scene.AddComponent(gameObject, NavMeshAgent::kClassID));
      agent.SetSpeed(kSpeed);
      agent.SetAcceleration(50);
      // In one frame of 0.2 s this allows a turn of 20000 units, more than any turn needs, which
      // lets the test expect the facing to be exact after a single update.
      agent.SetAngularSpeed(1e5f);
      agent.SetStoppingDistance(kStoppingDistance);
      // Ids 1 and 2 belong to the settings and the mesh, so the scene's objects are numbered from
      // 3; the agent is looked up as 5 at the end. Adding an object before it shifts that number.
      scene.AddTo(writer, 3);
      EXPECT_TRUE(writer.WriteToFile(folder.Child("level")));
    }
    DeleteObject(settings);
    DeleteObject(mesh);

    dynamic_array<int32_t> localIDs;
    EXPECT_EQ(0, manager.LoadFileThreaded("level", localIDs, ids, -1, false, nullptr));
    // The threaded load is completed here, ahead of the lookup of the agent by its instance id.
    manager.IntegrateThreadedObjects();
    return dynamic_cast<NavMeshAgent*>(FindObjectById(manager.LocalIdToInstanceId("level", 5)));
  }
};

TEST_F(NavMeshAgentLevel, AnAgentWalksTheMazeToItsDestinationThroughThePlayerLoop)
{
  BRIMO_REQUIRE_NAV_FIXTURES();
  NavRecastPair pair;
  ASSERT_TRUE(WindingPair(pair));
  const Vector3f start = ToVector(pair.start), end = ToVector(pair.end);
  LogCapture log;
  NavMeshAgent* agent = LoadLevel(start);
  ASSERT_NE(nullptr, agent);
  EXPECT_TRUE(log.Take().empty());
  ASSERT_TRUE(agent->IsInCrowd()) << "the loaded agent joined the crowd built on the level's mesh";
  Transform& transform = *agent->GetGameObject().QueryComponent<Transform>();
  dtCrowd& crowd = *GetNavMeshManager().GetCrowd();
  ASSERT_TRUE(agent->SetDestination(end));

  bool sawEndBeyondCorners = false, faced = false, arrived = false;
  // Both start at infinity, so the first finite distance passes the check against growth and also
  // becomes the value the final distance is compared with.
  float lastRemaining = std::numeric_limits<float>::infinity(), firstRemaining = lastRemaining;
  int frame = 0;
  for (; frame < 600 && !arrived; ++frame)
  {
    // The clock is stepped by hand before each loop, so every frame lasts the same 0.2 s however
    // fast the test runs.
    gNow += kFrame;
    ASSERT_TRUE(PlayerLoop(true, false));
    const dtCrowdAgent& crowdAgent = *crowd.getAgent(agent->GetCrowdIndex());
    EXPECT_EQ(ToVector(crowdAgent.npos), transform.GetPosition()) << frame;

    // Facing: at this speed a turn reaches the velocity's direction in one update.
    const Vector3f v = ToVector(crowdAgent.vel);
    const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
    // The limit is 1 / 0.2 - 1 = 4, a little under the speed of 5. Slower frames, such as those
    // while starting or braking, are not checked for facing.
    if (horizontal >= 1 / kFrame - 1)
    {
      const Vector3f forward = RotateVectorByQuat(transform.GetRotation(), Vector3f(0, 0, 1));
      // The dot product of the forward axis and the horizontal velocity, divided by the speed, is
      // the cosine of the angle between them: 1 when the agent faces where it goes.
      EXPECT_NEAR(1.0f, (forward.x * v.x + forward.z * v.z) / horizontal, 1e-3f) << frame;
      faced = true;
    }

    if (agent->HasPath())
    {
      const float remaining = agent->GetRemainingDistance();
      if (std::isinf(remaining))
        sawEndBeyondCorners = true;
      else
      {
        if (std::isinf(firstRemaining))
          firstRemaining = remaining;
        // The distance may grow by up to 0.05 between frames, which leaves room for small
        // corrections of the path while it still has to shrink overall.
        EXPECT_LE(remaining, lastRemaining + 0.05f) << frame;
        lastRemaining = remaining;
      }
    }
    // Arrival is read from the reset of the target polygon, so the loop ends on the frame in which
    // the agent drops its path by itself.
    arrived = agent->GetTargetPolygon() == NavMeshAgent::kNoPolygon;
  }
  ASSERT_TRUE(arrived) << "the stop within the stopping distance resets the path";
  EXPECT_TRUE(sawEndBeyondCorners) << "the maze path's end starts beyond the corner window";
  EXPECT_TRUE(faced);
  EXPECT_LT(lastRemaining, firstRemaining);
  EXPECT_LE(Magnitude(transform.GetPosition() - end), kStoppingDistance + 0.1f);
  EXPECT_FALSE(agent->HasPath());
  EXPECT_EQ(0, agent->GetStateBits() & (NavMeshAgent::kStoppedWithinDistance | NavMeshAgent::kStoppedByScript));

  // It stays where it stopped.
  const Vector3f stopped = transform.GetPosition();
  for (int i = 0; i < 10; ++i)
  {
    gNow += kFrame;
    ASSERT_TRUE(PlayerLoop(true, false));
  }
  EXPECT_LE(Magnitude(transform.GetPosition() - stopped), 0.05f);

  // Disabled it leaves the crowd; enabled it comes back where it stands.
  const int32_t index = agent->GetCrowdIndex();
  // The index was read before disabling, so the slot the agent has left can still be inspected.
  agent->SetEnabled(false);
  EXPECT_FALSE(agent->IsInCrowd());
  EXPECT_FALSE(crowd.getAgent(index)->active);
  agent->SetEnabled(true);
  ASSERT_TRUE(agent->IsInCrowd());
  // The index is read again, since rejoining need not give the agent its former slot.
  EXPECT_LE(Magnitude(ToVector(crowd.getAgent(agent->GetCrowdIndex())->npos) - transform.GetPosition()), 0.05f);
}
}

