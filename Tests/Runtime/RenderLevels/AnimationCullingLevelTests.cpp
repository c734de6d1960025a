// Animation culling in the running player: levels with a camera and
// characters whose animation plays a looping clip that moves their "Arm"
// child along x, culled by their renderers or by bounds. Frames run the
// whole player loop on a hand-moved clock; the camera turns or the
// characters move to change what is seen. Events of the clip reach a
// recording dispatch installed after start-up.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Tests/Runtime/RenderLevels/AnimatedLevelTest.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
// The wave clip's arm; its event "Mark" sits at 0.5 s.
constexpr float kCulledArmSpeed = kWaveArmSpeed;
constexpr float kCullingTurnPi = 3.14159265f;

// What the clip's events did: each call, whether a scene cull was running.
struct CulledEventCall
{
  std::string function;
  bool insideCull;
};
std::vector<CulledEventCall> gCulledEventCalls;

void RecordCulledEvent(AnimationEvent& event, AnimationState&, Animation*)
{
  Scene* scene = GetScenePtr();
  gCulledEventCalls.push_back({event.functionName.c_str(), scene != nullptr && scene->GetCullingDepth() > 0});
}

struct CharacterDesc
{
  const char* name;
  Vector3f position;
  int32_t cullingType;
  // The renderers' game objects, children of the character at these
  // offsets; an empty name puts the renderer on the character itself.
  std::vector<std::pair<const char*, Vector3f>> renderers;
  GameObject* parent = nullptr;
};

class AnimationCullingLevelTest : public AnimatedLevelTest
{
protected:
  void SetUp() override
  {
    AnimatedLevelTest::SetUp();
    gCulledEventCalls.clear();
  }

  // The camera, the clip and the shared assets of a level.
  void BeginLevel()
  {
    m_Assets = std::make_unique<PlainTriangleAssets>(AddPlainTriangleAssets(*m_Scene));
    m_Clip = &NewWaveClip(*m_Scene);
    // The arm's reach, in the character's space.
    m_Clip->SetBounds(AABB(Vector3f(1, 0, 0), Vector3f(1.5f, 0.5f, 0.5f)));
    AnimationEvent mark;
    mark.time = 0.5f;
    mark.functionName = "Mark";
    m_Clip->AddEvent(mark);
    GameObject& eye = m_Scene->AddGameObject("Camera", Vector3f::zero);
    m_Camera = &static_cast<Camera&>(m_Scene->AddComponent(eye, Camera::kClassID));
  }

  void AddRendererTo(GameObject& gameObject)
  {
    static_cast<MeshFilter&>(m_Scene->AddComponent(gameObject, MeshFilter::kClassID)).SetSharedMesh(PPtr<Mesh>(&m_Assets->mesh));
    MeshRenderer& renderer = static_cast<MeshRenderer&>(m_Scene->AddComponent(gameObject, MeshRenderer::kClassID));
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(&m_Assets->material), 0);
  }

  GameObject& AddCharacter(const CharacterDesc& character)
  {
    GameObject& body = m_Scene->AddGameObject(character.name, character.position, character.parent);
    m_Scene->AddGameObject("Arm", Vector3f::zero, &body);
    for (const auto& [name, offset] : character.renderers)
      AddRendererTo(*name == '\0' ? body : m_Scene->AddGameObject(name, offset, &body));
    Animation& animation = static_cast<Animation&>(m_Scene->AddComponent(body, Animation::kClassID));
    animation.SetClip(m_Clip);
    Animation::Animations clips{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    clips.push_back(PPtr<AnimationClip>(m_Clip));
    animation.SetClips(clips);
    animation.SetCullingType(character.cullingType);
    return body;
  }

  void StartLevel()
  {
    WriteSingleLevel(m_Folder, "Assets/Culling.scene", *m_Scene);
    // The written objects go before the engine starts on their copies.
    m_Assets.reset();
    m_Scene.reset();
    StartAndLoad();
    AnimationState::SetEventDispatch(&RecordCulledEvent);
    m_PlayStart = GetTimeManager().GetCurTime();
  }

  static GameObject& Find(const char* name)
  {
    dynamic_array<Object*> objects(kMemTempAlloc);
    CollectObjectsOfClass(GameObject::kClassID, &objects, true);
    for (Object* object : objects)
      if (std::string(object->GetName()) == name)
        return *static_cast<GameObject*>(object);
    ADD_FAILURE() << "no game object " << name;
    std::abort();
  }
  static Transform& TransformOf(const char* name) { return *Find(name).QueryComponent<Transform>(); }
  static Animation& AnimationOf(const char* name) { return *Find(name).QueryComponent<Animation>(); }
  // The arm of the named character.
  static float ArmX(const char* name)
  {
    Transform& body = TransformOf(name);
    for (size_t i = 0; i < body.GetChildrenCount(); ++i)
      if (std::string(body.GetChild(i)->GetName()) == "Arm")
        return body.GetChild(i)->GetLocalPosition().x;
    ADD_FAILURE() << name << " has no arm";
    return NAN;
  }
  // Where the looping arm is after playing since the level loaded.
  float CaughtUpArmX() const
  {
    return std::fmod(kCulledArmSpeed * float(GetTimeManager().GetCurTime() - m_PlayStart), kCulledArmSpeed);
  }
  static void TurnCamera(float degreesAboutY)
  {
    TransformOf("Camera").SetRotation(EulerToQuaternion(Vector3f(0, degreesAboutY * kCullingTurnPi / 180.0f, 0)));
  }
  std::unique_ptr<DataScene> m_Scene = std::make_unique<DataScene>();
  std::unique_ptr<PlainTriangleAssets> m_Assets;
  AnimationClip* m_Clip = nullptr;
  Camera* m_Camera = nullptr;
  double m_PlayStart = 0.0;
};
}

