// LOD groups: the manager's level choice and fades for one camera, the
// component's claim on its renderers, its stored form, and two cameras
// culling the same group at different distances.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
// Heights at which the levels stop being drawn. For a group of size 1 a height h becomes the
// distance 1 / h, so these give about 1.67, 3.33 and 10.
const float kThreeLevels[] = {0.6f, 0.3f, 0.1f};

// The camera sits on the negative z axis, so the argument is its exact distance from a group at
// the origin. The 60 degree field of view scales that distance by k = 2 * tan(30 degrees), about
// 1.155, before it is compared with the levels.
CullingParameters CameraAt(float distance)
{
  CullingParameters parameters;
  parameters.position = Vector3f(0.0f, 0.0f, -distance);
  parameters.fieldOfView = 60.0f;
  return parameters;
}

// A manager holding one group at the origin, size 1.
struct OneGroup
{
  explicit OneGroup(std::span<const float> heights, float transition = 0.0f)
  {
    index = manager.AddLODGroup(nullptr, {heights, transition}, Vector3f::zero, 1.0f);
  }
  // Bit i of the result stands for level i, and 0 means that no level is drawn. The call also
  // refreshes the fade the manager keeps for the group, so the fade getters answer for the latest
  // call.
  uint8_t MaskAt(float distance)
  {
    const CullingParameters parameters = CameraAt(distance);
    return manager.CalculateLODMasks(parameters)[index];
  }
  LODGroupManager manager;
  int32_t index = 0;
};
}

TEST(LODGroupManagerTest, MasksFollowDistanceBiasAndMaximumLevel)
{
  struct Case
  {
    const char* name;
    float bias;
    int32_t maximumLevel;
    float distance;
    uint8_t mask;
  };
  // At distance 2 the scaled distance is 2.31, between 1.67 and 3.33, which is level 1 and mask 2.
  // At 9 it is 10.39, past the last distance of 10. A bias of 2 brings 2.31 down to 1.15, back
  // inside level 0.
  const Case cases[] = {
    {"level 0 near", 1.0f, 0, 1.0f, 1},
    {"level 1", 1.0f, 0, 2.0f, 2},
    {"level 2", 1.0f, 0, 5.0f, 4},
    {"past the coarsest level", 1.0f, 0, 9.0f, 0},
    {"maximum level 1 skips level 0", 1.0f, 1, 1.0f, 2},
    {"maximum level 1 keeps level 2", 1.0f, 1, 5.0f, 4},
    {"maximum level at the level count", 1.0f, 3, 1.0f, 0},
    {"maximum level past eight", 1.0f, 9, 1.0f, 0},
    {"bias 2 doubles the distances", 2.0f, 0, 2.0f, 1},
    {"bias 0 is clamped, not infinite", 0.0f, 0, 1.0f, 0},
    {"negative bias is clamped too", -1.0f, 0, 1.0f, 0},
  };
  for (const Case& c : cases)
  {
    // A fresh manager for each case keeps one case's bias and maximum level out of the next.
    OneGroup group(kThreeLevels);
    group.manager.SetLODBias(c.bias);
    group.manager.SetMaximumLOD(c.maximumLevel);
    EXPECT_EQ(c.mask, group.MaskAt(c.distance)) << c.name;
    EXPECT_FALSE(std::isnan(group.manager.GetLODFadeValue(group.index))) << c.name;
  }
}

TEST(LODGroupManagerTest, DegenerateHeightsAreNeverChosenAndNothingIsInfinite)
{
  // The reciprocals of 0, 1e-7 and -0.5 would be infinite, enormous or negative, so only level 2,
  // with 0.3, has a usable distance.
  const float heights[] = {0.0f, 1e-7f, 0.3f, -0.5f};
  OneGroup group(heights, 0.1f);
  const CachedLODGroup& record = group.manager.GetRecord(group.index);
  for (float distance : record.lodDistances)
    EXPECT_TRUE(std::isfinite(distance));
  EXPECT_TRUE(std::isfinite(record.maxDistanceSqr));
  // Level 0's height is degenerate, so no band comes from it.
  EXPECT_EQ(0.0f, record.fadeDistance);
  // Even at a scaled distance of 0.12, levels 0 and 1 are passed over. Level 2 reaches to 3.33 and
  // gives mask 4.
  EXPECT_EQ(4, group.MaskAt(0.1f));

  // A band wider than the first level would reach infinity: none.
  const float wide[] = {0.2f, 0.1f};
  // Here h0 - T is 0.2 - 0.5, below zero, so 1 / (h0 - T) cannot serve as the end of a band.
  OneGroup banded(wide, 0.5f);
  EXPECT_EQ(0.0f, banded.manager.GetRecord(banded.index).fadeDistance);
}

