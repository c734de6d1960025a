// The animation bindings as scripts use them: compiled C# calls every bound
// member of curves, clips, events, the component and its states, the errors
// each raises, and a behaviour that builds clips with SetCurve and plays,
// cross-fades and answers their events in whole player frames.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
class AnimationScriptBindings : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    SetDelayedCallClock(DelayedCallClock{nullptr, nullptr});
    m_Rig.Start();
    // As the player's class start-up: the manager's update and the events' dispatch.
    Animation::InitializeClass();
    AnimationManager::InitializeClass();
    m_AnimationManager = static_cast<AnimationManager*>(
      CreateObjectOfClass(AnimationManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kAnimationManagerSlot, m_AnimationManager);
    m_Calls = GameClass("BrimoTests", "AnimationScriptCalls");
  }
  void TearDown() override
  {
    ScriptBehaviourTest::TearDown();
    for (int32_t id : m_Clips)
      DestroyObjectById(id);
    SetManagerInSlot(kAnimationManagerSlot, nullptr);
    DeleteObject(m_AnimationManager);
    AnimationManager::CleanupClass();
    Animation::CleanupClass();
    m_Rig.Stop();
  }

  // A clip moving "Arm" along x from 0 to 1 over the length given.
  AnimationClip& NewClip(const char* name, float length)
  {
    auto* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName(name);
    Vector3Curve record;
    record.path = "Arm";
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(length, Vector3f(1, 0, 0)));
    clip->GetPositionCurves().push_back(record);
    clip->ClipWasModified();
    m_Clips.push_back(clip->GetInstanceID());
    return *clip;
  }

  Animation& NewAnimation(GameObject& owner)
  {
    return *static_cast<Animation*>(AddComponent(owner, Animation::kClassID, nullptr, nullptr));
  }

  std::string Call(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticString(m_Calls, method, arguments.data(), int32_t(arguments.size()));
  }

  bool Logged(const std::string& text)
  {
    bool found = false;
    for (const LogCapture::Entry& entry : m_Log.TakeEntries())
      found |= entry.message.find(text) != std::string::npos;
    return found;
  }

  PlayerLoopRig m_Rig;
  AnimationManager* m_AnimationManager = nullptr;
  MonoClass* m_Calls = nullptr;
  std::vector<int32_t> m_Clips;
};
}

// Keys out of order are sorted; a key at an existing time is refused with
// -1; pre and post wrap modes other than loop and ping-pong read back as
// clamp forever (8).
TEST_F(AnimationScriptBindings, EveryCurveMemberAsAScriptCallsIt)
{
  EXPECT_EQ("sorted 0=0,1=10,2=20 length 3 | add 0.5 1 add 1 -1 0=0,0.5=5,1=10,2=20 | addKey 4 again -1 | "
            "move 3 0.5=5,1=10,2=20,2.5=25,3=30 | removed 1=10,2=20,2.5=25,3=30 key1 20 | smoothed 0 0 at 0.5 0.5 | "
            "wraps Loop PingPong at 3 1 at -0.5 0.5 | other 8 8 | empty 0 0",
            Call("Curves"));
}

// A new clip's range is (0, 1); curves and events widen it. A script-made
// event starts at time 0 with empty strings and no state.
TEST_F(AnimationScriptBindings, EveryClipAndEventMemberAsAScriptCallsIt)
{
  EXPECT_EQ("new 1 60 Default | curves 2 Loop 1 1 | event 0 [][][] True True 0 0 RequireReceiver | "
            "set text True DontRequireReceiver length 3 | cleared 3",
            Call("Clips"));
  EXPECT_FALSE(Logged("rror")) << "no error on the way";
}

