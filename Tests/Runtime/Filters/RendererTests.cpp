/*
 * Drives MeshRenderers on short-lived game objects through their setters and checks what the
 * scene, the log, the material slots and the stored bytes then show. Setters change the renderer's
 * state at once, but joining the scene waits for UpdateDirtyRenderers, so a test runs that update
 * before it asks for a scene handle or a node. Leaving the scene does not wait. The fixture
 * supplies the scene and the message record that these checks read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// One action and the state expected straight after it. The messages are those sent during this
// step alone, not a running total.
struct MembershipStep
{
  const char* what;
  std::function<void(Renderer&, GameObject&)> action;
  bool inScene;
  bool inUpdateList;
  std::vector<std::string> messages;
};

// Shares the signature of MembershipStep::action so that the table can name it directly, as Update
// does.
void BecameVisible(Renderer& renderer, GameObject&) { renderer.RendererBecameVisible(); }
void Update(Renderer&, GameObject&) { UpdateDirtyRenderers(); }
}

// All steps act on one renderer, so their order matters: each starts from the state the previous
// one left.
TEST_F(RendererTest, SceneMembershipFollowsEnabledVisibleAndActive)
{
  GameObject& gameObject = Make("r");
  Renderer& renderer = Add<MeshRenderer>(gameObject);
  const std::vector<std::string> none;
  const std::vector<std::string> seen{"OnBecameVisible"};
  const std::vector<std::string> unseen{"OnBecameInvisible"};
  // To be in the scene the renderer must be enabled, visible and on an active game object. Leaving
  // sends OnBecameInvisible only when a camera saw the renderer since it was last added: the first
  // disabling sends it, but SetVisible(false) after a plain re-adding sends nothing.
  const MembershipStep steps[] = {
    {"added: waits for the update", [](Renderer&, GameObject&) {}, false, true, none},
    {"update adds it", Update, true, false, none},
    {"a camera sees it", BecameVisible, true, false, seen},
    {"disabling removes it at once", [](Renderer& r, GameObject&) { r.SetEnabled(false); }, false, false, unseen},
    {"disabled: the update keeps it out", Update, false, false, none},
    {"enabling waits for the update", [](Renderer& r, GameObject&) { r.SetEnabled(true); }, false, true, none},
    {"update adds it again", Update, true, false, none},
    {"unseen: leaving sends nothing", [](Renderer& r, GameObject&) { r.SetVisible(false); }, false, false, none},
    {"invisible: enabling does not bring it back", [](Renderer& r, GameObject&) { r.SetEnabled(true); }, false, false,
     none},
    {"invisible: the update keeps it out", Update, false, false, none},
    {"visible again", [](Renderer& r, GameObject&) { r.SetVisible(true); }, false, true, none},
    {"update adds it", Update, true, false, none},
    {"seen again", BecameVisible, true, false, seen},
    {"deactivating the game object removes it",
     [](Renderer&, GameObject& g) { g.Deactivate(kDeactivateNormal); }, false, false, unseen},
    {"inactive: enabling keeps it out", [](Renderer& r, GameObject&) { r.SetEnabled(true); }, false, false, none},
    {"activating rejoins the update list", [](Renderer&, GameObject& g) { g.Activate(); }, false, true, none},
    {"update adds it", Update, true, false, none},
  };
  std::vector<std::string> all;
  for (const MembershipStep& step : steps)
  {
    step.action(renderer, gameObject);
    EXPECT_EQ(step.inScene, renderer.IsInScene()) << step.what;
    EXPECT_EQ(step.inUpdateList, renderer.IsInUpdateList()) << step.what;
    // Taken once in each step, which also empties the record; otherwise the next step would hear
    // these messages again.
    const std::vector<std::string> heard = TakeMessages();
    EXPECT_EQ(step.messages, heard) << step.what;
    all.insert(all.end(), heard.begin(), heard.end());
    // The handle refers to a node only while the renderer is in the scene, so the lookup depends
    // on it.
    if (renderer.IsInScene())
      EXPECT_EQ(&renderer, m_Scene->GetNode(renderer.GetSceneHandle()).renderer) << step.what;
  }
  // The steps yield four messages: visible, invisible, visible, invisible. Even positions must
  // therefore hold the first kind.
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(i % 2 == 0 ? "OnBecameVisible" : "OnBecameInvisible", all[i]) << "the messages alternate, at " << i;
  // The renderer was added four times and removed three times; a single node shows that no removal
  // left one behind.
  EXPECT_EQ(1u, m_Scene->GetNodeCount());
}

TEST_F(RendererTest, BoundsOfAnInvisibleRendererComeFromTheMeshFilter)
{
  MeshPtr mesh = NewMesh();
  mesh->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)));
  GameObject& gameObject = Make("r");
  gameObject.QueryComponent<Transform>()->SetPosition(Vector3f(10, 0, 0));
  Add<MeshFilter>(gameObject).SetSharedMesh(mesh.get());
  Renderer& renderer = Add<MeshRenderer>(gameObject);
  // Hidden before the first update, the renderer never gets a node, so the bounds below cannot
  // come from the scene.
  renderer.SetVisible(false);
  UpdateDirtyRenderers();
  EXPECT_FALSE(renderer.IsInScene());

  AABB world;
  ASSERT_TRUE(CalculateWorldAABB(gameObject, world));
  // The mesh centre (1, 2, 3) moved by (10, 0, 0) gives (11, 2, 3); without rotation or scale the
  // extent stays the same.
  EXPECT_EQ(AABB(Vector3f(11, 2, 3), Vector3f(1, 1, 1)), world);
  AABB local;
  ASSERT_TRUE(CalculateLocalAABB(gameObject, local));
  EXPECT_EQ(mesh->GetBounds(), local);

  GameObject& bare = Make("bare");
  // world still holds the box from above, so the zero check proves that a failed call overwrites
  // its output.
  EXPECT_FALSE(CalculateWorldAABB(bare, world));
  EXPECT_EQ(AABB::zero, world);
}

TEST_F(RendererTest, BoundsChangesQueueTheNodeOnceAndTheUpdateRefreshesIt)
{
  GameObject& gameObject = Make("r");
  Renderer& renderer = Add<MeshRenderer>(gameObject);
  UpdateDirtyRenderers();
  ASSERT_TRUE(renderer.IsInScene());
  // A reference, not a copy: the later checks read the flag of the live node through it.
  const SceneNode& node = m_Scene->GetNode(renderer.GetSceneHandle());
  EXPECT_EQ(0, node.boundsDirty);

  gameObject.QueryComponent<Transform>()->SetPosition(Vector3f(0, 5, 0));
  // The second call finds the node already marked, and the flag stays 1.
  renderer.BoundsChanged();
  renderer.BoundsChanged();
  EXPECT_EQ(1, node.boundsDirty);
  EXPECT_EQ(Vector3f(0, 5, 0), renderer.GetWorldAABB().GetCenter()) << "the transform change reached the renderer";

  // The renderer already reports the new centre by itself; the bounds kept by the scene are
  // compared only after the update, which also clears the flag.
  renderer.SetDirty(true);
  UpdateDirtyRenderers();
  EXPECT_EQ(0, node.boundsDirty);
  EXPECT_EQ(Vector3f(0, 5, 0), m_Scene->GetBounds(renderer.GetSceneHandle()).GetCenter());
}

TEST_F(RendererTest, SubsetIndicesAndMaterialSlots)
{
  GameObject& gameObject = Make("r");
  Renderer& renderer = Add<MeshRenderer>(gameObject);
  renderer.SetMaterialCount(2);
  EXPECT_TRUE(renderer.GetSubsetIndices().empty());
  EXPECT_EQ(1, renderer.GetSubsetIndex(1)) << "no mapping: slot i draws sub-mesh i";
  renderer.SetMaterialCount(3);
  EXPECT_TRUE(renderer.GetSubsetIndices().empty()) << "an empty mapping stays empty";

  // The first explicit mapping has to fill in the other slots with their own index: three slots
  // with slot 1 set to 7 become {0, 7, 2}.
  renderer.SetSubsetIndex(1, 7);
  EXPECT_EQ((std::vector<uint32_t>{0, 7, 2}),
            std::vector<uint32_t>(renderer.GetSubsetIndices().begin(), renderer.GetSubsetIndices().end()));
  renderer.SetMaterialCount(4);
  EXPECT_EQ(4u, renderer.GetSubsetIndices().size());
  EXPECT_EQ(3, renderer.GetSubsetIndex(3)) << "a new slot maps to its own index";

  LogCapture log;
  // With four slots the valid indices are 0 to 3, so 4 is the first one refused and -1 tests the
  // lower end.
  renderer.SetSubsetIndex(4, 1);
  renderer.SetMaterial(PPtr<Material>::FromInstanceID(1234), 4);
  renderer.SetMaterial(PPtr<Material>::FromInstanceID(1234), -1);
  const std::vector<std::string> errors = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(errors, "Renderer.SetSubsetIndex index out of bounds!"));
  EXPECT_EQ(2u, CountMessagesContaining(errors, "Renderer.SetMaterial index out of bounds!"));
  EXPECT_EQ(4, renderer.GetMaterialCount()) << "refused calls change nothing";
  EXPECT_EQ(4u, renderer.GetSubsetIndices().size());
}

TEST_F(RendererTest, AnInstantiatedMaterialPastTheSlotsGrowsThem)
{
  GameObject& gameObject = Make("r");
  Renderer& renderer = Add<MeshRenderer>(gameObject);
  renderer.SetMaterialCount(1);
  // Slot 3 of a one-slot renderer needs four slots; those in between stay empty, with instance ID
  // 0.
  Material* instance = renderer.GetAndAssignInstantiatedMaterial(3, true);
  ASSERT_NE(nullptr, instance);
  EXPECT_EQ(4, renderer.GetMaterialCount());
  EXPECT_EQ(instance->GetInstanceID(), renderer.GetMaterial(3));
  EXPECT_EQ(0, renderer.GetMaterial(1));
  EXPECT_EQ(instance, renderer.GetAndAssignInstantiatedMaterial(3, true)) << "the renderer's own copy is kept";
  // TearDown destroys only the game objects, so the material made here must be destroyed by the
  // test.
  DestroyObjectImmediate(instance);
}

TEST_F(RendererTest, LightmapIndexRefusesWhatTheByteCannotHoldAndLevelLoadsRenumberIt)
{
  GameObject& gameObject = Make("r");
  Renderer& renderer = Add<MeshRenderer>(gameObject);
  LogCapture log;
  renderer.SetLightmapIndex(300);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Lightmap index must be less than 256"));
  // The refused 300 leaves the index at -1 instead of wrapping to 300 - 256 = 44.
  EXPECT_EQ(-1, renderer.GetLightmapIndex());

  // What an additive load does to the loaded renderers, through its view.
  renderer.SetLightmapIndex(1);
  // Starting from Object makes this a run-time cast, which succeeds only if the renderer's actual
  // type implements the interface.
  LevelLightmapIndex* view = dynamic_cast<LevelLightmapIndex*>(static_cast<Object*>(&renderer));
  ASSERT_NE(nullptr, view);
  view->SetLightmapIndex(view->GetLightmapIndex() + 3);
  EXPECT_EQ(4, renderer.GetLightmapIndex());
}

TEST_F(RendererTest, StoredLayoutPacksTheByteFieldsAndAlignsBeforeTheAnchor)
{
  GameObject& gameObject = Make("r");
  Renderer& renderer = Add<MeshRenderer>(gameObject);
  // Mostly distinct values, so that a field written in the wrong place changes the bytes.
  renderer.SetCastShadows(false);
  renderer.SetLightmapIndex(5);
  renderer.SetLightmapTilingOffset(Vector4f(2.0f, 3.0f, 0.5f, 0.25f));
  renderer.SetMaterialCount(1);
  renderer.SetMaterial(PPtr<Material>::FromInstanceID(40), 0);
  renderer.SetSubsetIndex(0, 9);
  renderer.SetStaticBatchRoot(PPtr<Transform>::FromInstanceID(50));
  renderer.SetUseLightProbes(true);
  renderer.SetLightProbeAnchor(PPtr<Transform>::FromInstanceID(60));

  ByteBuilder expected(ByteBuilder::kLittleEndian);
  // An object reference takes two 32-bit values, the instance ID and then 0.
  expected.I32(gameObject.GetInstanceID()).I32(0);
  expected.U8(1).U8(0).U8(1).U8(5);  // enabled, cast, receive, lightmap: no padding
  expected.F32(2.0f).F32(3.0f).F32(0.5f).F32(0.25f);
  // Arrays start with their element count: one material reference (40, 0), then below one subset
  // index, 9.
  expected.I32(1).I32(40).I32(0);
  expected.I32(1).U32(9);
  expected.I32(50).I32(0);
  // The fields so far take 56 bytes, so the flag sits at offset 56 and three zero bytes bring the
  // anchor to 60.
  expected.U8(1).U8(0).U8(0).U8(0);  // light probes, then the alignment
  expected.I32(60).I32(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(renderer));
}
