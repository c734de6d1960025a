// Animation events calling script methods: compiled behaviours log what they
// receive while an animation plays through the manager's update on a test
// clock; the log shows which handlers ran, in what order, with what
// argument, and what was reported instead.
#include <gtest/gtest.h>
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
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
// Time in seconds that EventClock hands to every AnimationState. It moves only when Frame adds a
// step, so a test decides exactly which event times a frame passes. It outlives a single test,
// which is why SetUp puts it back to 0.
double gEventClockNow = 0.0;
double EventClock()
{
  return gEventClockNow;
}

// Compared as part of whole log lines, so the wording and punctuation here must match the reported
// text exactly.
const char kSignatureError[] = "The function must have either 0 or 1 parameters and the parameter can only be: string, float, "
                               "int, enum, Object and AnimationEvent.";

// Builds the full report for one refused handler: the method and class in the first line, the rule
// about parameters in the second. The two lines form a single log entry, so a case expects one
// string for it.
std::string SignatureError(const char* method, const char* className)
{
  return std::string("Failed to call AnimationEvent ") + method + " of class " + className + ".\n" + kSignatureError;
}

// An animated game object with the receivers, one clip of 1 s with the
// events, played through the animation manager on the test clock.
class AnimationEvents : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    // As the player's class start-up: the event dispatch and the loop hook.
    Animation::InitializeClass();
    AnimationManager::InitializeClass();
    m_AnimationManager = static_cast<AnimationManager*>(
      CreateObjectOfClass(AnimationManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kAnimationManagerSlot, m_AnimationManager);
    // Reset before the clock is installed and before a test plays anything, because the previous
    // test left its own end time here.
    gEventClockNow = 0.0;
    AnimationState::SetClock(&EventClock);
  }
  void TearDown() override
  {
    ScriptBehaviourTest::TearDown();
    // NewClip creates the clips apart from the game objects, so the fixture destroys them itself,
    // by the instance ids it collected.
    for (int32_t id : m_Clips)
      DestroyObjectById(id);
    AnimationState::SetClock(nullptr);
    // The slot is emptied before the manager is deleted, so it never holds a pointer to a dead
    // object. The two class clean-ups then run in the reverse order of their initialization.
    SetManagerInSlot(kAnimationManagerSlot, nullptr);
    DeleteObject(m_AnimationManager);
    AnimationManager::CleanupClass();
    Animation::CleanupClass();
  }

  // Makes a clip that moves the animated object itself, as the curve's path stays empty, along x
  // from 0 to 1 in 1 s. Its name must stay "Dance": Animate plays it and the tests look its state
  // up by that name.
  AnimationClip& NewClip(int32_t wrapMode, const std::vector<AnimationEvent>& events)
  {
    auto* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName("Dance");
    clip->SetWrapMode(wrapMode);
    Vector3Curve record;
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(1.0f, Vector3f(1, 0, 0)));
    clip->GetPositionCurves().push_back(record);
    for (const AnimationEvent& event : events)
      clip->AddEvent(event);
    // Called last, once the curve and the events are all in the clip.
    clip->ClipWasModified();
    m_Clips.push_back(clip->GetInstanceID());
    return *clip;
  }

  // Fills in only the time and the method name. A test sets the arguments it needs on the result
  // and leaves the others at their defaults.
  static AnimationEvent Event(float time, const char* method)
  {
    AnimationEvent event;
    event.time = time;
    event.functionName = method;
    return event;
  }

  // Adds the component, gives it the clip and starts it at the clock's present time. Event times
  // therefore count from this call, and the table tests can go on to the next case without
  // resetting the clock.
  Animation& Animate(GameObject& gameObject, AnimationClip& clip)
  {
    auto* animation = static_cast<Animation*>(AddComponent(gameObject, Animation::kClassID, nullptr, nullptr));
    Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    list.push_back(PPtr<AnimationClip>(&clip));
    animation->SetClips(list);
    EXPECT_TRUE(animation->Play("Dance", Animation::kStopAll));
    return *animation;
  }

  // One player frame: the clock, the animation update, then the coroutines.
  std::vector<std::string> Frame(double seconds)
  {
    // Drops what was logged before this frame, so the returned lines belong to this frame alone.
    m_Log.Take();
    // The clock has to move before the update, which reads it to find how far the states have
    // come.
    gEventClockNow += seconds;
    AdvanceFrame();
    GetPlayerLoopHooks().animationUpdate();
    // Runs after the animation update, so a coroutine that an event has just started is already
    // waiting here. It is still not resumed in that same frame, as the "Steps" test shows.
    m_Delayed.Update(kRunDynamicFrameRate);
    return m_Log.Take();
  }

  AnimationManager* m_AnimationManager = nullptr;
  std::vector<int32_t> m_Clips;
};