TEST(LODGroupManagerTest, TransitionBandsGiveFadesBetweenTwoLevels)
{
  // A transition this small counts as none: the band formula would still give about 0.00003, yet
  // the stored width is exactly 0.
  OneGroup none(kThreeLevels, 0.00001f);
  EXPECT_EQ(0.0f, none.manager.GetRecord(none.index).fadeDistance);

  // h0 0.6, T 0.1: the band is 1 / 0.5 - 1 / 0.6 = 1/3 wide, and a fade of
  // 0.25 lies 1/12 inside level 0's distance 5/3, at r = 19/12.
  OneGroup faded(kThreeLevels, 0.1f);
  EXPECT_NEAR(1.0f / 3.0f, faded.manager.GetRecord(faded.index).fadeDistance, 1e-5f);
  const float k = 2.0f * std::tan(float(M_PI) / 6.0f);
  // Dividing by k undoes the field of view scaling and leaves r = 19/12. The band runs from 5/3 -
  // 1/3 = 4/3 up to 5/3, and inside it levels 0 and 1 are both drawn, so the mask is 1 | 2 = 3.
  EXPECT_EQ(3, faded.MaskAt(19.0f / 12.0f / k));
  EXPECT_NEAR(0.25f, faded.manager.GetLODFadeValue(faded.index), 1e-4f);

  struct Case
  {
    const char* name;
    uint32_t nodeMask;
    float fade;
  };
  // The node mask names the levels a renderer belongs to. The outgoing level gets the fade of 0.25
  // and the incoming one the remaining 0.75, while 0.999 is the answer for a node that is not
  // fading.
  const Case cases[] = {
    {"level 0 fades out", 1, 0.25f},
    {"level 1 fades in", 2, 0.75f},
    {"in both levels: not fading", 3, 0.999f},
    {"outside any group", 0, 0.999f},
  };
  // These queries read the fade left by the MaskAt call above, so they have to come before the
  // next MaskAt.
  for (const Case& c : cases)
    EXPECT_NEAR(c.fade, faded.manager.GetLODFade(faded.index, c.nodeMask), 1e-4f) << c.name;
  // Outside the band the chosen level does not fade.
  EXPECT_EQ(1, faded.MaskAt(1.0f));
  // A distance of 1 scales to 1.15, short of the band's start at 4/3.
  EXPECT_NEAR(0.999f, faded.manager.GetLODFade(faded.index, 1), 1e-6f);
  // An index past the stored records is answered as not fading.
  EXPECT_NEAR(0.999f, faded.manager.GetLODFade(99, 1), 1e-6f);
}

TEST(LODGroupManagerTest, OrthographicCamerasIgnoreDistance)
{
  // Distances 20 and 8 with size 1.
  const float heights[] = {0.05f, 0.125f};
  OneGroup group(heights);
  CullingParameters parameters;
  parameters.isOrthographic = true;
  parameters.orthoSize = 5.0f;
  // If the position counted, a camera 1000 units away would be past both distances and the mask
  // would be 0.
  parameters.position = Vector3f(0.0f, 0.0f, -1000.0f);
  EXPECT_EQ(1, group.manager.CalculateLODMasks(parameters)[group.index]);
  // The group's own fade value is exactly 1 when it does not fade, unlike the 0.999 that
  // GetLODFade returns for a node.
  EXPECT_EQ(1.0f, group.manager.GetLODFadeValue(group.index));
}

