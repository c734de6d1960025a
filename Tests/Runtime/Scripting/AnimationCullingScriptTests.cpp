// Animation culling from scripts: the culling properties as a script sets
// and reads them, and a compiled event handler that destroys renderers while
// a camera's culling catches their animation up, in whole player frames.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
// Runs scripts against a real scene, animation manager and player loop to check how culling turns
// an animation off and on. SetUp starts the loop rig, registers the classes' loop steps and puts
// both managers in their slots; TearDown undoes this from the other end, after the base class has
// removed the objects. The tests build a rig and a looping clip with the helpers, then either let
// a script switch culling types or drive whole frames with a turning camera, and judge by the log
// and the list memberships.
class AnimationCullingScripts : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    SetDelayedCallClock(DelayedCallClock{nullptr, nullptr});
    m_Rig.Start();
    // As the player's class start-up: the scene's visibility step, the
    // renderers' update, the animation update and the events' dispatch.
    Scene::InitializeClass();
    // The renderers' update is hooked by hand, while the classes around it are set up through
    // their own InitializeClass.
    GetPlayerLoopHooks().updateDirtyRenderers = &UpdateDirtyRenderers;
    Animation::InitializeClass();
    AnimationManager::InitializeClass();
    // The scene is a member of the fixture, so the slot borrows it: TearDown clears the slot but
    // does not delete the scene.
    SetManagerInSlot(kSceneSlot, &m_Scene);
    m_AnimationManager = static_cast<AnimationManager*>(
      CreateObjectOfClass(AnimationManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kAnimationManagerSlot, m_AnimationManager);
  }
  void TearDown() override
  {
    // The base class goes first, while the scene and the animation manager are still in their
    // slots for components that unlink themselves as they are destroyed.
    ScriptBehaviourTest::TearDown();
    for (int32_t id : m_Clips)
      DestroyObjectById(id);
    SetManagerInSlot(kAnimationManagerSlot, nullptr);
    DeleteObject(m_AnimationManager);
    SetManagerInSlot(kSceneSlot, nullptr);
    // The classes are cleaned up in the reverse of their start-up order, before the rig stops.
    AnimationManager::CleanupClass();
    Animation::CleanupClass();
    Scene::CleanupClass();
    m_Rig.Stop();
  }

  // A looping clip of 1 s moving "Arm", with the events given.
  AnimationClip& NewClip(const std::vector<AnimationEvent>& events)
  {
    auto* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName("Sway");
    clip->SetWrapMode(WrapModeNumber::kLoop);
    Vector3Curve record;
    // The path has to match the name of a child of the animated object; a rig without an "Arm"
    // leaves the curve with nothing to move.
    record.path = "Arm";
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(1.0f, Vector3f(1, 0, 0)));
    clip->GetPositionCurves().push_back(record);
    // A centre and an extent that differ from zero and from the user bounds the script sets, so
    // the test can tell which bounds are in use.
    clip->SetBounds(AABB(Vector3f(1, 0, 0), Vector3f(1.5f, 0.5f, 0.5f)));
    for (const AnimationEvent& event : events)
      clip->AddEvent(event);
    // Called after the curve, the bounds and the events are in place, so the clip takes up the
    // finished content.
    clip->ClipWasModified();
    m_Clips.push_back(clip->GetInstanceID());
    return *clip;
  }

  // Lists the clip without playing it; a test that needs it running calls Play.
  Animation& Animate(GameObject& gameObject, AnimationClip& clip)
  {
    auto* animation = static_cast<Animation*>(AddComponent(gameObject, Animation::kClassID, nullptr, nullptr));
    Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    list.push_back(PPtr<AnimationClip>(&clip));
    animation->SetClips(list);
    return *animation;
  }

  // The local position is set after the parent, so it counts from the parent: (-1, 0, 0) below a
  // rig at (0, 0, 10) lies at (-1, 0, 10).
  GameObject& NewChild(GameObject& parent, const char* name, const Vector3f& position)
  {
    GameObject& child = NewTransformGameObject(name);
    Transform& transform = *child.QueryComponent<Transform>();
    transform.SetParent(parent.QueryComponent<Transform>());
    transform.SetLocalPosition(position);
    return child;
  }

  Camera& NewCamera()
  {
    GameObject& eye = NewTransformGameObject("Eye");
    return *static_cast<Camera*>(AddComponent(eye, Camera::kClassID, nullptr, nullptr));
  }

  // What scripts logged through Debug.Log since the last call.
  std::vector<std::string> Logged()
  {
    std::vector<std::string> lines;
    // Taking the entries empties the capture, so entries of other types are dropped here too and a
    // later call does not see them.
    for (LogCapture::Entry& entry : m_Log.TakeEntries())
      if (entry.type == kLogTypeLog)
        lines.push_back(entry.message);
    return lines;
  }

  PlayerLoopRig m_Rig;
  Scene m_Scene{kMemBaseObject, kCreateObjectDefault};
  AnimationManager* m_AnimationManager = nullptr;
  std::vector<int32_t> m_Clips;
};
}

