/*
 * Checks the navigation runtime from stored bytes to walking agents: building a mesh and its
 * query, giving the mesh to the crowd and taking it away, sampling ground heights, spreading layer
 * costs, loading a level in either byte order, the stored layout and the player loop's crowd step.
 * The crowd tests share one path: MakeNavMesh, Create, then SetupCrowd on the shared manager, with
 * FakeOwner in the place of an agent's component to record what it is told. Since that manager
 * outlives a test, the fixtures empty its crowd in TearDown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "External/Recast/Detour/DetourEndian.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Runtime/NavMesh/NavMeshTestSupport.h"
#include "Tests/Support/NavTileFixtures.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/ManualGameClock.h"

using namespace BrimoDetour;

namespace
{
constexpr float kRadius = kLinkedQuadsRadius, kHeight = kLinkedQuadsHeight, kClimb = kLinkedQuadsClimb;

// The off-mesh connection's polygon (after the two ground quads).
dtPolyRef LinkRef()
{
  return LinkedQuadsPolygon(2);
}

// An agent's component, as far as the manager sees it.
class FakeOwner : public NavMeshCrowdOwner
{
public:
  void RemoveFromCrowd() override
  {
    ++removals;
    // The mesh must still be there while the owner lets go of its slot.
    NavMeshManager& manager = GetNavMeshManager();
    // A tile slot with a null header holds no tile, so this tells a mesh that still has its data
    // from one whose pointer is merely still set.
    meshAliveAtRemoval = manager.GetCrowdNavMesh() != nullptr && manager.GetCrowdNavMesh()->getTile(0)->header != nullptr;
  }
  // The step lengths are kept, not just counted, so a test can check that no update ran with a
  // zero step.
  void OnCrowdUpdate(float dt) override { updates.push_back(dt); }

  int removals = 0;
  bool meshAliveAtRemoval = false;
  std::vector<float> updates;
};

// Returns the agent's index in the crowd, which is 0 and then 1 on a freshly set up crowd. The
// owner's address in userData is the link from the crowd's agent back to its owner, so the owner
// has to stay alive until the agent is removed or the crowd is emptied.
int AddAgent(FakeOwner& owner, const float* pos)
{
  dtCrowdAgentParams params {};
  params.radius = kRadius;
  params.height = kHeight;
  params.maxAcceleration = 8;
  params.maxSpeed = 3.5f;
  params.updateFlags = DT_CROWD_ANTICIPATE_TURNS;
  params.walkableMask = 0xFFFFFFFF;
  params.userData = &owner;
  return GetNavMeshManager().GetCrowd()->addAgent(pos, &params);
}

class NavMeshTest : public ::testing::Test
{
protected:
  // Setting up without a mesh empties the shared crowd, so one test's mesh does not carry over
  // into the next.
  void TearDown() override { GetNavMeshManager().SetupCrowd(nullptr, nullptr); }
};

TEST_F(NavMeshTest, CreateBuildsTheMeshAndQueryAndTakesItsExtentsFromTileZero)
{
  NavMesh* mesh = MakeNavMesh(LinkedQuads().Build());
  LogCapture log;
  // Loading from a file has to build the mesh by itself; nothing here calls Create.
  mesh->PostLoad(kPostLoadFromFile);
  EXPECT_TRUE(log.Take().empty());
  ASSERT_NE(nullptr, mesh->GetNavMesh());
  ASSERT_NE(nullptr, mesh->GetNavMeshQuery());
  EXPECT_EQ(mesh->GetNavMesh(), mesh->GetNavMeshQuery()->getAttachedNavMesh());
  // The extents are the tile's walkable radius, height and radius again, here (0.3, 1.75, 0.3).
  EXPECT_EQ(Vector3f(kRadius, kHeight, kRadius), mesh->GetQueryExtents());
  DeleteObject(mesh);
}

TEST_F(NavMeshTest, DataThatGivesNoUsableMeshLeavesNoneBehind)
{
  std::vector<uint8_t> truncated = LinkedQuads().Build();
  // With its last 4 bytes gone the set is shorter than its own contents claim, so it is refused as
  // a whole.
  truncated.resize(truncated.size() - 4);
  NavMeshSetBuilder noTileZero = LinkedQuads();
  {
    NavTileBuilder tile(NavGrid{}, 1, 0);
    tile.AddPolygon(NavQuad(10, 0, 20, 10));
    noTileZero = NavMeshSetBuilder(NavGrid{}, 4, 16);
    // An empty record leaves slot 0 without a tile.
    noTileZero.AddRawTile(0, {});
    // The empty record takes slot 0 and this tile slot 1, hence the 1 in the middle of its
    // reference. The mesh does get built, but with no tile 0 to read, the extents stay at their
    // default of (1, 1, 1).
    noTileZero.AddTile(tile, noTileZero.Reference(1, 1, 0));
  }
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
    bool failureLogged, meshBuilt;
    Vector3f extents;
  };
  // Only refused bytes are a failure worth a message; having no bytes at all simply means no mesh,
  // and is silent.
  const Case cases[] = {
    {"refused by validation", truncated, true, false, {1, 1, 1}},
    {"empty", {}, false, false, {1, 1, 1}},
    {"no tile 0", noTileZero.Build(), false, true, {1, 1, 1}},
  };
  for (const Case& c : cases)
  {
    NavMesh* mesh = MakeNavMesh(c.bytes);
    LogCapture log;
    mesh->Create();
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(c.failureLogged ? 1u : 0u, CountMessagesContaining(messages, "Creating NavMesh failed")) << c.name;
    // Counting all the messages as well makes sure that nothing else was logged beside the
    // expected one.
    EXPECT_EQ(c.failureLogged ? 1u : 0u, messages.size()) << c.name;
    EXPECT_EQ(c.meshBuilt, mesh->GetNavMesh() != nullptr) << c.name;
    EXPECT_EQ(c.meshBuilt, mesh->GetNavMeshQuery() != nullptr) << c.name;
    EXPECT_EQ(c.extents, mesh->GetQueryExtents()) << c.name;

    // The crowd cannot be built on it.
    GetNavMeshManager().SetupCrowd(mesh->GetNavMesh(), &mesh->GetHeightmaps());
    // A null crowd query marks a crowd without a mesh. In the last case there is a mesh to pass
    // in, yet without a tile 0 the setup still has to leave the crowd empty.
    EXPECT_EQ(nullptr, GetNavMeshManager().GetCrowdQuery()) << c.name;
    DeleteObject(mesh);
  }
}

TEST_F(NavMeshTest, RecreatingTheCrowdsMeshTellsEveryOwnerBeforeTheMeshIsFreed)
{
  NavMesh* mesh = MakeNavMesh(LinkedQuads().Build());
  mesh->Create();
  NavMeshManager& manager = GetNavMeshManager();
  manager.SetupCrowd(mesh->GetNavMesh(), &mesh->GetHeightmaps());
  FakeOwner a, b;
  const float pa[3] = {1, 0, 1}, pb[3] = {8, 0, 8};
  ASSERT_EQ(0, AddAgent(a, pa));
  ASSERT_EQ(1, AddAgent(b, pb));

  // A second Create replaces the built mesh while the crowd still stands on the old one. The
  // owners therefore have to be told first, so that they can give up their slots against a mesh
  // that is still whole.
  mesh->Create();
  for (FakeOwner* owner : {&a, &b})
  {
    EXPECT_EQ(1, owner->removals);
    EXPECT_TRUE(owner->meshAliveAtRemoval);
  }
  EXPECT_EQ(nullptr, manager.GetCrowdQuery()) << "the crowd is emptied";
  EXPECT_EQ(0, manager.GetCrowd()->getAgentCount());

  // Another mesh going away leaves the crowd alone.
  NavMesh* other = MakeNavMesh(LinkedQuads().Build());
  other->Create();
  // The crowd was emptied along with the old mesh, so it needs setting up on the new one before an
  // agent can join; that agent gets index 0 again.
  manager.SetupCrowd(mesh->GetNavMesh(), &mesh->GetHeightmaps());
  FakeOwner c;
  ASSERT_EQ(0, AddAgent(c, pa));
  DeleteObject(other);
  EXPECT_EQ(0, c.removals);
  // Deleting the crowd's own mesh evicts its agents just as recreating it does, and tells the
  // owner exactly once.
  DeleteObject(mesh);
  EXPECT_EQ(1, c.removals);
}

TEST_F(NavMeshTest, SettingUpTheCrowdEvictsAgentsOfAnyEarlierMesh)
{
  NavMesh* first = MakeNavMesh(LinkedQuads().Build());
  NavMesh* second = MakeNavMesh(LinkedQuads().Build());
  first->Create();
  second->Create();
  NavMeshManager& manager = GetNavMeshManager();
  manager.SetupCrowd(first->GetNavMesh(), nullptr);
  FakeOwner kept;
  const float pos[3] = {1, 0, 1};
  ASSERT_EQ(0, AddAgent(kept, pos));
  // An agent's corridor is made of polygon references into the old mesh, which mean nothing in
  // another one. Moving the crowd to the second mesh therefore evicts the agent instead of
  // carrying it over.
  manager.SetupCrowd(second->GetNavMesh(), nullptr);
  EXPECT_EQ(1, kept.removals);
  EXPECT_EQ(second->GetNavMesh(), manager.GetCrowdNavMesh());
  DeleteObject(first);
  DeleteObject(second);
}

// --- Ground heights ---------------------------------------------------------------

class FakeTerrains : public NavMeshTerrainHeights
{
public:
  // False stands for a reference that leads to no terrain. The flat terrain is found, but it has
  // no width or depth, so no position can be scaled to a place on it.
  bool GetSize(int32_t id, Vector3f& size) const override
  {
    if (id != kTerrain && id != kFlatTerrain)
      return false;
    size = id == kTerrain ? Vector3f(10, 50, 10) : Vector3f(0, 50, 0);
    return true;
  }
  // The same height is answered for any terrain and place, so each case sets the terrain's side of
  // the comparison with one number.
  float GetInterpolatedHeight(int32_t, float, float) const override { return height; }

  static constexpr int32_t kTerrain = 1001, kFlatTerrain = 1002, kMissing = 1003;
  float height = 0;
};

TEST_F(NavMeshTest, GroundHeightTakesTheCloserOfMeshAndTerrainBelowTheProbe)
{
  NavMesh* mesh = MakeNavMesh(LinkedQuads().Build());
  mesh->Create();
  FakeTerrains terrains;
  SetNavMeshTerrainHeights(&terrains);

  HeightmapDataVector onTerrain(1), noTerrain(1), flatTerrain(1);
  onTerrain[0].terrainData.SetInstanceID(FakeTerrains::kTerrain);
  noTerrain[0].terrainData.SetInstanceID(FakeTerrains::kMissing);
  flatTerrain[0].terrainData.SetInstanceID(FakeTerrains::kFlatTerrain);
  // Polygon 0 is the quad [0, 4] x [0, 10], and the cases probe at x = 2, z = 5, inside it.
  const dtPolyRef ground = LinkedQuads().Reference(1, 0, 0);

  HeightMeshQuery sampler;
  sampler.Init(mesh->GetNavMeshQuery(), &onTerrain, kClimb);
  const float raise = sampler.GetRaise();
  // The probe starts above the position by the climb plus 5 percent: 0.4 * 1.05 = 0.42.
  EXPECT_FLOAT_EQ(kClimb * 1.05f, raise);

  struct Case
  {
    const char* name;
    const HeightmapDataVector* heightmaps;
    dtPolyRef ref;
    float y;              // the position's height
    float terrainHeight;  // what the fake terrain answers
    bool found;
    float expected;
  };
  const float lowProbe = -2 + raise;  // the mesh (at 0) lies above this probe
  // The probe is the position's y plus the raise, and the surface at the smaller distance wins.
  // For "terrain closer" it is 1.42: the mesh at 0 is 1.42 away, the terrain at 0.5 only 0.92. For
  // "mesh closer" it is 0.42: the mesh is 0.42 away, the terrain at -0.5 is 0.92. For the tie it
  // is -1.58: the mesh lies 1.58 above, the terrain at -3.16 lies 1.58 below. The mesh counts even
  // above the probe, the terrain only below it.
  const Case cases[] = {
    {"mesh only", &noTerrain, ground, 0.25f, 0, true, 0},
    {"terrain only", &onTerrain, 0, 0, -0.25f, true, -0.25f},
    {"terrain closer", &onTerrain, ground, 1, 0.5f, true, 0.5f},
    {"mesh closer", &onTerrain, ground, 0, -0.5f, true, 0},
    {"terrain level with the probe is not below it", &onTerrain, ground, 0, raise, true, 0},
    {"equal distances answer the terrain", &onTerrain, ground, -2, 2 * lowProbe, true, 2 * lowProbe},
    {"no terrain and a bad polygon", &noTerrain, 0, 3, 0, false, 3},
    {"a flat terrain is skipped", &flatTerrain, 0, 3, 0, false, 3},
  };
  for (const Case& c : cases)
  {
    terrains.height = c.terrainHeight;
    sampler.Init(mesh->GetNavMeshQuery(), c.heightmaps, kClimb);
    const float pos[3] = {2, c.y, 5};
    // No case expects -99, so an output that was never written shows up.
    float height = -99;
    const dtStatus status = sampler.GetHeight(c.ref, pos, &height);
    EXPECT_EQ(c.found ? DT_SUCCESS : DT_FAILURE, status) << c.name;
    // A failed lookup still writes a height, namely the position's own: 3 in the two failing
    // cases.
    EXPECT_EQ(c.expected, height) << c.name;
  }

  // Outside the terrain's area it does not count.
  terrains.height = 0;
  sampler.Init(mesh->GetNavMeshQuery(), &onTerrain, kClimb);
  const float outside[3] = {12, 1, 5};
  float height = 0;
  // The terrain spans 10 by 10, so x = 12 is off it, and reference 0 names no polygon. With
  // neither surface the call fails and answers the position's height, 1.
  EXPECT_EQ(DT_FAILURE, sampler.GetHeight(0, outside, &height));
  EXPECT_EQ(1.0f, height);

  // On the off-mesh connection the height runs from its start to its end.
  const float onLink[3] = {5, 0, 5};
  // The point x = 5 lies in the gap between the quads, midway between the connection's ends at x =
  // 2 and x = 8. Both ends are at height 0, so the point between them is too.
  EXPECT_EQ(DT_SUCCESS, sampler.GetHeight(LinkRef(), onLink, &height));
  EXPECT_FLOAT_EQ(0.0f, height);

  // The height source is a local of this test, so it is unhooked before it goes out of scope.
  SetNavMeshTerrainHeights(nullptr);
  DeleteObject(mesh);
}

// --- Layer costs ---------------------------------------------------------------------

TEST_F(NavMeshTest, AChangedLayerCostReachesEveryAgentAndMarksItsPathStale)
{
  NavMesh* mesh = MakeNavMesh(LinkedQuads().Build());
  mesh->Create();
  NavMeshManager& manager = GetNavMeshManager();
  manager.SetupCrowd(mesh->GetNavMesh(), nullptr);
  FakeOwner a, b;
  const float pa[3] = {1, 0, 1}, pb[3] = {8, 0, 8};
  ASSERT_EQ(0, AddAgent(a, pa));
  ASSERT_EQ(1, AddAgent(b, pb));
  dtCrowd& crowd = *manager.GetCrowd();
  auto stale = [&](int i) { return crowd.getAgent(i)->corridor.isStale(); };
  // The crowd hands out its agents as const; the cast lets the test clear the flags itself, so
  // that a flag seen set later comes from the cost change under test.
  auto freshen = [&] {
    for (int i = 0; i < 2; ++i)
      const_cast<dtCrowdAgent*>(crowd.getAgent(i))->corridor.markStale(false);
  };

  NavMeshLayers* layers = static_cast<NavMeshLayers*>(CreateObjectOfClass(NavMeshLayers::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  freshen();
  // Writing the value a layer already has must leave the paths alone, or agents would plan again
  // for nothing.
  layers->SetLayerCost(0, 1.0f);  // its current value
  EXPECT_FALSE(stale(0));
  EXPECT_FALSE(stale(1));

  layers->SetLayerCost(5, 3.0f);
  for (int i = 0; i < 2; ++i)
  {
    // The cost is read back through each agent's index, since a path search uses the agent's
    // filter and not the layer table.
    EXPECT_EQ(3.0f, crowd.getFilter(i)->getAreaCost(5)) << i;
    EXPECT_TRUE(stale(i)) << i;
  }

  freshen();
  LogCapture log;
  // Index 32 is already out of range: it logs one error and must not touch the corridors.
  layers->SetLayerCost(32, 7.0f);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Index out of bounds"));
  EXPECT_FALSE(stale(0));
  DeleteObject(layers);
  DeleteObject(mesh);
}

// --- Levels -------------------------------------------------------------------------------

struct LevelCase
{
  bool bigEndian;
  bool settingsFirst;  // the settings get the lower path id, so the lower instance id
};

// Loads the same two objects in both byte orders and with either one first, since the settings may
// come in before or after the mesh they name and the crowd has to come out the same.
class NavMeshLevel : public ::testing::TestWithParam<LevelCase>
{
protected:
  // Declared ahead of the manager, so it is constructed before it and destroyed after it.
  CurrentFolderFixture folder;
  StandalonePersistentManager manager{0, 2};

  void TearDown() override
  {
    // The list is filled by the load and stays empty if no load ran. The lookup skips an object
    // that a test has already deleted.
    for (int32_t id : ids)
    {
      if (Object* object = FindObjectById(id))
        DeleteObject(object);
    }
    GetNavMeshManager().SetupCrowd(nullptr, nullptr);
  }

  // Writes "level" with a NavMeshSettings naming a NavMesh, loads it and
  // runs the post-loads; returns the two objects.
  void LoadLevel(NavMeshSettings*& settings, NavMesh*& mesh)
  {
    const LevelCase c = GetParam();
    NavMeshSettings* writtenSettings =
      static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The stored set is in the file's byte order.
    NavMesh* writtenMesh = MakeNavMesh(LinkedQuads().Build(c.bigEndian ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian));
    writtenMesh->SetName("Level Mesh");
    writtenMesh->GetHeightmaps().resize(1);
    writtenMesh->GetHeightmaps()[0].position = Vector3f(1.5f, -2, 3);
    writtenMesh->GetHeightmaps()[0].terrainData = writtenSettings;  // any object of the file: checks the reference
    writtenSettings->SetNavMesh(writtenMesh);

    SerializedFileWriter writer;
    writer.SetBigEndian(c.bigEndian);
    // The path ids 1 and 2 are swapped between the two objects; they set which object gets the
    // lower instance id after loading.
    writer.AddObject(c.settingsFirst ? 1 : 2, *writtenSettings);
    writer.AddObject(c.settingsFirst ? 2 : 1, *writtenMesh);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("level")));
    // The written objects are deleted before the load, so whatever is found afterwards came from
    // the file.
    DeleteObject(writtenSettings);
    DeleteObject(writtenMesh);

    dynamic_array<int32_t> localIDs;
    ASSERT_EQ(0, manager.LoadFileThreaded("level", localIDs, ids, -1, false, nullptr));
    ASSERT_EQ(2u, ids.size());
    // The post-loads run here, and with them the crowd's setup, so the lookups below see the
    // finished level.
    manager.IntegrateThreadedObjects();
    settings = dynamic_cast<NavMeshSettings*>(FindObjectById(manager.LocalIdToInstanceId("level", c.settingsFirst ? 1 : 2)));
    mesh = dynamic_cast<NavMesh*>(FindObjectById(manager.LocalIdToInstanceId("level", c.settingsFirst ? 2 : 1)));
    ASSERT_NE(nullptr, settings);
    ASSERT_NE(nullptr, mesh);
    // If the order of the path ids did not carry over to the instance ids, both order cases would
    // test the same thing.
    ASSERT_EQ(c.settingsFirst, settings->GetInstanceID() < mesh->GetInstanceID());
  }

  dynamic_array<int32_t> ids;
};

TEST_P(NavMeshLevel, LoadingALevelReadsTheAssetAndBuildsTheCrowdOnItsMesh)
{
  NavMeshSettings* settings = nullptr;
  NavMesh* mesh = nullptr;
  LogCapture log;
  LoadLevel(settings, mesh);
  EXPECT_TRUE(log.Take().empty());

  // The asset as stored, its mesh set in native order.
  const std::vector<uint8_t> native = LinkedQuads().Build();
  // The file may hold the set in either byte order; in memory it must match a natively built set
  // byte for byte.
  EXPECT_EQ(native, std::vector<uint8_t>(mesh->GetMeshData().begin(), mesh->GetMeshData().end()));
  EXPECT_STREQ("Level Mesh", mesh->GetName());
  ASSERT_EQ(1u, mesh->GetHeightmaps().size());
  EXPECT_EQ(Vector3f(1.5f, -2, 3), mesh->GetHeightmaps()[0].position);
  // The level was written with the settings in the terrain's place, so this reference has to lead
  // to the loaded settings, not to the deleted original.
  EXPECT_EQ(settings->GetInstanceID(), mesh->GetHeightmaps()[0].terrainData.GetInstanceID());
  EXPECT_EQ(mesh->GetInstanceID(), settings->GetNavMesh().GetInstanceID());

  // The crowd runs on that mesh.
  NavMeshManager& navigation = GetNavMeshManager();
  ASSERT_NE(nullptr, mesh->GetNavMesh());
  ASSERT_EQ(mesh->GetNavMesh(), navigation.GetCrowdNavMesh());
  dtCrowd& crowd = *navigation.GetCrowd();
  // This counts the crowd's slots, not its agents: no agent has been added yet.
  EXPECT_EQ(4, crowd.getAgentCount());
  // The maximum radius is ten times the baked 0.3, that is 3, which makes the extent 6.
  EXPECT_FLOAT_EQ(2 * 10 * kRadius, crowd.getQueryExtents()[0]) << "extents are twice the maximum radius";
  // The heightmap list gives the crowd's query the sampler.
  ASSERT_NE(nullptr, navigation.GetHeightMeshQuery());
  EXPECT_FLOAT_EQ(kClimb * 1.05f, navigation.GetHeightMeshQuery()->GetRaise());

  // Links start activated: a rebuild restores one switched off.
  uint16_t state = 0;
  settings->SetOffMeshLinkActivated(LinkRef(), false);
  ASSERT_EQ(DT_SUCCESS, mesh->GetNavMesh()->getOffMeshLinkState(LinkRef(), &state));
  EXPECT_EQ(0, state);
  // A post-load from a file sets the crowd up again on the same mesh. The reference to the crowd
  // taken above is used further down, so the rebuild has to reuse the crowd object and not replace
  // it.
  settings->PostLoad(kPostLoadFromFile);
  ASSERT_EQ(DT_SUCCESS, mesh->GetNavMesh()->getOffMeshLinkState(LinkRef(), &state));
  EXPECT_EQ(1, state);

  // Presets 1 to 4 differ from preset 0 in the adaptive sampling only.
  const dtObstacleAvoidanceParams& base = *crowd.getObstacleAvoidanceParams(0);
  const uint8_t adaptive[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
  for (int i = 1; i <= 4; ++i)
  {
    // A copy, so that its three adaptive fields can be overwritten with those of preset 0 without
    // changing the crowd.
    dtObstacleAvoidanceParams p = *crowd.getObstacleAvoidanceParams(i);
    EXPECT_EQ(adaptive[i - 1][0], p.adaptiveDivs) << i;
    EXPECT_EQ(adaptive[i - 1][1], p.adaptiveRings) << i;
    EXPECT_EQ(adaptive[i - 1][2], p.adaptiveDepth) << i;
    p.adaptiveDivs = base.adaptiveDivs;
    p.adaptiveRings = base.adaptiveRings;
    p.adaptiveDepth = base.adaptiveDepth;
    // With the adaptive fields made equal, one comparison of the raw bytes covers every other
    // field of the struct, even one added later.
    EXPECT_EQ(0, memcmp(&p, &base, sizeof p)) << i;
  }

  // A settings object made by code leaves the crowd alone.
  FakeOwner owner;
  const float pos[3] = {1, 0, 1};
  ASSERT_EQ(0, AddAgent(owner, pos));
  NavMeshSettings* made = static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // The post-load mode makes the difference: the mode for files rebuilt the crowd above, while the
  // default mode must not evict the agent just added.
  made->PostLoad(kPostLoadDefault);
  EXPECT_EQ(0, owner.removals);
  EXPECT_TRUE(crowd.getAgent(0)->active);
  DeleteObject(made);
  // The owner is a local, but the crowd and the level last until TearDown. Emptying the crowd now
  // keeps it from calling an owner that no longer exists.
  navigation.SetupCrowd(nullptr, nullptr);  // the owner goes before the level
}

INSTANTIATE_TEST_SUITE_P(OrderAndByteOrder, NavMeshLevel,
                         ::testing::Values(LevelCase{false, true}, LevelCase{false, false}, LevelCase{true, true},
                                           LevelCase{true, false}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                           // The name is put together from both flags, so each case gets its own:
                           // LevelCase{true, false} becomes SwappedMeshFirst.
                           return std::string(info.param.bigEndian ? "Swapped" : "Native") +
                                  (info.param.settingsFirst ? "SettingsFirst" : "MeshFirst");
                         });

TEST_F(NavMeshTest, TheSafeReaderConvertsASwappedMeshSetAsTheStreamedReaderDoes)
{
  NavMesh* stored = MakeNavMesh(LinkedQuads().Build(ByteBuilder::kBigEndian));
  stored->GetHeightmaps().resize(2);
  // Only the second record gets a position, so it reads back correctly only if the reader steps
  // over the first one by the right size.
  stored->GetHeightmaps()[1].position = Vector3f(4, 5.5f, -6);
  NavMesh* read = MakeNavMesh({});
  SafeReadAs(*stored, *read, true);
  EXPECT_EQ(LinkedQuads().Build(), std::vector<uint8_t>(read->GetMeshData().begin(), read->GetMeshData().end()));
  ASSERT_EQ(2u, read->GetHeightmaps().size());
  EXPECT_EQ(Vector3f(4, 5.5f, -6), read->GetHeightmaps()[1].position);

  // Bytes that cannot be converted are reported and kept for Create to refuse.
  std::vector<uint8_t> damaged = LinkedQuads().Build(ByteBuilder::kBigEndian);
  damaged.resize(damaged.size() - 4);
  // The target still holds the good set from the first read, so finding the damaged bytes in it
  // later proves that they replaced it.
  stored->SetMeshData(damaged.data(), damaged.size());
  LogCapture log;
  SafeReadAs(*stored, *read, true);
  // The expected text is the failing expression itself, spacing included, so rewording that call
  // in the reader breaks this check.
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "!dtNavMeshSetSwapEndian (&data[0], data.size ())"));
  EXPECT_EQ(damaged, std::vector<uint8_t>(read->GetMeshData().begin(), read->GetMeshData().end()));
  DeleteObject(stored);
  DeleteObject(read);
}

TEST_F(NavMeshTest, StoredLayoutOfTheAssetAndTheSettings)
{
  // Three bytes are not a multiple of four and so bring out the padding. They need not form a
  // valid set, because nothing here calls Create.
  NavMesh* mesh = MakeNavMesh({0xA1, 0xB2, 0xC3});
  mesh->GetHeightmaps().resize(1);
  mesh->GetHeightmaps()[0].position = Vector3f(1, 2, 3);
  ByteBuilder expected;
  expected.U32(0);                           // m_Name: empty
  expected.U32(3).U8(0xA1).U8(0xB2).U8(0xC3).U8(0);  // m_MeshData, padded to 4
  expected.U32(1).F32(1).F32(2).F32(3).U32(0).U32(0);  // one record: position, null terrain reference
  // The whole stream is compared, so a field that is added, moved or padded differently fails here
  // before it makes stored assets unreadable.
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(*mesh));
  const TypeTree meshTree = GenerateTree(*mesh);
  const TypeTree* record = FindTypeTreeNodeByPath(meshTree, "m_Heightmaps.Array.data");
  ASSERT_NE(nullptr, record);
  EXPECT_EQ("HeightmapData", std::string(record->typeName.c_str()));
  const TypeTree* terrain = FindTypeTreeNodeByPath(*record, "terrainData");
  ASSERT_NE(nullptr, terrain);
  // The terrain is stored as a reference to any Object and not to a terrain class, which is also
  // what lets LoadLevel put the settings there.
  EXPECT_EQ("PPtr<Object>", std::string(terrain->typeName.c_str()));

  NavMeshSettings* settings =
    static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // A null reference is two 32-bit zeros, 8 bytes in all, and the settings store nothing besides
  // it.
  EXPECT_EQ(std::vector<uint8_t>(8, 0), WriteStream<StreamWriteTransfer>(*settings)) << "m_NavMesh: file id and path id";
  const TypeTree tree = GenerateTree(*settings);
  EXPECT_EQ("NavMeshSettings", std::string(tree.typeName.c_str()));
  const TypeTree* reference = FindTypeTreeNodeByPath(tree, "m_NavMesh");
  ASSERT_NE(nullptr, reference);
  EXPECT_EQ("PPtr<NavMesh>", std::string(reference->typeName.c_str()));
  DeleteObject(settings);
  DeleteObject(mesh);
}

TEST_F(NavMeshTest, ASwappedSetThatCannotBeConvertedIsReportedAndKept)
{
  std::vector<uint8_t> bytes = LinkedQuads().Build(ByteBuilder::kBigEndian);
  bytes.resize(bytes.size() - 4);
  std::vector<uint8_t> kept = bytes;
  EXPECT_FALSE(dtNavMeshSetSwapEndianToNative(bytes.data(), bytes.size()));
  // The conversion works in place, so it must refuse before it swaps anything; a half-swapped set
  // could be read in neither byte order.
  EXPECT_EQ(kept, bytes);
  std::vector<uint8_t> whole = LinkedQuads().Build(ByteBuilder::kBigEndian);
  EXPECT_TRUE(dtNavMeshSetSwapEndianToNative(whole.data(), whole.size()));
  EXPECT_EQ(LinkedQuads().Build(), whole);
  std::vector<uint8_t> native = LinkedQuads().Build();
  // False therefore covers two outcomes, damaged bytes and bytes that need no conversion, and a
  // caller cannot tell them apart by the result alone.
  EXPECT_FALSE(dtNavMeshSetSwapEndianToNative(native.data(), native.size())) << "already native";
}
}

// --- Frames ---------------------------------------------------------------------------------

namespace
{
TEST_F(NavMeshTest, PlayerLoopFramesMoveAgentsByTheFramesDeltaAndAFrameOfZeroMovesNothing)
{
  // The loop reaches the crowd through this hook only, so without it the frames below would run
  // and move nobody.
  ASSERT_NE(nullptr, GetPlayerLoopHooks().navMeshCrowdUpdate) << "the settings' class fills the loop's step";
  NavMesh* mesh = MakeNavMesh(LinkedQuads().Build());
  mesh->Create();
  NavMeshManager& manager = GetNavMeshManager();
  manager.SetupCrowd(mesh->GetNavMesh(), nullptr);
  FakeOwner owner;
  const float start[3] = {1, 0, 1};
  ASSERT_EQ(0, AddAgent(owner, start));
  dtCrowd& crowd = *manager.GetCrowd();
  const float target[3] = {3, 0, 9};
  // Start and target both lie in the first quad, so the path is a straight walk from z = 1 to z =
  // 9 that does not need the connection.
  ASSERT_TRUE(crowd.requestMoveTarget(0, LinkedQuads().Reference(1, 0, 0), target));

  gNow = 10;
  SetGameClock(GameClock{&ReadNow, &SleepNow});
  TimeManager time(kMemBaseObject, kCreateObjectDefault);
  SetManagerInSlot(kTimeManagerSlot, &time);
  // The time starts from the clock set just above, so the first frame's delta does not include
  // whatever the clock read before.
  time.ResetTime();
  // Thirty frames of 0.05 make 1.5 seconds, ample at a top speed of 3.5 for the one unit of
  // progress checked below.
  for (int frame = 0; frame < 30; ++frame)
  {
    gNow += 0.05;
    ASSERT_TRUE(PlayerLoop(true, false));
  }
  ASSERT_FALSE(owner.updates.empty());
  for (float dt : owner.updates)
    EXPECT_GT(dt, 0.0f);
  const float* moved = crowd.getAgent(0)->npos;
  EXPECT_GT(moved[2], start[2] + 1) << "the agent walks towards its target";

  // The clock stands still: no update, no movement.
  time.SetTimeScale(0);
  // The clock itself still advances; it is the scale of 0 that brings the delta to 0. This first
  // frame lets the new scale reach the delta, and the counts are taken only after it.
  gNow += 0.05;
  ASSERT_TRUE(PlayerLoop(true, false));
  ASSERT_EQ(0.0f, time.GetDeltaTime());
  const size_t updates = owner.updates.size();
  // The pointer leads into the live agent and would follow any movement, so the position is copied
  // before the next frame.
  const float before[3] = {moved[0], moved[1], moved[2]};
  gNow += 0.05;
  ASSERT_TRUE(PlayerLoop(true, false));
  EXPECT_EQ(updates, owner.updates.size());
  EXPECT_EQ(0, memcmp(before, crowd.getAgent(0)->npos, sizeof before));

  // The time manager is a local of this test, so its slot is cleared before it goes out of scope.
  SetManagerInSlot(kTimeManagerSlot, nullptr);
  SetGameClock(GameClock{nullptr, nullptr});
  manager.SetupCrowd(nullptr, nullptr);
  DeleteObject(mesh);
}
}

// A mesh baked for a tiny agent radius would give the crowd's neighbour grid
// tiny cells (every update then walks a vast number of them): the crowd is
// built with the smallest cell it supports, and the warning names the mesh.
TEST_F(NavMeshTest, ATinyBakedAgentRadiusIsRaisedWithAWarningNamingTheMesh)
{
  NavTileBuilder tile(NavGrid{}, 0, 0);
  // A radius of 1e-6 is still above zero, so the tile is accepted and the problem first shows when
  // the crowd is set up.
  tile.SetWalkable(kHeight, 1e-6f, kClimb);
  tile.AddPolygon(NavQuad(0, 0, 10, 10));
  NavMeshSetBuilder set(NavGrid{}, 4, 16);
  set.AddTile(tile);
  NavMesh* mesh = MakeNavMesh(set.Build());
  mesh->SetName("Tiny Mesh");
  mesh->Create();
  ASSERT_NE(nullptr, mesh->GetNavMesh());
  LogCapture log;
  // The crowd gets the bare Detour mesh, which carries no name, so the name for the warning has to
  // be passed along.
  GetNavMeshManager().SetupCrowd(mesh->GetNavMesh(), nullptr, mesh->GetName());
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  // The warning quotes the radius as it was baked, not the raised one.
  EXPECT_EQ(1u, CountMessagesContaining(messages, "NavMesh 'Tiny Mesh' has an agent radius of 1e-06"));
  const dtCrowd& crowd = *GetNavMeshManager().GetCrowd();
  // The cell size is the maximum agent radius times the grid scale. Raising the radius until that
  // product equals the minimum keeps the two consistent, where clamping the cell alone would not.
  EXPECT_FLOAT_EQ(dtCrowd::MIN_GRID_CELL_SIZE, crowd.getMaxAgentRadius() * dtCrowd::GRID_CELL_SCALE);

  GetNavMeshManager().SetupCrowd(nullptr, nullptr);
  DeleteObject(mesh);
}