TEST(LODGroupManagerTest, RemovalMovesTheLastRecordIntoTheHole)
{
  LODGroupManager manager;
  const int32_t a = manager.AddLODGroup(nullptr, {kThreeLevels, 0.0f}, Vector3f::zero, 1.0f);
  const int32_t b = manager.AddLODGroup(nullptr, {kThreeLevels, 0.0f}, Vector3f(1, 2, 3), 1.0f);
  // Indices start at 1 and the count includes slot 0, so two groups make a count of 3 and one
  // removal leaves 2.
  EXPECT_EQ(1, a);
  EXPECT_EQ(2, b);
  manager.RemoveLODGroup(a);
  EXPECT_EQ(2, manager.GetLODGroupCount());
  // The second group's reference point now sits in slot 1, so the index 2 held for it is stale
  // after the removal.
  EXPECT_EQ(Vector3f(1, 2, 3), manager.GetRecord(1).worldReferencePoint);
  // Slot 0 belongs to no group and 7 is past the end; both calls return null and leave the count
  // alone.
  EXPECT_EQ(nullptr, manager.RemoveLODGroup(0));
  EXPECT_EQ(nullptr, manager.RemoveLODGroup(7));
  EXPECT_EQ(2, manager.GetLODGroupCount());
}

// Runs the component against a real scene and the global manager. The helpers build renderers and
// groups in the state a finished load would leave them in.
class LODGroupTest : public RendererTest
{
protected:
  void SetUp() override
  {
    RendererTest::SetUp();
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    // The manager outlives a single test, and the last test here leaves a maximum level of 1 and a
    // bias of 0.4, so both are reset before every test.
    GetLODGroupManager().SetLODBias(1.0f);
    GetLODGroupManager().SetMaximumLOD(0);
  }
  void TearDown() override
  {
    RendererTest::TearDown();
    SetRenderWindowRect(Rectf());
  }

  MeshRenderer& MakeRenderer(const char* name, const Vector3f& position = Vector3f::zero)
  {
    GameObject& gameObject = Make(name);
    gameObject.QueryComponent<Transform>()->SetPosition(position);
    return Add<MeshRenderer>(gameObject);
  }
  // A group whose level i lists levels[i]; registered by the load.
  LODGroup& MakeGroup(const char* name, const std::vector<std::vector<Renderer*>>& levels, bool enabled = true)
  {
    GameObject& gameObject = Make(name);
    LODGroup& group = Add<LODGroup>(gameObject);
    // Clearing first makes the list hold just the levels passed in. There may be at most three,
    // because kThreeLevels supplies the height for each.
    group.GetLODsForEditing().clear();
    for (size_t i = 0; i < levels.size(); ++i)
    {
      LODGroupLevel& level = group.GetLODsForEditing().emplace_back();
      level.screenRelativeHeight = kThreeLevels[i];
      for (Renderer* renderer : levels[i])
        level.renderers.push_back({PPtr<Renderer>(renderer)});
    }
    // The flag has to be in place before PostLoad, which registers the group and gives a disabled
    // one kDisabledIndex.
    group.SetEnabledForLoad(enabled);
    group.PostLoad(kPostLoadDefault);
    return group;
  }
  // The renderer must already be in the scene, which is why the tests call UpdateDirtyRenderers
  // before they look at a node.
  const SceneNode& NodeOf(const Renderer& renderer) { return m_Scene->GetNode(renderer.GetSceneHandle()); }
};