typedef std::vector<std::string> Lines;

TEST_F(AnimationEvents, EachCallRunsOnceInTheFrameItsTimePassesAndALoopRepeatsThem)
{
  AnimationEvent number = Event(0.5f, "TakesInt");
  number.intParameter = 5;
  AnimationEvent text = Event(0.8f, "TakesString");
  text.data = "hello";
  AnimationClip& clip = NewClip(WrapModeNumber::kLoop, {Event(0.2f, "NoArgument"), number, text});
  GameObject& dancer = NewTransformGameObject("dancer");
  Add(dancer, Script("EventReceiver"));
  Animate(dancer, clip);

  const Lines expected[] = {
    {"NoArgument"}, {"TakesInt 5"}, {"TakesString hello"}, {"NoArgument"}, {"TakesInt 5"}, {}, {"TakesString hello", "NoArgument"},
  };
  // The clock reaches 0.3, 0.6, 0.9, 1.2, 1.5, 1.6 and 2.25. The fourth and fifth steps land on
  // the event times 0.2 and 0.5 of the second round; each event is expected in that frame and not
  // again in the next. The last step goes from 1.6 to 2.25 and so passes 0.8 and then, after the
  // wrap, 0.2, which gives two lines in that order.
  const double steps[] = {0.3, 0.3, 0.3, 0.3, 0.3, 0.1, 0.65};
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(expected[i], Frame(steps[i])) << "frame " << i;
}