// The camera looks along +z; a character behind it is culled while the
// camera looks away, and catches up the moment the camera turns to it.
TEST_F(AnimationCullingLevelTest, ACameraTurningTowardARendererCulledCharacterCatchesItUpInsideTheCull)
{
  BeginLevel();
  AddCharacter({"Hero", Vector3f(0, 0, -10), Animation::kCulling_BasedOnRenderers, {{"", Vector3f::zero}}});
  StartLevel();
  Animation& animation = AnimationOf("Hero");
  ASSERT_TRUE(animation.IsPlayingByName("Wave"));
  EXPECT_EQ(1u, animation.GetCulledRenderers().size());

  for (int frame = 0; frame < 8; ++frame)
  {
    Frame(0.15);
    EXPECT_FALSE(animation.GetManagerNode().IsInList()) << "frame " << frame;
    EXPECT_EQ(0.0f, ArmX("Hero")) << "frame " << frame << ": the bone stays still off screen";
  }
  EXPECT_TRUE(gCulledEventCalls.empty());

  TurnCamera(180.0f);
  Frame(0.15);
  ASSERT_GT(GetTimeManager().GetCurTime() - m_PlayStart, 1.0) << "the culled time passes the event once";
  EXPECT_TRUE(animation.GetVisible());
  EXPECT_TRUE(animation.GetManagerNode().IsInList());
  EXPECT_NEAR(CaughtUpArmX(), ArmX("Hero"), 1e-3f) << "the bone jumps to the caught-up pose";
  ASSERT_EQ(1u, gCulledEventCalls.size()) << "the culled time's event fires at the catch-up";
  EXPECT_EQ("Mark", gCulledEventCalls[0].function);
  EXPECT_TRUE(gCulledEventCalls[0].insideCull);

  // In view it plays on every frame.
  Frame(0.15);
  EXPECT_NEAR(CaughtUpArmX(), ArmX("Hero"), 1e-3f);

  // Turned away again: the renderer's became-invisible notice at the start
  // of the second frame takes the animation out of the lists.
  TurnCamera(0.0f);
  Frame(0.15);
  Frame(0.15);
  EXPECT_FALSE(animation.GetVisible());
  EXPECT_FALSE(animation.GetManagerNode().IsInList());
  const float stopped = ArmX("Hero");
  Frame(0.15);
  EXPECT_EQ(stopped, ArmX("Hero"));
}

// Two renderers: one leaving the view keeps the animation running while the
// other is seen; the last one leaving stops it.
TEST_F(AnimationCullingLevelTest, WithTwoRenderersTheAnimationStaysVisibleWhileEitherIsSeen)
{
  BeginLevel();
  AddCharacter({"Pair", Vector3f(0, 0, 10), Animation::kCulling_BasedOnRenderers,
                {{"Left", Vector3f(-2, 0, 0)}, {"Right", Vector3f(2, 0, 0)}}});
  StartLevel();
  Animation& animation = AnimationOf("Pair");
  EXPECT_EQ(2u, animation.GetCulledRenderers().size());
  Frame(0.1);
  ASSERT_TRUE(animation.GetVisible());

  struct Step
  {
    const char* moved;
    bool visibleAfter;
  };
  for (const Step& step : {Step{"Left", true}, Step{"Right", false}})
  {
    // Behind the camera, where it stays.
    TransformOf(step.moved).SetPosition(Vector3f(0, 0, -20));
    Frame(0.1);
    Frame(0.1);
    EXPECT_EQ(step.visibleAfter, animation.GetVisible()) << step.moved << " left the view";
    EXPECT_EQ(step.visibleAfter, animation.GetManagerNode().IsInList()) << step.moved << " left the view";
  }
}