TEST_F(AnimationScriptBindings, EachMistakeRaisesOrLogsItsOwnError)
{
  GameObject& owner = NewTransformGameObject("Owner");
  Animation& animation = NewAnimation(owner);
  AnimationClip& clip = NewClip("Base", 1.0f);
  animation.AddClip(clip, "Base");
  void* arguments[] = {ObjectToScriptObject(&animation), ObjectToScriptObject(&clip)};
  const std::string lines[] = {
    "SetCurve null type: NullReferenceException: (null)",
    "SetCurve script without script: none",
    "AddEvent null: NullReferenceException: (null)",
    "curve key -1: IndexOutOfRangeException: ",
    "curve key count: IndexOutOfRangeException: ",
    "MoveKey past: IndexOutOfRangeException: ",
    "RemoveKey -1: IndexOutOfRangeException: ",
    "SmoothTangents past: IndexOutOfRangeException: ",
    "state before the first: BrimoException: Animation State out of bounds!",
    "state past the last: BrimoException: Animation State out of bounds!",
    "AddClip null: NullReferenceException: ",
    "RemoveClip null: NullReferenceException: ",
    "missing state name: none",
    "mixing null: NullReferenceException: ",
  };
  std::string expected;
  for (const std::string& line : lines)
    expected += (expected.empty() ? "" : "\n") + line;
  EXPECT_EQ(expected, Call("Errors", {arguments[0], arguments[1]}));
  const std::vector<LogCapture::Entry> entries = m_Log.TakeEntries();
  auto logged = [&entries](const char* text) {
    for (const LogCapture::Entry& entry : entries)
      if (entry.message.find(text) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(logged("The script class couldn't be found"));
  EXPECT_TRUE(logged("nothing")) << "the component logs the missing state's name";
  EXPECT_EQ(1, animation.GetClipCount()) << "a refused clip call changes nothing";
  EXPECT_EQ(1u, clip.GetFloatCurves().size() + clip.GetPositionCurves().size()) << "no curve added by a refused SetCurve";

  void* gone[] = {arguments[0], mono_string_new_wrapper("Base")};
  EXPECT_EQ("NullReferenceException: ", Call("GoneState", {gone[0], gone[1]})) << "a state whose clip was removed";
}

// The component's settings, playback calls and states as a script drives
// them; each value is read back through the bindings. A clip added under
// another name or with a frame range plays as a copy, so removing the
// original leaves the cut and its queued clone.
TEST_F(AnimationScriptBindings, EveryComponentAndStateMemberAsAScriptCallsIt)
{
  GameObject& owner = NewTransformGameObject("Owner");
  GameObject& arm = NewTransformGameObject("Arm");
  arm.QueryComponent<Transform>()->SetParent(owner.QueryComponent<Transform>());
  Animation& animation = NewAnimation(owner);
  // Added under their own names, the states play these clips themselves.
  AnimationClip& first = NewClip("Base", 2.0f);
  AnimationClip& second = NewClip("Wave", 1.0f);
  void* arguments[] = {ObjectToScriptObject(&animation), ObjectToScriptObject(&first), ObjectToScriptObject(&second),
                       ObjectToScriptObject(arm.QueryComponent<Transform>())};
  const std::string log = Call("Component", {arguments[0], arguments[1], arguments[2], arguments[3]});
  EXPECT_EQ("clips 3 states Base,Wave,Cut | default True True True stopped False | play True True False | "
            "state True 0.5 PingPong 0.5 0.25 2 1 2 3 Additive Renamed True True True | normalized 0.5 1 0.5 | "
            "rewound 0 0 | queued True True True | settings Loop Loop False True | "
            "culling BasedOnClipBounds False BasedOnUserBounds False BasedOnRenderers AlwaysAnimate | removed 2 Renamed,Cut,Cut - Queued Clone True",
            log);
  EXPECT_EQ(1u, animation.GetSyncedLayers().count(3));
}

// One state answers with one wrapper while a script holds it; once nothing
// does, a collection takes it and the next read makes a new, working one.
TEST_F(AnimationScriptBindings, AStatesWrapperIsKeptWhileHeldAndRemadeAfterACollection)
{
  GameObject& owner = NewTransformGameObject("Owner");
  Animation& animation = NewAnimation(owner);
  animation.AddClip(NewClip("Base", 2.0f), "Base");
  void* arguments[] = {ObjectToScriptObject(&animation), mono_string_new_wrapper("Base")};
  EXPECT_EQ("True", Call("SameWrapper", {arguments[0], arguments[1]}));
  EXPECT_EQ("collected True, renewed 2", Call("CollectedAndRenewed", {arguments[0], arguments[1]}));
}

// In whole player frames: a behaviour builds two clips with SetCurve on its
// own localPosition.x and plays the first; the transform follows frame by
// frame, the event it added calls its handler once, whose event may not be
// changed, and a cross-fade moves the weights over the fade length.
TEST_F(AnimationScriptBindings, AClipBuiltBySetCurvePlaysCrossFadesAndCallsItsEventInThePlayer)
{
  GameObject& owner = NewTransformGameObject("Mover");
  Animation& animation = NewAnimation(owner);
  animation.SetPlayAutomatically(false);
  Add(owner, Script("ClipBuilder"));
  MonoClass* builder = GameClass("BrimoTests", "ClipBuilder");
  auto handlerLog = [builder]() { return CallStaticString(builder, "TakeLog", nullptr, 0); };
  handlerLog();

  Transform& transform = *owner.QueryComponent<Transform>();
  m_Rig.Frame(true);
  ASSERT_EQ(2, animation.GetClipCount()) << "Start built and added the clips";
  AnimationState* slide = animation.GetState("slide");
  ASSERT_NE(nullptr, slide);
  EXPECT_TRUE(slide->GetEnabled());
  const std::string ping = "Ping 7 half slide | BrimoException: AnimationEvents sent by an Animation Event callback may not "
                           "modify the AnimationEvent data";
  float previous = transform.GetLocalPosition().x;
  int firedAt = -1;
  for (int frame = 1; frame <= 30; ++frame)
  {
    const double before = slide->GetTime();
    m_Rig.Frame(true);
    const float x = transform.GetLocalPosition().x;
    EXPECT_NEAR(0.02f, x - previous, 1e-4f) << "frame " << frame << ": x follows the clip's 1 unit a second";
    previous = x;
    // The event at 0.5 s fires in the frame whose step passes it, once.
    const std::string seen = handlerLog();
    if (firedAt < 0 && !seen.empty())
    {
      firedAt = frame;
      EXPECT_LE(before, 0.5) << "frame " << frame;
      EXPECT_GE(slide->GetTime(), 0.5 - 1e-6) << "frame " << frame;
    }
    EXPECT_EQ(frame == firedAt ? ping : "", seen) << "frame " << frame;
  }
  EXPECT_NE(-1, firedAt);
  EXPECT_EQ("set BrimoException: AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data | "
            "get NullReferenceException: Animation Event is out of scope",
            Call("HandedAfterCall"));

  void* fade[] = {ObjectToScriptObject(&animation), nullptr};
  float fadeLength = 0.2f;
  fade[1] = &fadeLength;
  CallStaticString(builder, "CrossFadeBack", fade, 2);
  AnimationState* back = animation.GetState("back");
  ASSERT_NE(nullptr, back);
  for (int frame = 1; frame <= 10; ++frame)
  {
    m_Rig.Frame(true);
    SCOPED_TRACE(frame);
    EXPECT_NEAR(0.1f * float(frame), back->GetWeight(), 1e-3f);
    EXPECT_NEAR(1.0f - 0.1f * float(frame), slide->GetWeight(), 1e-3f);
  }
  m_Rig.Frame(true);
  EXPECT_FALSE(slide->GetEnabled()) << "the faded-out state stops";
  EXPECT_FLOAT_EQ(1.0f, back->GetWeight());
}

// GameObject.SampleAnimation writes a script-made clip's pose at the time
// given, without a component or a frame.
TEST_F(AnimationScriptBindings, SampleAnimationPosesAGameObjectWithAScriptMadeClip)
{
  GameObject& target = NewTransformGameObject("Target");
  GameObject& arm = NewTransformGameObject("Arm");
  arm.QueryComponent<Transform>()->SetParent(target.QueryComponent<Transform>());
  void* arguments[] = {ObjectToScriptObject(&target), nullptr};
  float time = 1.5f;
  arguments[1] = &time;
  EXPECT_EQ("posed", Call("Pose", {arguments[0], arguments[1]}));
  EXPECT_NEAR(3.0f, arm.QueryComponent<Transform>()->GetLocalPosition().x, 1e-5f);
  EXPECT_FLOAT_EQ(0.0f, target.QueryComponent<Transform>()->GetLocalPosition().x);
}

// The event's source flag is read at a fixed place: the 32-bit field right
// after the record pointer (24 bytes in on a 64-bit runtime). An engine
// assembly whose AnimationEvent lacks it has no usable wrapper layout.
TEST_F(AnimationScriptBindings, TheEventsSourceFlagFollowsItsPointerOrTheLayoutIsRefused)
{
  const CommonScriptingClasses& classes = m_Manager->GetCommonClasses();
  MonoClassField* source = mono_class_get_field_from_name(classes.animationEvent, "m_Source");
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(2 * sizeof(void*) + sizeof(void*), size_t(mono_field_get_offset(source)));

  CommonScriptingClasses withoutFlag = classes;
  withoutFlag.animationEvent = classes.animationState;
  EXPECT_FALSE(ReadScriptingWrapperLayout(withoutFlag));
  EXPECT_TRUE(Logged("AnimationEvent does not have the wrapper layout the player needs: a 32-bit m_Source right after m_Ptr"));
  EXPECT_FALSE(GetScriptingWrapperLayout().valid);
  EXPECT_TRUE(ReadScriptingWrapperLayout(classes));
}