TEST_F(AnimationCullingScripts, TheCullingPropertiesSwitchTheCullingTypeAsAScriptSetsThem)
{
  GameObject& owner = NewTransformGameObject("Owner");
  Animation& animation = Animate(owner, NewClip({}));
  void* arguments[] = {ObjectToScriptObject(&animation)};
  // Each step reads as culling type, a flag that is True for BasedOnRenderers alone, then the
  // centre and extent of the bounds. These are zero for types without bounds, the clip's own for
  // BasedOnClipBounds, and the script's (1 2 3) for BasedOnUserBounds.
  EXPECT_EQ("AlwaysAnimate False (0 0 0) (0 0 0) | BasedOnRenderers True (0 0 0) (0 0 0) | "
            "BasedOnClipBounds False (1 0 0) (1.5 0.5 0.5) | AlwaysAnimate False (0 0 0) (0 0 0) | "
            "BasedOnUserBounds False (1 2 3) (1 2 3) | BasedOnUserBounds False (1 2 3) (1 2 3)",
            CallStaticString(GameClass("BrimoTests", "AnimationCullingFixtures"), "Steps", arguments, 1));
  EXPECT_EQ(Animation::kCulling_BasedOnUserBounds, animation.GetCullingType());
  // The script passed through two bounds types, clip and user, and moving from one to the other
  // must not link the animation a second time.
  EXPECT_EQ(1, int32_t(m_Scene.GetBoundsCulledAnimations().size())) << "a bounds type links into the scene once";
  bool refused = false;
  for (const LogCapture::Entry& entry : m_Log.TakeEntries())
    refused |= entry.message.find("Unknown animation culling type") != std::string::npos;
  EXPECT_TRUE(refused) << "culling type 7 is refused with an error";
}

// The camera looks away while the rig plays; turned toward it, the camera's
// culling makes the first renderer visible, the animation catches up there
// and the event's handler destroys both renderers' game objects while the
// scene still walks their nodes.
TEST_F(AnimationCullingScripts, AnEventHandlerInsideTheCatchUpDestroysTheRenderersBeingNotified)
{
  AnimationEvent destroy;
  destroy.time = 0.5f;
  destroy.functionName = "DestroyChildren";
  destroy.data = "Left,Right";
  GameObject& rig = NewTransformGameObject("Rig");
  rig.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 10));
  NewChild(rig, "Arm", Vector3f::zero);
  // The renderers stand one unit either side of the rig's centre, and their names are the ones the
  // event's data lists for the handler.
  for (const char* name : {"Left", "Right"})
    AddComponent(NewChild(rig, name, Vector3f(name[0] == 'L' ? -1.0f : 1.0f, 0, 0)), MeshRenderer::kClassID, nullptr, nullptr);
  Add(rig, Script("CulledRendererDestroyer"));
  Animation& animation = Animate(rig, NewClip({destroy}));
  animation.SetCullingType(Animation::kCulling_BasedOnRenderers);
  ASSERT_TRUE(animation.Play("Sway", Animation::kStopAll));
  // Both renderers must be registered with the animation, as its visibility depends on them from
  // here on.
  ASSERT_EQ(2u, animation.GetCulledRenderers().size());

  Camera& camera = NewCamera();
  Transform& eye = *camera.GetGameObject().QueryComponent<Transform>();
  // The angle is in radians: half a turn about y points the camera away from the rig at z = 10.
  eye.SetRotation(EulerToQuaternion(Vector3f(0, 3.14159265f, 0)));
  for (int frame = 0; frame < 40; ++frame)
    m_Rig.Frame();
  // While culled, the animation is out of the manager's list and so is not updated by the frames,
  // which is why the event stays silent.
  EXPECT_FALSE(animation.GetManagerNode().IsInList());
  EXPECT_TRUE(Logged().empty()) << "no event while culled";

  eye.SetRotation(Quaternionf::identity());
  m_Rig.Frame();
  // Exactly one entry: the handler ran once in the catch-up and was not called again when the
  // second renderer's turn came.
  EXPECT_EQ((std::vector<std::string>{"DestroyChildren Left,Right"}), Logged());
  EXPECT_TRUE(animation.GetCulledRenderers().empty());
  // The seen renderer reported leaving the scene as it went, with none left.
  EXPECT_FALSE(animation.GetVisible());
  EXPECT_FALSE(animation.GetManagerNode().IsInList());
  EXPECT_EQ(0u, m_Scene.GetNodeCount()) << "the removals were applied after the camera";
  // Further frames run over the emptied scene, to show that no destroyed renderer's node comes
  // back or is still walked.
  for (int frame = 0; frame < 3; ++frame)
    m_Rig.Frame();
  EXPECT_EQ(0u, m_Scene.GetNodeCount());
}