TEST_F(LODGroupTest, RenderersCarryTheGroupIndexAndTheirLevelBits)
{
  MeshRenderer& near = MakeRenderer("near");
  MeshRenderer& both = MakeRenderer("both");
  UpdateDirtyRenderers();
  // One renderer is listed in level 0 alone and gets bit 1; the other is in levels 0 and 1 and
  // gets 1 | 2 = 3.
  LODGroup& group = MakeGroup("group", {{&near, &both}, {&both}});
  ASSERT_GT(group.GetLODGroupIndex(), 0);
  EXPECT_EQ(group.GetLODGroupIndex(), NodeOf(near).lodGroupIndex);
  EXPECT_EQ(1u, NodeOf(near).lodMask);
  EXPECT_EQ(3u, NodeOf(both).lodMask);

  // A renderer entering the scene later asks its group.
  MeshRenderer& late = MakeRenderer("late");
  // The renderer is claimed before it has a scene node, so its tag can only be applied when
  // UpdateDirtyRenderers adds it. Its place in level 1 gives mask 2.
  LODGroup& second = MakeGroup("second", {{}, {&late}});
  UpdateDirtyRenderers();
  EXPECT_EQ(second.GetLODGroupIndex(), NodeOf(late).lodGroupIndex);
  EXPECT_EQ(2u, NodeOf(late).lodMask);

  // A new size re-registers the group; a scaled or moved transform updates
  // its record. Claimed renderers stay tagged throughout.
  LODGroupManager& manager = GetLODGroupManager();
  // Registering again may hand out another index, so the checks below ask the group for it each
  // time instead of keeping a copy.
  second.SetSize(2.0f);
  EXPECT_NEAR(2.0f / 0.6f, manager.GetRecord(second.GetLODGroupIndex()).lodDistances[0], 1e-5f);
  EXPECT_EQ(second.GetLODGroupIndex(), NodeOf(late).lodGroupIndex);
  EXPECT_EQ(2u, NodeOf(late).lodMask);
  Transform& transform = *second.GetGameObject().QueryComponent<Transform>();
  // The largest absolute scale counts: 3 times the size 2 gives 6, and 6 / 0.6 puts level 0's
  // distance at 10.
  transform.SetLocalScale(Vector3f(1.0f, -3.0f, 2.0f));
  EXPECT_NEAR(6.0f / 0.6f, manager.GetRecord(second.GetLODGroupIndex()).lodDistances[0], 1e-4f);
  transform.SetPosition(Vector3f(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(Vector3f(4.0f, 5.0f, 6.0f), manager.GetRecord(second.GetLODGroupIndex()).worldReferencePoint);

  // Removing the first group moves the second into its index and re-tags.
  const int32_t firstIndex = group.GetLODGroupIndex();
  group.Unregister();
  EXPECT_EQ(LODGroup::kNotRegistered, group.GetLODGroupIndex());
  EXPECT_EQ(0u, NodeOf(near).lodMask);
  EXPECT_EQ(nullptr, near.GetLODGroup());
  EXPECT_EQ(firstIndex, second.GetLODGroupIndex());
  EXPECT_EQ(firstIndex, NodeOf(late).lodGroupIndex);
}

TEST_F(LODGroupTest, ADisabledGroupHidesItsRenderersAndARendererStaysWithItsFirstGroup)
{
  MeshRenderer& hidden = MakeRenderer("hidden");
  MeshRenderer& shared = MakeRenderer("shared");
  UpdateDirtyRenderers();
  LODGroup& disabled = MakeGroup("disabled", {{&hidden}}, false);
  EXPECT_EQ(LODGroup::kDisabledIndex, disabled.GetLODGroupIndex());
  // Index 0 together with a non-zero mask marks a node as hidden, while a mask of 0 marks it as
  // belonging to no group.
  EXPECT_EQ(0, NodeOf(hidden).lodGroupIndex);
  EXPECT_EQ(1u, NodeOf(hidden).lodMask);

  LODGroup& first = MakeGroup("first", {{&shared}});
  // Capturing starts after the first group has registered, so the one message comes from the
  // second group's load.
  LogCapture log;
  LODGroup& second = MakeGroup("second", {{}, {&shared}});
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Renderer 'shared' is registered with more than one LODGroup ('second' and 'first').", messages[0]);
  EXPECT_EQ(&first, shared.GetLODGroup());
  EXPECT_EQ(first.GetLODGroupIndex(), NodeOf(shared).lodGroupIndex);
  EXPECT_EQ(1u, NodeOf(shared).lodMask);
  EXPECT_TRUE(second.GetCachedRenderers().empty());

  // A destroyed renderer leaves its group's list.
  GameObject* sharedObject = &shared.GetGameObject();
  // The object leaves the fixture's list before it is destroyed, so no dangling pointer stays
  // there. The renderer reference must not be used afterwards.
  std::erase(m_GameObjects, sharedObject);
  DestroyObjectImmediate(sharedObject, true);
  EXPECT_TRUE(first.GetCachedRenderers().empty());
}

TEST_F(LODGroupTest, TheStoredFormIsTheFieldTableAndReadsSafely)
{
  GameObject& gameObject = Make("stored");
  LODGroup& group = Add<LODGroup>(gameObject);
  ByteBuilder bytes(ByteBuilder::kLittleEndian);
  bytes.I32(gameObject.GetInstanceID()).I32(0);      // m_GameObject
  bytes.F32(1.0f).F32(2.0f).F32(3.0f);                 // m_LocalReferencePoint
  bytes.F32(4.0f);                                     // m_Size
  bytes.F32(0.25f);                                    // m_ScreenRelativeTransitionHeight
  bytes.I32(2);                                        // m_LODs
  bytes.F32(0.5f).I32(1).I32(40).I32(0);               //   0.5, one renderer
  bytes.F32(0.125f).I32(0);                            //   0.125, none
  bytes.U8(0);                                         // m_Enabled, nothing after it
  // The fields add up to 57 bytes, an odd size, so padding after the last one would show in the
  // count.
  const std::vector<uint8_t> stored = bytes.Data();

  const TypeTree tree = GenerateTree(group);
  EXPECT_EQ(stored.size(), ReadStoredBytes(stored, group, kSafe, tree));
  EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), group.GetLocalReferencePoint());
  EXPECT_EQ(4.0f, group.GetSize());
  EXPECT_EQ(0.25f, group.GetScreenRelativeTransitionHeight());
  ASSERT_EQ(2, group.GetLODCount());
  EXPECT_EQ(0.5f, group.GetLODs()[0].screenRelativeHeight);
  ASSERT_EQ(1u, group.GetLODs()[0].renderers.size());
  // Just the stored id is compared, so no object with id 40 has to exist.
  EXPECT_EQ(40, group.GetLODs()[0].renderers[0].renderer.GetInstanceID());
  EXPECT_FALSE(group.GetEnabled());
  EXPECT_EQ(stored, WriteStream<StreamWriteTransfer>(group));
  // The stored type name is LOD although the C++ type is LODGroupLevel, and the type tree has to
  // carry the stored one.
  const TypeTree* level = FindTypeTreeNodeByPath(tree, "m_LODs.Array.data");
  ASSERT_NE(nullptr, level);
  EXPECT_STREQ("LOD", level->typeName.c_str());

  // Nine stored levels are cut to eight.
  group.GetLODsForEditing().resize(9);
  // A level mask is a uint8_t with one bit per level, so a ninth level would have no bit.
  group.CheckConsistency();
  EXPECT_EQ(8, group.GetLODCount());
}