TEST_F(AnimationEvents, HandlersGetTheArgumentTheirParameterAsksFor)
{
  // Every setup except kOneReceiver has both receivers on the dancer, so the disabled and inactive
  // cases also show what the second one does.
  enum Setup
  {
    kOneReceiver,
    kTwoReceivers,
    kFirstDisabled,
    kInactive
  };
  struct Case
  {
    const char* what;
    const char* method;
    Setup setup;
    // Handler output and error reports go to the same log, so this list also fixes their order
    // relative to each other.
    Lines expected;
  };
  const Case cases[] = {
    {"int", "TakesInt", kOneReceiver, {"TakesInt 7"}},
    {"enumeration", "TakesEnum", kOneReceiver, {"TakesEnum Seven"}},
    {"float", "TakesFloat", kOneReceiver, {"TakesFloat 2.5"}},
    {"string", "TakesString", kOneReceiver, {"TakesString prop text"}},
    {"engine object", "TakesObject", kOneReceiver, {"TakesObject prop"}},
    {"derived engine class", "TakesTransform", kOneReceiver, {"TakesTransform prop"}},
    {"no parameter", "NoArgument", kOneReceiver, {"NoArgument"}},
    {"bool: reported, the next behaviour still called", "TakesBool", kTwoReceivers,
     {SignatureError("TakesBool", "EventReceiver"), "second TakesBool"}},
    {"double", "TakesDouble", kOneReceiver, {SignatureError("TakesDouble", "EventReceiver")}},
    {"unrelated class", "TakesUnrelated", kOneReceiver, {SignatureError("TakesUnrelated", "EventReceiver")}},
    {"two parameters", "TakesTwo", kOneReceiver, {SignatureError("TakesTwo", "EventReceiver")}},
    {"two behaviours in component order", "Shared", kTwoReceivers, {"first Shared", "second Shared"}},
    {"a disabled behaviour", "Shared", kFirstDisabled, {"first Shared", "second Shared"}},
    {"an inactive game object", "Shared", kInactive, {}},
    {"a throwing handler, then the next behaviour", "Throws", kTwoReceivers, {"InvalidOperationException: the handler failed", "second Throws"}},
    {"no such method", "Missing", kTwoReceivers, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    GameObject& prop = NewTransformGameObject("prop");
    AnimationEvent event = Event(0.1f, c.method);
    // Each case carries an int, a float, a string and an object at once. Only the handler's
    // parameter type decides which one arrives: 7 reaches TakesInt as 7 and TakesEnum as Seven.
    event.intParameter = 7;
    event.floatParameter = 2.5f;
    event.data = "prop text";
    // The method is turned into a std::string so that the text is compared and not the pointers.
    // TakesTransform gets the prop's Transform component, the other handlers the game object.
    event.objectReferenceParameter = c.method == std::string("TakesTransform") ? PPtr<Object>(prop.QueryComponent<Transform>())
                                                                                 : PPtr<Object>(&prop);
    GameObject& dancer = NewTransformGameObject("dancer");
    MonoBehaviour* first = Add(dancer, Script("EventReceiver"));
    if (c.setup != kOneReceiver)
      Add(dancer, Script("SecondReceiver"));
    // Disabling the behaviour does not keep events from it: "first Shared" is still expected. Only
    // the inactive game object yields an empty log.
    if (c.setup == kFirstDisabled)
      first->SetEnabled(false);
    Animate(dancer, NewClip(WrapModeNumber::kOnce, {event}));
    // Done after Animate, so the clip is already playing when the object becomes inactive.
    if (c.setup == kInactive)
      dancer.Deactivate(kDeactivateNormal);
    EXPECT_EQ(c.expected, Frame(0.2));
    DestroyGameObjectHierarchy(dancer);
    DestroyGameObjectHierarchy(prop);
  }
}

TEST_F(AnimationEvents, AnEmptyOrMismatchedReferenceArrivesAsNull)
{
  GameObject& prop = NewTransformGameObject("prop");
  AnimationEvent empty = Event(0.1f, "TakesObject");
  // A game object is not a Transform: the handler gets null, not the wrong type.
  AnimationEvent mismatched = Event(0.3f, "TakesTransform");
  mismatched.objectReferenceParameter = PPtr<Object>(&prop);
  GameObject& dancer = NewTransformGameObject("dancer");
  Add(dancer, Script("EventReceiver"));
  Animate(dancer, NewClip(WrapModeNumber::kOnce, {empty, mismatched}));
  // The events at 0.1 and 0.3 fall into separate frames, which end at 0.2 and 0.4, so each null is
  // checked alone.
  EXPECT_EQ((Lines{"TakesObject null"}), Frame(0.2));
  EXPECT_EQ((Lines{"TakesTransform null"}), Frame(0.2));
}

TEST_F(AnimationEvents, AnEnumeratorGoesOnAsACoroutine)
{
  GameObject& dancer = NewTransformGameObject("dancer");
  Add(dancer, Script("EventReceiver"));
  Animate(dancer, NewClip(WrapModeNumber::kOnce, {Event(0.1f, "Steps")}));
  // The part up to the first yield runs within the event call. Each later frame resumes the
  // coroutine once, and the fourth finds it finished.
  EXPECT_EQ((Lines{"Steps 0"}), Frame(0.2));
  EXPECT_EQ((Lines{"Steps 1"}), Frame(0.2));
  EXPECT_EQ((Lines{"Steps 2"}), Frame(0.2));
  EXPECT_EQ((Lines{}), Frame(0.2));
}

// The handler's AnimationEvent is the clip's record during its call only:
// the sender is the firing state then, null after; a stored event is out of
// scope, and a handed event's data may not be changed.
TEST_F(AnimationEvents, TheEventObjectPointsAtTheClipsRecordOnlyDuringItsCall)
{
  AnimationEvent event = Event(0.1f, "TakesEvent");
  event.intParameter = 4;
  event.data = "text";
  GameObject& dancer = NewTransformGameObject("dancer");
  Add(dancer, Script("EventReceiver"));
  AnimationClip& clip = NewClip(WrapModeNumber::kOnce, {event});
  Animation& animation = Animate(dancer, clip);
  EXPECT_EQ((Lines{"TakesEvent TakesEvent 4 text with state",
                   "TakesEvent BrimoException: AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data"}),
            Frame(0.2));
  // The refused change left the clip's own record as it was, and the sender was cleared when the
  // call ended.
  EXPECT_EQ(clip.GetEvents()[0].intParameter, 4);
  EXPECT_EQ(clip.GetEvents()[0].stateSender, nullptr);

  MonoClass* receiver = GameClass("BrimoTests", "EventReceiver");
  EXPECT_EQ("NullReferenceException: Animation Event is out of scope", CallStaticString(receiver, "StoredStateAfterCall", nullptr, 0));
  const CommonScriptingClasses& classes = m_Manager->GetCommonClasses();
  // Wraps the native state for the script, which compares it with the sender it saw during the
  // call.
  void* arguments[] = {HandleRecordToScriptObject(animation.GetState("Dance"), classes.animationState)};
  EXPECT_EQ("the firing state", CallStaticString(receiver, "SeenStateIs", arguments, 1));
  // An event the script creates itself can be used with no call under way, unlike the stored one
  // above.
  EXPECT_EQ("3 own NoArgument 0 null", CallStaticString(receiver, "ScriptMadeEvent", nullptr, 0));
}
}