// A character inside another's hierarchy, both culled by renderers: the
// one collected second finds a renderer taken and animates always, said
// once as a plain log naming it.
TEST_F(AnimationCullingLevelTest, NestedRendererCulledAnimationsTurnOneOffWithOneLog)
{
  BeginLevel();
  GameObject& outer = AddCharacter({"Outer", Vector3f(0, 0, 10), Animation::kCulling_BasedOnRenderers, {{"", Vector3f::zero}}});
  AddCharacter({"Inner", Vector3f(0, 0, 0), Animation::kCulling_BasedOnRenderers, {{"", Vector3f::zero}}, &outer});
  LogCapture log;
  StartLevel();
  for (int frame = 0; frame < 3; ++frame)
    Frame(0.1);

  Animation& outerAnimation = AnimationOf("Outer");
  Animation& innerAnimation = AnimationOf("Inner");
  const bool outerOff = outerAnimation.GetCullingType() == Animation::kCulling_AlwaysAnimate;
  Animation& off = outerOff ? outerAnimation : innerAnimation;
  Animation& kept = outerOff ? innerAnimation : outerAnimation;
  EXPECT_EQ(Animation::kCulling_AlwaysAnimate, off.GetCullingType());
  EXPECT_EQ(Animation::kCulling_BasedOnRenderers, kept.GetCullingType());
  EXPECT_TRUE(off.GetCulledRenderers().empty());
  EXPECT_FALSE(kept.GetCulledRenderers().empty()) << "the other component keeps its renderers";
  for (Renderer* renderer : kept.GetCulledRenderers())
    EXPECT_EQ(static_cast<CullingAnimation*>(&kept), renderer->GetCullingAnimation());

  std::vector<LogCapture::Entry> entries = log.TakeEntries();
  const std::string expected = std::string("Multiple visibility culling animations in the same hierarchy, animation culling "
                                           "for animation component in ") +
                               off.GetGameObject().GetName() + " will be turned off.";
  int32_t found = 0;
  for (const LogCapture::Entry& entry : entries)
  {
    if (entry.message.find("Multiple visibility culling") == std::string::npos)
      continue;
    ++found;
    EXPECT_EQ(expected, entry.message);
    EXPECT_EQ(kLogTypeLog, entry.type);
  }
  EXPECT_EQ(1, found);
}

// Destroying a culling renderer takes it off the list; the flag stays until
// the next report. Switching a culled component to always animate resumes
// it in the next frame.
TEST_F(AnimationCullingLevelTest, ADestroyedRendererLeavesTheListAndAnAlwaysAnimateSwitchResumesNextFrame)
{
  BeginLevel();
  AddCharacter({"Seen", Vector3f(0, 0, 10), Animation::kCulling_BasedOnRenderers, {{"Left", Vector3f(-1, 0, 0)}, {"Right", Vector3f(1, 0, 0)}}});
  AddCharacter({"Hidden", Vector3f(0, 0, -10), Animation::kCulling_BasedOnRenderers, {{"", Vector3f::zero}}});
  StartLevel();
  Frame(0.1);
  Animation& seen = AnimationOf("Seen");
  ASSERT_TRUE(seen.GetVisible());
  Renderer& left = *Find("Left").QueryComponent<Renderer>();
  DestroyObjectImmediate(&left.GetGameObject());
  ASSERT_EQ(1u, seen.GetCulledRenderers().size());
  EXPECT_EQ(static_cast<Renderer*>(Find("Right").QueryComponent<MeshRenderer>()), seen.GetCulledRenderers()[0]);
  EXPECT_TRUE(seen.GetVisible());
  Frame(0.1);
  EXPECT_TRUE(seen.GetVisible());

  Animation& hidden = AnimationOf("Hidden");
  Frame(0.1);
  ASSERT_FALSE(hidden.GetManagerNode().IsInList());
  ASSERT_EQ(0.0f, ArmX("Hidden"));
  hidden.SetCullingType(Animation::kCulling_AlwaysAnimate);
  EXPECT_TRUE(hidden.GetManagerNode().IsInList());
  EXPECT_TRUE(hidden.GetCulledRenderers().empty());
  EXPECT_EQ(nullptr, Find("Hidden").QueryComponent<MeshRenderer>()->GetCullingAnimation());
  Frame(0.1);
  EXPECT_NEAR(CaughtUpArmX(), ArmX("Hidden"), 1e-3f);
}

