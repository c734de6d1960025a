/*
 * Checks that an off-mesh link component and the navigation mesh's own record of that link stay in
 * step. A fixture writes a level file, loads it and collects four link components, two of which
 * name real connections; the tests then compare what the components return with what the mesh
 * holds. Changes flow from the component's setters to the mesh, while occupancy flows back from
 * the crowd's mesh. The settings slot and the crowd outlive a test, so the fixture clears both
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/NavMesh/OffMeshLink.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/NavTileFixtures.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

using namespace BrimoDetour;

namespace
{
// One tile: two quads joined by two off-mesh connections (polygons 2 and 3).
NavMeshSetBuilder TwoLinks()
{
  // The quads cover x 0 to 4 and x 6 to 10, so a gap of 2 separates them and only the connections,
  // from x = 2 to x = 8, lead across.
  NavTileBuilder tile(NavGrid{}, 0, 0);
  tile.AddPolygon(NavQuad(0, 0, 4, 10));
  tile.AddPolygon(NavQuad(6, 0, 10, 10));
  tile.AddOffMeshConnection({2, 0, 3}, {8, 0, 3}, 1, true);
  tile.AddOffMeshConnection({2, 0, 7}, {8, 0, 7}, 1, false);
  NavMeshSetBuilder set(NavGrid{}, 4, 16);
  set.AddTile(tile);
  return set;
}
dtPolyRef LinkRef(int k)
{
  // Polygon numbers follow the order of adding: the quads are 0 and 1, so link 0 is polygon 2 and
  // link 1 is polygon 3. The set built here is a throwaway; its references fit the loaded mesh
  // because SetUp writes the same layout.
  return TwoLinks().Reference(1, 0, uint32_t(2 + k));
}
// A reference into the tile that names no polygon.
dtPolyRef StaleRef()
{
  // Index 9 is past the tile's last polygon, 3.
  return TwoLinks().Reference(1, 0, 9);
}

struct LinkFixture
{
  const char* name;
  dtPolyRef ref;
};

// A level as the bake leaves it: the settings, the asset, and a game object
// per link with the link's component and two children for its ends. Every
// link is stored switched off with a cost override of 3.
class OffMeshLinkLevel : public ::testing::Test
{
protected:
  CurrentFolderFixture folder;
  StandalonePersistentManager manager{0, 2};
  dynamic_array<int32_t> ids;
  std::vector<OffMeshLink*> links;
  NavMeshSettings* settings = nullptr;
  NavMesh* mesh = nullptr;

  // Tests address links by their place in this table: 0 and 1 are also the k that State, MeshCost
  // and UserValue take, 2 is the unbaked link and 3 the stale one. Keep the order when adding
  // entries.
  static const std::vector<LinkFixture>& Fixtures()
  {
    static const std::vector<LinkFixture> fixtures = {
      {"Baked 0", LinkRef(0)}, {"Baked 1", LinkRef(1)}, {"Unbaked", OffMeshLink::kNotBaked}, {"Stale", StaleRef()}};
    return fixtures;
  }

  void SetUp() override
  {
    SerializedFileWriter writer;
    DataScene scene;
    NavMeshSettings* writtenSettings =
      static_cast<NavMeshSettings*>(CreateObjectOfClass(NavMeshSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    NavMesh* writtenMesh = static_cast<NavMesh*>(CreateObjectOfClass(NavMesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    const std::vector<uint8_t> bytes = TwoLinks().Build();
    writtenMesh->SetMeshData(bytes.data(), bytes.size());
    writtenSettings->SetNavMesh(writtenMesh);
    // Settings first, mesh second: the load below asks for them as local ids 1 and 2.
    scene.AddObject(*writtenSettings);
    scene.AddObject(*writtenMesh);
    for (const LinkFixture& device : Fixtures())
    {
      GameObject& owner = scene.AddGameObject(device.name, Vector3f(0, 0, 0));
      GameObject& start = scene.AddGameObject("Start", Vector3f(2, 0, 3), &owner);
      GameObject& end = scene.AddGameObject("End", Vector3f(8, 0, 3), &owner);
      OffMeshLink& link = static_cast<OffMeshLink&>(scene.AddComponent(owner, OffMeshLink::kClassID));
      link.SetDtPolyRef(device.ref);
      link.SetStartTransform(start.QueryComponent<Transform>());
      link.SetEndTransform(end.QueryComponent<Transform>());
      // A new component is activated and has a cost of -1, so false and 3 can only come back from
      // the file.
      link.SetActivated(false);
      link.SetCostOverride(3);
    }
    scene.AddTo(writer, 1);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("level")));

    // As the level loader does: the level's managers take their slots, then
    // the file's objects are post-loaded in the queue's order.
    dynamic_array<int32_t> localIDs;
    ASSERT_EQ(0, manager.LoadFileThreaded("level", localIDs, ids, -1, false, nullptr));
    SetManagerInSlot(kNavMeshSettingsSlot, FindOrLoadObject(manager.LocalIdToInstanceId("level", 1)));
    manager.IntegrateThreadedObjects();
    settings = GetNavMeshSettingsPtr();
    mesh = dynamic_cast<NavMesh*>(FindObjectById(manager.LocalIdToInstanceId("level", 2)));
    ASSERT_NE(nullptr, settings);
    ASSERT_NE(nullptr, mesh);
    ASSERT_NE(nullptr, mesh->GetNavMesh());
    for (int32_t id : ids)
    {
      if (OffMeshLink* link = dynamic_cast<OffMeshLink*>(FindObjectById(id)))
        links.push_back(link);
    }
    ASSERT_EQ(Fixtures().size(), links.size());
    for (size_t i = 0; i < links.size(); ++i)
      ASSERT_EQ(Fixtures()[i].ref, links[i]->GetDtPolyRef()) << "links are found in the order they were stored";
  }

  void TearDown() override
  {
    // WithoutLevelSettingsTheComponentStillStores asserts that the slot is empty, so a level must
    // not leave its settings behind.
    SetManagerInSlot(kNavMeshSettingsSlot, nullptr);
    // The crowd runs on the loaded mesh, so it has to let go before the loop deletes the object
    // that owns that mesh.
    GetNavMeshManager().SetupCrowd(nullptr, nullptr);
    for (int32_t id : ids)
    {
      if (Object* object = FindObjectById(id))
        DeleteObject(object);
    }
  }

  uint16_t State(int k) const
  {
    uint16_t state = 0xFFFF;
    EXPECT_EQ(DT_SUCCESS, mesh->GetNavMesh()->getOffMeshLinkState(LinkRef(k), &state));
    return state;
  }
  // Read straight from the tile: connections are numbered in the order of adding, so k is the
  // index here, while the polygon is 2 + k.
  float MeshCost(int k) const { return mesh->GetNavMesh()->getTile(0)->offMeshCons[k].cost; }
  uint32_t UserValue(int k) const
  {
    uint32_t value = 0;
    EXPECT_EQ(DT_SUCCESS, mesh->GetNavMesh()->getOffMeshLinkUserValue(LinkRef(k), &value));
    return value;
  }
};

// Loading has to run in one order: the settings build the crowd, which resets the links, and only
// then do the components write their own state. Comparing the whole word also proves that the
// activated bit is clear, as stored.
TEST_F(OffMeshLinkLevel, EachBakedLinkTakesItsComponentsStateAfterTheCrowdReset)
{
  ASSERT_EQ(mesh->GetNavMesh(), GetNavMeshManager().GetCrowdNavMesh()) << "the settings built the crowd";
  // Had the reset come after the components, the words would read 1.
  for (int k = 0; k < 2; ++k)
  {
    EXPECT_EQ(DT_OFFMESH_HAS_USER_VALUE | DT_OFFMESH_HAS_COST_OVERRIDE, State(k)) << k;
    EXPECT_EQ(3.0f, MeshCost(k)) << k;
    EXPECT_EQ(uint32_t(links[k]->GetInstanceID()), UserValue(k)) << k;
    EXPECT_EQ(links[k], InstanceIdToOffMeshLink(int32_t(UserValue(k)))) << "agents find the component by the owner";
  }
  // Stored fields, the end transforms included.
  for (OffMeshLink* link : links)
  {
    EXPECT_FALSE(link->GetActivated());
    EXPECT_EQ(3.0f, link->GetCostOverride());
    Transform* start = link->GetStartTransform();
    Transform* end = link->GetEndTransform();
    ASSERT_NE(nullptr, start);
    ASSERT_NE(nullptr, end);
    EXPECT_EQ(Vector3f(2, 0, 3), start->GetLocalPosition());
    EXPECT_EQ(Vector3f(8, 0, 3), end->GetLocalPosition());
  }
}

TEST_F(OffMeshLinkLevel, LinksThatNameNoConnectionStoreTheirValuesAndLeaveTheMeshAlone)
{
  // SetUp has already written the baked links, so the counter is taken now and a later write to
  // the mesh would move it.
  const uint32_t counter = mesh->GetNavMesh()->getChangeCounter();
  for (OffMeshLink* link : {links[2], links[3]})
  {
    LogCapture log;
    link->PostLoad(kPostLoadFromFile);
    link->SetActivated(true);
    link->SetCostOverride(7);
    EXPECT_TRUE(log.Take().empty()) << "ignored quietly";
    EXPECT_TRUE(link->GetActivated());
    EXPECT_EQ(7.0f, link->GetCostOverride());
    EXPECT_FALSE(link->GetOccupied());
  }
  EXPECT_EQ(counter, mesh->GetNavMesh()->getChangeCounter());
  for (int k = 0; k < 2; ++k)
  {
    EXPECT_EQ(DT_OFFMESH_HAS_USER_VALUE | DT_OFFMESH_HAS_COST_OVERRIDE, State(k)) << k;
    EXPECT_EQ(3.0f, MeshCost(k)) << k;
  }
}

TEST_F(OffMeshLinkLevel, SettersPassOnlyChangesToTheMesh)
{
  OffMeshLink& link = *links[0];
  // The mesh is switched on behind the component's back: setting the value
  // the component already holds must not reach the mesh.
  settings->SetOffMeshLinkActivated(LinkRef(0), true);
  link.SetActivated(false);
  EXPECT_TRUE(State(0) & DT_OFFMESH_ACTIVATED);
  // The component holds false, so true and then false are both real changes; the second one clears
  // the bit that was set from outside.
  link.SetActivated(true);
  link.SetActivated(false);
  EXPECT_FALSE(State(0) & DT_OFFMESH_ACTIVATED);
  EXPECT_FALSE(link.GetActivated());

  settings->SetOffMeshLinkCostOverride(LinkRef(0), 5);
  link.SetCostOverride(3);
  EXPECT_EQ(5.0f, MeshCost(0)) << "an unchanged cost is not passed on";

  // A negative cost clears the override in the mesh; the component keeps it.
  link.SetCostOverride(-2.5f);
  EXPECT_EQ(-2.5f, link.GetCostOverride());
  // The -2.5 is not copied: the mesh goes back to -1, the same value a new component starts with,
  // and loses the override flag.
  EXPECT_EQ(-1.0f, MeshCost(0));
  EXPECT_FALSE(State(0) & DT_OFFMESH_HAS_COST_OVERRIDE);
  link.SetCostOverride(4);
  EXPECT_EQ(4.0f, MeshCost(0));
  EXPECT_TRUE(State(0) & DT_OFFMESH_HAS_COST_OVERRIDE);
  EXPECT_FALSE(State(1) & DT_OFFMESH_ACTIVATED) << "the other link is untouched";
  EXPECT_EQ(3.0f, MeshCost(1));
}

TEST_F(OffMeshLinkLevel, AnAgentCrossingALinkOccupiesItUntilItLands)
{
  // The file stores the links switched off. Just link 0 is turned on, so link 1 must stay free
  // throughout the crossing.
  links[0]->SetActivated(true);
  NavMeshManager& navigation = GetNavMeshManager();
  dtCrowd& crowd = *navigation.GetCrowd();
  dtCrowdAgentParams params {};
  params.radius = 0.3f;
  params.height = 2;
  params.maxAcceleration = 20;
  params.maxSpeed = 4;
  params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_AUTO_TRAVERSE_OFFMESH;
  params.walkableMask = 0xFFFFFFFF;
  const float start[3] = {1, 0, 3}, target[3] = {9, 0, 3};
  const int agent = crowd.addAgent(start, &params);
  ASSERT_GE(agent, 0);
  ASSERT_TRUE(crowd.requestMoveTarget(agent, TwoLinks().Reference(1, 0, 1), target));

  bool seenOccupied = false, clearedAfter = false;
  // At 0.05 seconds a frame the limit is 15 simulated seconds; the 8 units take about 2 at full
  // speed, so a stuck agent fails the test instead of hanging it.
  for (int frame = 0; frame < 300 && !clearedAfter; ++frame)
  {
    navigation.Update(0.05f);
    const bool occupied = links[0]->GetOccupied();
    EXPECT_EQ(occupied, crowd.getAgent(agent)->state == DT_CROWDAGENT_STATE_OFFMESH) << frame;
    EXPECT_FALSE(links[1]->GetOccupied()) << frame;
    // Order matters: clearedAfter needs an occupied frame to have been seen, so the free frames
    // before the agent reaches the link don't end the loop.
    seenOccupied |= occupied;
    clearedAfter = seenOccupied && !occupied;
  }
  EXPECT_TRUE(seenOccupied);
  EXPECT_TRUE(clearedAfter);
  EXPECT_GT(crowd.getAgent(agent)->npos[0], 6.0f) << "the agent landed on the far side";
  crowd.removeAgent(agent);
}

// Occupancy is read from the crowd's mesh. The first check shows that the flag is seen, even on
// link 1, which is switched off; with the crowd gone the answer is plain false.
TEST_F(OffMeshLinkLevel, WithoutACrowdMeshNoLinkIsOccupied)
{
  dtNavMesh& crowdMesh = const_cast<dtNavMesh&>(*GetNavMeshManager().GetCrowdNavMesh());
  crowdMesh.setOffMeshLinkOccupied(LinkRef(1), true);
  ASSERT_TRUE(links[1]->GetOccupied());
  GetNavMeshManager().SetupCrowd(nullptr, nullptr);
  EXPECT_FALSE(links[1]->GetOccupied());
}

// The lookup tests both existence and class. An unbaked link is still found, since the mesh plays
// no part, while the game object that carries a link is not a link itself.
TEST_F(OffMeshLinkLevel, InstanceIdsResolveToLinksOnly)
{
  EXPECT_EQ(links[2], InstanceIdToOffMeshLink(links[2]->GetInstanceID()));
  EXPECT_EQ(nullptr, InstanceIdToOffMeshLink(0));
  EXPECT_EQ(nullptr, InstanceIdToOffMeshLink(settings->GetInstanceID()));
  EXPECT_EQ(nullptr, InstanceIdToOffMeshLink(links[2]->GetGameObjectPtr()->GetInstanceID()));
  EXPECT_EQ(nullptr, InstanceIdToOffMeshLink(987654321));
}

// The reference is well formed but there is no settings object to pass it to. The setters must
// still change the fields: false and 2 differ from the new component's true and -1.
TEST(OffMeshLinkTest, WithoutLevelSettingsTheComponentStillStores)
{
  ASSERT_EQ(nullptr, GetNavMeshSettingsPtr());
  OffMeshLink* link = static_cast<OffMeshLink*>(CreateObjectOfClass(OffMeshLink::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  link->SetDtPolyRef(LinkRef(0));
  link->PostLoad(kPostLoadDefault);
  link->SetActivated(false);
  link->SetCostOverride(2);
  EXPECT_FALSE(link->GetActivated());
  EXPECT_EQ(2.0f, link->GetCostOverride());
  EXPECT_FALSE(link->GetOccupied());
  DeleteObject(link);
}

TEST(OffMeshLinkTest, StoredLayout)
{
  OffMeshLink* link = static_cast<OffMeshLink*>(CreateObjectOfClass(OffMeshLink::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  EXPECT_EQ(OffMeshLink::kNotBaked, link->GetDtPolyRef());
  EXPECT_EQ(-1.0f, link->GetCostOverride());
  EXPECT_TRUE(link->GetBiDirectional());
  EXPECT_TRUE(link->GetActivated());
  link->SetDtPolyRef(0x01020304);
  link->SetCostOverride(2.5f);
  link->SetActivated(false);

  ByteBuilder expected;
  expected.U32(0).U32(0);  // m_GameObject
  expected.U32(0).U32(0);  // m_Start
  expected.U32(0).U32(0);  // m_End
  expected.U32(0x01020304).F32(2.5f);
  expected.U8(1).U8(0);    // m_BiDirectional, m_Activated
  std::vector<uint8_t> stream = WriteStream<StreamWriteTransfer>(*link);
  // The expected prefix is 34 bytes: three references of 8, two 4-byte values and two bools. The
  // stream may go on after it, but if it were shorter the range taken below would run past its
  // end.
  ASSERT_GE(stream.size(), expected.Data().size());
  EXPECT_EQ(expected.Data(), std::vector<uint8_t>(stream.begin(), stream.begin() + expected.Data().size()));

  const TypeTree tree = GenerateTree(*link);
  struct Node
  {
    const char* path;
    const char* type;
    TransferMetaFlags flagsSet;
  };
  const Node nodes[] = {{"m_Start", "PPtr<Transform>", 0},
                        {"m_End", "PPtr<Transform>", 0},
                        {"m_DtPolyRef", "unsigned int", 1},
                        {"m_CostOverride", "float", kMetaAlignAfter},
                        {"m_BiDirectional", "bool", 0},
                        {"m_Activated", "bool", 0}};
  for (const Node& n : nodes)
  {
    const TypeTree* node = FindTypeTreeNodeByPath(tree, n.path);
    ASSERT_NE(nullptr, node) << n.path;
    EXPECT_EQ(std::string(n.type), node->typeName.c_str()) << n.path;
    // Only the bits named in the row are compared; a row with 0 checks path and type alone.
    EXPECT_EQ(n.flagsSet, node->metaFlags & n.flagsSet) << n.path;
  }

  // The swapped read reverses the references and the two 4-byte values.
  OffMeshLink* read = static_cast<OffMeshLink*>(CreateObjectOfClass(OffMeshLink::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  SafeReadAs(*link, *read, true);
  EXPECT_EQ(0x01020304u, read->GetDtPolyRef());
  EXPECT_EQ(2.5f, read->GetCostOverride());
  EXPECT_FALSE(read->GetActivated());
  DeleteObject(read);
  DeleteObject(link);
}
}