// Handlers that change their own state through its script bindings: setting
// the time ends the walk there, reversing walks back over the events passed,
// disabling stops the state, rewinding replays the event when the time
// passes it again.
TEST_F(AnimationEvents, HandlersThatChangeTheirOwnStateThroughScriptCalls)
{
  struct Case
  {
    const char* what;
    const char* handler;
    // One entry per frame; expected needs as many entries, since both are read with the same
    // index.
    std::vector<double> steps;
    std::vector<Lines> expected;
    float timeAfter;
  };
  // JumpAhead skips the mark at 0.75, and the next 0.05 ends at 0.95. Reverse ends at 0.2, having
  // passed 0.25 again on the way back. Halt keeps the 0.6 its frame had reached, so 0.75 is never
  // passed. Rewind starts again from 0: 0.2 passes nothing, 0.3 passes the mark at 0.25.
  const Case cases[] = {
    {"set the time", "JumpAhead", {0.6, 0.05}, {{"JumpAhead"}, {}}, 0.95f},
    {"reverse", "Reverse", {0.6, 0.3}, {{"Mark 0.25", "Reverse"}, {"Mark 0.25"}}, 0.2f},
    {"disable", "Halt", {0.6, 0.3}, {{"Halt"}, {}}, 0.6f},
    {"rewind", "Rewind", {0.6, 0.2, 0.1}, {{"Mark 0.25", "Rewind"}, {}, {"Mark 0.25"}}, 0.3f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    AnimationEvent first = Event(0.25f, "Mark");
    // The parameter repeats the event's time, so the log tells the two marks apart.
    first.floatParameter = 0.25f;
    AnimationEvent last = Event(0.75f, "Mark");
    last.floatParameter = 0.75f;
    // JumpAhead and Halt take the place of the first mark, at 0.25; Reverse and Rewind need that
    // mark before them to show it fire again. The list starts with three events, and the erase
    // below removes the spare handler at 0.5, leaving the handler at 0.25 and the mark at 0.75.
    const bool handlerFirst = c.handler == std::string("JumpAhead") || c.handler == std::string("Halt");
    std::vector<AnimationEvent> events = {handlerFirst ? Event(0.25f, c.handler) : first, Event(0.5f, c.handler), last};
    if (handlerFirst)
      events.erase(events.begin() + 1);
    GameObject& dancer = NewTransformGameObject("dancer");
    Add(dancer, Script("StateChanger"));
    Animation& animation = Animate(dancer, NewClip(WrapModeNumber::kLoop, events));
    AnimationState& state = *animation.GetState("Dance");
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(c.expected[i], Frame(c.steps[i])) << "frame " << i;
    // Read before the dancer is destroyed, while its component and the state are still there.
    EXPECT_NEAR(c.timeAfter, state.GetWrappedTime(), 1e-4f);
    DestroyGameObjectHierarchy(dancer);
  }
}