// Bounds culling through the cameras of the player loop.
TEST_F(AnimationCullingLevelTest, BoundsCulledAnimationsFollowWhatTheCameraSees)
{
  BeginLevel();
  // Layer 9 is outside the camera's mask.
  m_Camera->SetCullingMask(~(1u << 9));
  AddCharacter({"InView", Vector3f(0, 0, 10), Animation::kCulling_BasedOnClipBounds, {}});
  AddCharacter({"Behind", Vector3f(0, 0, -10), Animation::kCulling_BasedOnClipBounds, {}});
  GameObject& masked = AddCharacter({"Masked", Vector3f(0, 0, 10), Animation::kCulling_BasedOnClipBounds, {}});
  masked.SetLayer(9);
  // Only the clip's reach, 2.5 units to the right of the centre, is in view.
  AddCharacter({"ReachInView", Vector3f(-8.0f, 0, 8), Animation::kCulling_BasedOnClipBounds, {}});
  GameObject& user = AddCharacter({"UserBox", Vector3f(0, 0, -10), Animation::kCulling_BasedOnUserBounds, {}});
  user.QueryComponent<Animation>()->SetLocalBounds(AABB(Vector3f(0, 0, 20), Vector3f(1, 1, 1)));
  StartLevel();
  Frame(0.1);
  Frame(0.1);

  struct Expectation
  {
    const char* name;
    bool animates;
  };
  const Expectation expected[] = {
    {"InView", true}, {"Behind", false}, {"Masked", false}, {"ReachInView", true}, {"UserBox", true},
  };
  for (const Expectation& e : expected)
  {
    Animation& animation = AnimationOf(e.name);
    EXPECT_EQ(e.animates, animation.GetManagerNode().IsInList()) << e.name;
    if (e.animates)
      EXPECT_NEAR(CaughtUpArmX(), ArmX(e.name), 1e-3f) << e.name;
    else
      EXPECT_EQ(0.0f, ArmX(e.name)) << e.name;
  }

  // Moved out of view: one more update at most, then still from the next
  // camera's culling on.
  TransformOf("InView").SetPosition(Vector3f(0, 0, -30));
  Frame(0.1);
  Frame(0.1);
  EXPECT_FALSE(AnimationOf("InView").GetManagerNode().IsInList());
  const float stopped = ArmX("InView");
  Frame(0.1);
  EXPECT_EQ(stopped, ArmX("InView"));
  // And back in view, caught up inside the cull.
  TransformOf("InView").SetPosition(Vector3f(0, 0, 10));
  Frame(0.1);
  EXPECT_NEAR(CaughtUpArmX(), ArmX("InView"), 1e-3f);
}