TEST_F(LODGroupTest, TwoCamerasEachDrawTheLevelTheirDistanceSelects)
{
  std::vector<Renderer*> levels[3];
  for (int32_t i = 0; i < 3; ++i)
    levels[i].push_back(&MakeRenderer(("level " + std::to_string(i)).c_str()));
  UpdateDirtyRenderers();
  MakeGroup("group", {levels[0], levels[1], levels[2]});
  // A group stored disabled hides its renderers from every camera.
  MeshRenderer& hidden = MakeRenderer("hidden");
  UpdateDirtyRenderers();
  MakeGroup("disabled", {{&hidden}}, false);

  struct Case
  {
    float distance;
    int32_t level;
  };
  // The manager test picks levels 0 and 2 at these same distances.
  const Case cases[] = {{1.0f, 0}, {5.0f, 2}};
  std::vector<Camera*> cameras;
  for (const Case& c : cases)
  {
    GameObject& gameObject = Make("camera");
    gameObject.QueryComponent<Transform>()->SetPosition(Vector3f(0.0f, 0.0f, -c.distance));
    cameras.push_back(&Add<Camera>(gameObject));
  }
  for (size_t i = 0; i < cameras.size(); ++i)
  {
    // The level choice is made anew in each Cull, so one camera's result must not leak into the
    // next one's nodes.
    cameras[i]->Cull(*cameras[i], true, false);
    std::set<const BaseRenderer*> drawn;
    for (const VisibleNode& node : cameras[i]->GetVisibleNodes())
    {
      drawn.insert(node.renderer);
      EXPECT_NEAR(0.999f, node.lodFade, 1e-6f);
    }
    // Comparing whole sets also proves that the other levels and the disabled group's renderer are
    // absent.
    EXPECT_EQ(std::set<const BaseRenderer*>{levels[cases[i].level][0]}, drawn) << "camera at " << cases[i].distance;
  }

  // The quality level's maximum level and bias reach the groups through the
  // manager: the near camera now starts at level 1, and a bias of 0.4 moves
  // the far camera past the coarsest level.
  GetLODGroupManager().SetMaximumLOD(1);
  cameras[0]->Cull(*cameras[0], true, false);
  ASSERT_EQ(1u, cameras[0]->GetVisibleNodes().size());
  EXPECT_EQ(levels[1][0], cameras[0]->GetVisibleNodes()[0].renderer);
  GetLODGroupManager().SetLODBias(0.4f);
  // With a 60 degree field of view this is 5 * 1.155 / 0.4 = 14.4, beyond the last distance of 10.
  cameras[1]->Cull(*cameras[1], true, false);
  EXPECT_TRUE(cameras[1]->GetVisibleNodes().empty());
}