// World culling bounds from the character's matrix, hand-computed: the
// parent at (10, 0, 0), turned 90 degrees about y (x goes to -z, z to x) and
// scaled (2, 1, 1); the character at (0, 0, 1) under it.
TEST_F(AnimationCullingLevelTest, WorldCullingBoundsFollowARotatedScaledParentAndMissingClipsCullAPoint)
{
  BeginLevel();
  GameObject& parent = m_Scene->AddGameObject("Parent", Vector3f(10, 0, 0));
  Transform& parentTransform = *parent.QueryComponent<Transform>();
  parentTransform.SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), kCullingTurnPi / 2.0f));
  parentTransform.SetLocalScale(Vector3f(2, 1, 1));
  GameObject& user = AddCharacter({"User", Vector3f(0, 0, 1), Animation::kCulling_AlwaysAnimate, {}, &parent});
  user.QueryComponent<Animation>()->SetLocalBounds(AABB(Vector3f(1, 0, 0), Vector3f(1, 2, 3)));
  AddCharacter({"Clips", Vector3f(0, 0, 1), Animation::kCulling_BasedOnClipBounds, {}, &parent});
  // A clip list whose only entry resolves to nothing, in view and out of it.
  for (const auto& [name, z] : {std::pair{"NoClipSeen", 10.0f}, std::pair{"NoClipBehind", -10.0f}})
  {
    GameObject& gameObject = m_Scene->AddGameObject(name, Vector3f(3, 0, z));
    Animation& animation = static_cast<Animation&>(m_Scene->AddComponent(gameObject, Animation::kClassID));
    Animation::Animations missing{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    missing.push_back(PPtr<AnimationClip>());
    animation.SetClips(missing);
    animation.SetCullingType(Animation::kCulling_BasedOnClipBounds);
  }
  StartLevel();
  Frame(0.1);

  const AABB userBounds = AnimationOf("User").GetWorldCullingBounds();
  EXPECT_TRUE(CompareApproximately(Vector3f(11, 0, -2), userBounds.GetCenter(), 1e-4f));
  EXPECT_TRUE(CompareApproximately(Vector3f(3, 2, 2), userBounds.GetExtent(), 1e-4f));
  // The clip's box: centre (1, 0, 0), extent (1.5, 0.5, 0.5).
  const AABB clipBounds = AnimationOf("Clips").GetWorldCullingBounds();
  EXPECT_TRUE(CompareApproximately(Vector3f(11, 0, -2), clipBounds.GetCenter(), 1e-4f));
  EXPECT_TRUE(CompareApproximately(Vector3f(0.5f, 0.5f, 3), clipBounds.GetExtent(), 1e-4f));

  for (const auto& [name, seen] : {std::pair{"NoClipSeen", true}, std::pair{"NoClipBehind", false}})
  {
    Animation& animation = AnimationOf(name);
    EXPECT_EQ(AABB::zero, animation.GetLocalBounds()) << name;
    EXPECT_EQ(AABB(TransformOf(name).GetPosition(), Vector3f::zero), animation.GetWorldCullingBounds()) << name;
    EXPECT_EQ(seen, animation.GetVisible()) << name;
  }
}

// A bounds-culled character kept across a level load joins the new level's
// scene: the next level's camera sees it and animates it, and stops it when
// it leaves that camera's view.
TEST_F(AnimationCullingLevelTest, ABoundsCulledAnimationKeptAcrossALevelLoadIsCulledByTheNewScene)
{
  BeginLevel();
  AddCharacter({"Kept", Vector3f(0, 0, 10), Animation::kCulling_BasedOnClipBounds, {}});
  {
    SerializedFileWriter writer;
    GlobalManagerSet managers(writer, {});
    BuildSettings& settings = *static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot));
    settings.levels = {"Assets/Culling.scene", "Assets/Next.scene"};
    settings.enableDynamicBatching = false;
    m_Scene->AddTo(writer, kFirstScenePathID);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("mainData")), &error)) << error;
  }
  {
    SerializedFileWriter writer;
    DataScene next;
    next.AddComponent(next.AddGameObject("NextCamera", Vector3f::zero), Camera::kClassID);
    next.AddTo(writer, 1);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("level0")), &error)) << error;
  }
  m_Assets.reset();
  m_Scene.reset();
  StartAndLoad();
  Frame(0.1);
  Animation& kept = AnimationOf("Kept");
  ASSERT_TRUE(kept.GetManagerNode().IsInList());
  const int32_t firstScene = GetScenePtr()->GetInstanceID();

  DontDestroyOnLoad(Find("Kept"));
  AsyncOperation* load = LoadLevelFromScript("", 1, false, true);
  ASSERT_NE(nullptr, load);
  GetPreloadManager().WaitForAllAsyncOperationsToComplete();
  load->Release();
  ASSERT_EQ(1, GetLoadedLevel());
  Scene* next = GetScenePtr();
  ASSERT_NE(nullptr, next);
  EXPECT_NE(firstScene, next->GetInstanceID()) << "the level brought its own scene";
  EXPECT_TRUE(kept.sceneCullingLink.IsInList());
  bool listed = false;
  for (ListNode<CullingAnimation>& node : next->GetBoundsCulledAnimations())
    listed |= node.GetData() == static_cast<CullingAnimation*>(&kept);
  EXPECT_TRUE(listed) << "the kept animation is in the new scene's list";

  Frame(0.1);
  Frame(0.1);
  EXPECT_TRUE(kept.GetManagerNode().IsInList()) << "seen by the next level's camera";
  TransformOf("Kept").SetPosition(Vector3f(0, 0, -30));
  Frame(0.1);
  Frame(0.1);
  EXPECT_FALSE(kept.GetManagerNode().IsInList()) << "culled by the next level's camera";
  const float stopped = ArmX("Kept");
  Frame(0.1);
  EXPECT_EQ(stopped, ArmX("Kept"));
}
