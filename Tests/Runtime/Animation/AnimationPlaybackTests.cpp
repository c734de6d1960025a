// Playback, blending and the manager's update walk of the animation
// component, on an injected clock: what the play, fade, blend and queue
// calls do to the states over the frames, what a sample writes into the
// transforms and fields, and handlers that change the component from inside
// its own update.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Runtime/Animation/PostLoadProbe.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Time moves only when a test calls Frame, so weights and positions can be computed exactly. SetUp
// puts it back to 0 for each test.
double gPlaybackNow = 0.0;
double PlaybackClock()
{
  return gPlaybackNow;
}

// Handlers of the clips' events, set per test.
std::function<void(AnimationEvent&, AnimationState&, Animation*)> gPlaybackEventHandler;
// The animation code takes a plain function pointer, which can't carry a lambda's captures. This
// function forwards to the std::function above and drops the event when no handler is set.
void DispatchPlaybackEvent(AnimationEvent& event, AnimationState& state, Animation* animation)
{
  if (gPlaybackEventHandler)
    gPlaybackEventHandler(event, state, animation);
}

template<class T>
KeyframeTpl<T> LinearKey(float time, const T& value, const T& slope)
{
  // With the same slope on both sides, and that slope equal to the secant between two keys, the
  // cubic between them becomes a straight line.
  KeyframeTpl<T> key(time, value);
  key.inSlope = slope;
  key.outSlope = slope;
  return key;
}

// An animation on a root game object, a manager in slot 8, and the clock
// the states and the manager run on.
class AnimationPlayback : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The manager and the clock are in place before a test creates its first component, so
    // components and states never start out on another clock.
    m_Manager = static_cast<AnimationManager*>(
      CreateObjectOfClass(AnimationManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kAnimationManagerSlot, m_Manager);
    gPlaybackNow = 0.0;
    AnimationState::SetClock(&PlaybackClock);
    AnimationState::SetEventDispatch(&DispatchPlaybackEvent);
  }
  void TearDown() override
  {
    // The handler goes first: it may capture locals of the test body, which no longer exist, and
    // nothing below may call it.
    gPlaybackEventHandler = nullptr;
    AnimationState::SetEventDispatch(nullptr);
    // The objects were recorded by id because a test or one of its handlers may already have
    // destroyed some of them; those are no longer found. The game objects go before the clips they
    // play and before the manager.
    for (int32_t id : m_GameObjects)
      if (Object* gameObject = FindObjectById(id))
        DestroyObjectImmediate(gameObject);
    for (int32_t id : m_Clips)
      DestroyObjectById(id);
    AnimationState::SetClock(nullptr);
    SetManagerInSlot(kAnimationManagerSlot, nullptr);
    DeleteObject(m_Manager);
  }

  GameObject& NewGameObject(const char* name, const char* component = nullptr)
  {
    // With no component name the list ends after Transform.
    GameObject& gameObject = CreateGameObject(name, "Transform", component, nullptr);
    m_GameObjects.push_back(gameObject.GetInstanceID());
    return gameObject;
  }

  Animation& NewAnimation()
  {
    GameObject& gameObject = NewGameObject("animated", "Animation");
    return *gameObject.QueryComponent<Animation>();
  }

  AnimationClip& NewClip(const char* name, int32_t wrapMode = 0)
  {
    AnimationClip* clip = &MakeNamedClip(name, wrapMode);
    // Recording the id hands the clip to TearDown. A component's clip list does not free the clip,
    // so one made without this helper would outlive the test.
    m_Clips.push_back(clip->GetInstanceID());
    return *clip;
  }

  // A clip holding value at every time from 0 to length on the path's
  // position (or scale).
  AnimationClip& ConstantClip(const char* name, const Vector3f& value, float length = 1.0f, int32_t wrapMode = 0,
                              const char* path = "", bool scale = false)
  {
    AnimationClip& clip = NewClip(name, wrapMode);
    Vector3Curve record;
    record.path = path;
    // Two equal keys rather than one, because the distance between them gives the clip its length,
    // which decides when a state ends, loops or fades.
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(0.0f, value));
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(length, value));
    (scale ? clip.GetScaleCurves() : clip.GetPositionCurves()).push_back(record);
    // The curves were changed through a reference, which the clip can't notice. This call tells
    // it, and it comes after the last change.
    clip.ClipWasModified();
    return clip;
  }

  // x goes from 0 to length linearly over the clip.
  AnimationClip& RampClip(const char* name, float length, int32_t wrapMode)
  {
    AnimationClip& clip = NewClip(name, wrapMode);
    Vector3Curve record;
    // A slope of 1 per second makes x equal to the state's local time, so a test can read from the
    // position how far the state has played.
    const Vector3f slope(1, 0, 0);
    record.curve.GetKeys().push_back(LinearKey(0.0f, Vector3f(0, 0, 0), slope));
    record.curve.GetKeys().push_back(LinearKey(length, Vector3f(length, 0, 0), slope));
    clip.GetPositionCurves().push_back(record);
    clip.ClipWasModified();
    return clip;
  }

  // One frame of the player: the clock moves and the manager updates.
  void Frame(double seconds)
  {
    // The clock moves before the update, so the update sees the whole step. A call with 0.1
    // advances a playing state of speed 1 by 0.1 seconds.
    gPlaybackNow += seconds;
    GetPlayerLoopHooks().animationUpdate();
  }

  static Vector3f Position(Animation& animation)
  {
    return animation.GetGameObjectPtr()->QueryComponent<Transform>()->GetLocalPosition();
  }

  AnimationManager* m_Manager = nullptr;
  std::vector<int32_t> m_GameObjects;
  std::vector<int32_t> m_Clips;
};

void ExpectVector(const Vector3f& actual, const Vector3f& expected, const char* what)
{
  EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// --- Playback control ------------------------------------------------------------

TEST_F(AnimationPlayback, CrossFadeFadesItsLayerAndLeavesOtherLayersPlaying)
{
  struct Case
  {
    const char* what;
    int32_t layerOfA;
    bool aStopsAfterTheFade;
  };
  // A starts in the layer given here, while B stays in layer 0. With kStopSameLayer, the fade may
  // touch A only when both share a layer.
  const Case cases[] = {{"same layer", 0, true}, {"other layer", 1, false}};
  for (const Case& c : cases)
  {
    Animation& animation = NewAnimation();
    ListClips(animation, {&ConstantClip("A", Vector3f(1, 0, 0), 1, WrapModeNumber::kLoop),
                     &ConstantClip("B", Vector3f(0, 1, 0), 1, WrapModeNumber::kLoop)});
    AnimationState& a = *animation.GetState("A");
    AnimationState& b = *animation.GetState("B");
    a.SetLayer(c.layerOfA);
    animation.Play("A", Animation::kStopSameLayer);
    Frame(0.1);
    animation.CrossFade("B", 0.3f, Animation::kStopSameLayer);
    // Half of the 0.3 second fade has passed, so B has risen to 0.5, and A has fallen to 0.5 if it
    // shares the layer.
    Frame(0.15);
    EXPECT_NEAR(b.GetWeight(), 0.5f, 1e-4f) << c.what;
    EXPECT_NEAR(a.GetWeight(), c.aStopsAfterTheFade ? 0.5f : 1.0f, 1e-4f) << c.what;
    // 0.35 seconds are now past the end of the fade. Weights must land exactly on 1 and 0, without
    // overshoot, and the faded-out state must also be disabled, not merely weightless.
    Frame(0.2);
    EXPECT_EQ(b.GetWeight(), 1.0f) << c.what;
    EXPECT_TRUE(b.GetEnabled()) << c.what;
    EXPECT_EQ(a.GetEnabled(), !c.aStopsAfterTheFade) << c.what;
    EXPECT_EQ(a.GetWeight(), c.aStopsAfterTheFade ? 0.0f : 1.0f) << c.what;
  }
}

TEST_F(AnimationPlayback, PlayStopsItsLayerAtOnceAndModeFourStopsEveryLayer)
{
  struct Case
  {
    int32_t mode;
    bool otherLayerPlays;
  };
  for (const Case c : {Case{Animation::kStopSameLayer, true}, Case{Animation::kStopAll, false}})
  {
    Animation& animation = NewAnimation();
    ListClips(animation, {&ConstantClip("A", Vector3f(1, 0, 0)), &ConstantClip("B", Vector3f(0, 1, 0)),
                     &ConstantClip("C", Vector3f(0, 0, 1))});
    // C plays in layer 3, away from A and B, so its fate depends on the mode alone. Starting C
    // with kStopSameLayer leaves A running.
    animation.GetState("C")->SetLayer(3);
    animation.Play("A", Animation::kStopSameLayer);
    animation.Play("C", Animation::kStopSameLayer);
    // No frame runs between this call and the checks: Play changes weights and enabled flags
    // immediately, unlike CrossFade, which needs updates.
    EXPECT_TRUE(animation.Play("B", c.mode));
    AnimationState& a = *animation.GetState("A");
    EXPECT_FALSE(a.GetEnabled());
    EXPECT_EQ(a.GetWeight(), 0.0f);
    EXPECT_EQ(animation.GetState("B")->GetWeight(), 1.0f);
    EXPECT_TRUE(animation.GetState("B")->GetEnabled());
    EXPECT_EQ(animation.GetState("C")->GetEnabled(), c.otherLayerPlays) << c.mode;
  }
}

TEST_F(AnimationPlayback, BlendMovesOnlyItsStateAndKeepsItPlayingEvenAtWeightZero)
{
  for (const float target : {0.5f, 0.0f})
  {
    Animation& animation = NewAnimation();
    // Five-second clips, so no state reaches its end within the 0.75 seconds of the test and a
    // disabled state could only be the blend's doing.
    ListClips(animation, {&ConstantClip("A", Vector3f(1, 0, 0), 5), &ConstantClip("B", Vector3f(0, 1, 0), 5)});
    animation.Play("A", Animation::kStopSameLayer);
    AnimationState& b = *animation.GetState("B");
    b.SetWeight(0.25f);
    animation.Blend("B", target, 0.2f);
    Frame(0.1);
    // Half of the 0.2 seconds has passed, so the weight is half way from 0.25 to the target: 0.375
    // for 0.5 and 0.125 for 0.
    EXPECT_NEAR(b.GetWeight(), 0.25f + (target - 0.25f) * 0.5f, 1e-4f);
    Frame(0.15);
    EXPECT_EQ(b.GetWeight(), target);
    // Time well after the blend, to show that a state blended to 0 is not stopped. CrossFade, by
    // contrast, stops the states it fades out.
    Frame(0.5);
    EXPECT_TRUE(b.GetEnabled()) << target;
    EXPECT_EQ(animation.GetState("A")->GetWeight(), 1.0f);
    EXPECT_TRUE(animation.GetState("A")->GetEnabled());
  }
}

TEST_F(AnimationPlayback, PlayQueuedWaitsWhileALoopPlaysAndStartsAfterItStops)
{
  Animation& animation = NewAnimation();
  ListClips(animation, {&ConstantClip("A", Vector3f(1, 0, 0), 1, WrapModeNumber::kLoop), &ConstantClip("B", Vector3f(0, 1, 0))});
  animation.Play("A", Animation::kStopSameLayer);
  // Queuing makes a separate state for the clip, so B's own state can't be disturbed. The clone's
  // name is built from B's, and its parent name leads back to B.
  AnimationState* clone = animation.QueueCrossFade("B", 0.0f, Animation::kCompleteOthers, Animation::kStopSameLayer);
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(clone->GetName().c_str(), "B - Queued Clone");
  EXPECT_STREQ(clone->GetParentName().c_str(), "B");
  // Three seconds, three passes of the one-second loop. A looping state never runs out, so the
  // queued clone has to keep waiting.
  for (int i = 0; i < 30; ++i)
    Frame(0.1);
  EXPECT_FALSE(clone->GetEnabled());
  EXPECT_FALSE(animation.IsPlayingByName("B"));
  animation.StopByName("A");
  Frame(0.1);
  EXPECT_TRUE(clone->GetEnabled());
  // B itself stays off while its clone plays.
  EXPECT_FALSE(animation.GetState("B")->GetEnabled());
  // Asking by name for B also finds its playing clone, through the parent name, although B's own
  // state is off.
  EXPECT_TRUE(animation.IsPlayingByName("B"));
  ExpectVector(Position(animation), Vector3f(0, 1, 0), "the clone's pose");
  // Once it has played out it is stopped and goes with the next update.
  Frame(1.1);
  Frame(0.1);
  // The clone has been deleted, so its pointer must not be used any more. The search goes by name
  // through the states that remain.
  for (const AnimationState* state : animation.GetStates())
    EXPECT_STRNE(state->GetName().c_str(), "B - Queued Clone");
}

TEST_F(AnimationPlayback, CrossFadeQueuedStartsWhenTheOnceStateHasTheFadeLengthLeft)
{
  Animation& animation = NewAnimation();
  ListClips(animation, {&ConstantClip("A", Vector3f(1, 0, 0), 1, WrapModeNumber::kOnce), &ConstantClip("B", Vector3f(0, 1, 0), 1),
                   &ConstantClip("C", Vector3f(0, 0, 1), 1)});
  animation.Play("A", Animation::kStopSameLayer);
  // Both entries are queued behind what is playing. Each starts when the states before it have no
  // more than its own fade length left: 0.25 seconds for B, 0.1 for C.
  AnimationState* b = animation.QueueCrossFade("B", 0.25f, Animation::kCompleteOthers, Animation::kStopSameLayer);
  AnimationState* c = animation.QueueCrossFade("C", 0.1f, Animation::kCompleteOthers, Animation::kStopSameLayer);
  ASSERT_TRUE(b != nullptr && c != nullptr);
  // A has 0.5 seconds left, more than B's fade needs.
  Frame(0.5);
  EXPECT_FALSE(b->GetEnabled());
  Frame(0.2);  // A has 0.3 s left
  EXPECT_FALSE(b->GetEnabled());
  Frame(0.1);  // 0.2 s left: B fades in over A's end
  EXPECT_TRUE(b->GetEnabled());
  EXPECT_TRUE(animation.GetState("A")->GetEnabled());
  EXPECT_FALSE(c->GetEnabled());
  // The second entry waits for B, now playing, to have 0.1 s left (B's own
  // fade-out starts 0.25 s before its end).
  for (double step : {0.4, 0.3, 0.05, 0.05, 0.05})
  {
    // The steps add up to 0.85 seconds of B, which leaves 0.15. From 0.75 on B is already fading
    // out, and that must not release C early.
    Frame(step);
    EXPECT_FALSE(c->GetEnabled());
  }
  // B is now at about 0.95 with 0.05 seconds left, less than C's fade of 0.1, so C starts.
  Frame(0.1);
  EXPECT_TRUE(c->GetEnabled());
}

TEST_F(AnimationPlayback, SampleBeforeTheStatesAreBuiltDoesNothing)
{
  Animation& animation = NewAnimation();
  ListClips(animation, {&ConstantClip("A", Vector3f(1, 2, 3))});
  // Listing clips does not build their states, and Sample does not build them either. The state
  // list stays empty and the transform keeps its position.
  animation.Sample();
  ExpectVector(Position(animation), Vector3f(0, 0, 0), "untouched");
  EXPECT_EQ(animation.GetStates().size(), 0u);
}

TEST_F(AnimationPlayback, AOnceStateIsSampledAtItsEndPoseOnceAfterItStops)
{
  Animation& animation = NewAnimation();
  ListClips(animation, {&RampClip("A", 1.0f, WrapModeNumber::kOnce)});
  animation.Play("A", Animation::kStopSameLayer);
  Frame(0.5);
  ExpectVector(Position(animation), Vector3f(0.5f, 0, 0), "half way");
  // The clock reaches 1.2, past the one-second clip. The update stops the state but still samples
  // it once, at its end. Without that last sample the object would stay at the pose of the frame
  // before, 0.5.
  Frame(0.7);
  EXPECT_FALSE(animation.GetState("A")->GetEnabled());
  ExpectVector(Position(animation), Vector3f(1, 0, 0), "the end pose");
  // Nothing samples any more: a position set now stays.
  Transform& transform = *animation.GetGameObjectPtr()->QueryComponent<Transform>();
  // A position the clip never gives, so one more sample of the stopped state would show.
  transform.SetLocalPosition(Vector3f(7, 7, 7));
  Frame(0.1);
  ExpectVector(Position(animation), Vector3f(7, 7, 7), "not sampled again");
}

TEST_F(AnimationPlayback, MissingStatesAndStrangersAreReportedNotPlayed)
{
  Animation& animation = NewAnimation();
  Animation& other = NewAnimation();
  ListClips(animation, {&ConstantClip("A", Vector3f(1, 0, 0))});
  ListClips(other, {&ConstantClip("X", Vector3f(1, 0, 0))});
  // Created before the calls below, so that it catches each of their messages.
  LogCapture log;
  animation.CrossFade("nope", 0.3f, 0);
  animation.Blend("nope", 1.0f, 0.3f);
  EXPECT_EQ(animation.QueueCrossFade("nope", 0.0f, 0, 0), nullptr);
  // The state exists, but in the other component's list. Starting it from here would change a
  // component that was never asked to play, so the call is refused and X stays disabled.
  animation.CrossFadeState(*other.GetState("X"), 0.0f, 0, true);
  animation.SetClip(&NewClip("unlisted"));
  // The default clip is set but is not in the component's clip list, so it has no state to play.
  // SetClip itself accepts such a clip without a message.
  EXPECT_FALSE(animation.PlayDefaultAnimation(Animation::kStopAll));
  const std::vector<std::string> messages = log.Take();
  const std::string e1 = "The animation state nope could not be played because it couldn't be found!\nPlease attach an animation "
                         "clip with the name 'nope' or call this function only for existing animations.";
  const std::string e2 = "The animation state X could not be played because it is not attached to the animation component!\nYou "
                         "have to provide an animation state that is attached to the same animation component.";
  // Exactly five: one for each refused call, in call order. The assertion also protects the
  // indexing below.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], e1);
  EXPECT_EQ(messages[1], e1);
  EXPECT_EQ(messages[2], e1);
  EXPECT_EQ(messages[3], e2);
  EXPECT_EQ(messages[4], "Default clip could not be found in attached animations list.");
  EXPECT_FALSE(other.GetState("X")->GetEnabled());
}

TEST_F(AnimationPlayback, PlayAutomaticallyStartsTheDefaultClipWhenCreated)
{
  Animation* animation = &NewAnimation();
  AnimationClip& clip = ConstantClip("Idle", Vector3f(0, 3, 0), 1, WrapModeNumber::kLoop);
  animation->SetClip(&clip);
  ListClips(*animation, {&clip});
  // A default post-load must not start anything. Only the created mode starts the default clip, so
  // reloading a component's fields does not restart its animation.
  animation->PostLoad(kPostLoadDefault);
  EXPECT_FALSE(animation->IsPlayingByName("Idle"));
  animation->PostLoad(kPostLoadCreated);
  EXPECT_TRUE(animation->IsPlayingByName("Idle"));
  Frame(0.1);
  ExpectVector(Position(*animation), Vector3f(0, 3, 0), "the default clip's pose");
}

TEST_F(AnimationPlayback, SyncedLayersRunAtTheWeightedMeanOfTheirNormalisedSpeeds)
{
  Animation& animation = NewAnimation();
  // Its only content is an event at time 0, so its length is 0 and it has no normalised speed:
  // that would mean dividing by 0.
  AnimationClip& still = NewClip("Still");
  AnimationEvent event;
  event.time = 0.0f;
  event.functionName = "Mark";
  still.AddEvent(event);
  ListClips(animation, {&RampClip("Short", 1.0f, WrapModeNumber::kLoop), &RampClip("Long", 2.0f, WrapModeNumber::kLoop), &still});
  animation.SyncLayer(0);
  for (const char* name : {"Short", "Long", "Still"})
  {
    AnimationState& state = *animation.GetState(name);
    // The states are enabled directly instead of through Play, so all three run in one layer at
    // equal weight.
    state.SetEnabled(true);
    state.SetWeight(1.0f);
  }
  ASSERT_EQ(animation.GetState("Still")->GetLength(), 0.0f);
  animation.GetState("Still")->SetSpeed(3.0f);
  Frame(0.2);
  // Normalised speeds 1 and 0.5 average to 0.75 per second; the state
  // without a length is left out and keeps its own speed.
  EXPECT_FLOAT_EQ(animation.GetState("Short")->GetSyncedSpeed(), 0.75f);
  // The shared 0.75 is multiplied by each state's length again: 0.75 · 1 for Short and 0.75 · 2
  // for Long.
  EXPECT_FLOAT_EQ(animation.GetState("Long")->GetSyncedSpeed(), 1.5f);
  EXPECT_FLOAT_EQ(animation.GetState("Still")->GetSyncedSpeed(), 3.0f);
  // After 0.2 seconds, Short is at 0.15 of 1 and Long at 0.3 of 2. Both are 15 percent through
  // their clips, which is what keeps them in step.
  EXPECT_NEAR(animation.GetState("Short")->GetTime(), 0.15, 1e-5);
  EXPECT_NEAR(animation.GetState("Long")->GetTime(), 0.3, 1e-5);
}

// --- Sampling and blending -------------------------------------------------------------

struct BlendCase
{
  const char* what;
  struct Entry
  {
    const char* name;
    int32_t layer;
    float weight;
    // Becomes a scale instead when animatesPosition is false, so that the state takes part in the
    // blend without touching the position.
    Vector3f position;
    bool animatesPosition;
  };
  std::vector<Entry> states;
  // The local position after a single sample.
  Vector3f expected;
};

TEST_F(AnimationPlayback, LayersKeepTheirShareAndPassOnTheRest)
{
  // A layer takes its weight's share and leaves the rest to the layers below: 0.3 · 10 = 3 for
  // layer 2, then 0.7 · 10 = 7 for layer 1. When nothing lies below, the total is normalised, so
  // one state at weight 0.5 still writes its full value. In the grouping case, Z plays the part of
  // B and Y that of C; their common group with A gives the mean (5, 5, 0).
  const BlendCase cases[] = {
    {"one state at half weight writes unscaled", {{"A", 0, 0.5f, Vector3f(2, 4, 6), true}}, Vector3f(2, 4, 6)},
    {"layer 2 at 0.3 over layer 1",
     {{"A", 2, 0.3f, Vector3f(10, 0, 0), true}, {"B", 1, 1.0f, Vector3f(0, 10, 0), true}},
     Vector3f(3, 7, 0)},
    {"layer 2 at full weight hides layer 1",
     {{"A", 2, 1.0f, Vector3f(10, 0, 0), true}, {"B", 1, 1.0f, Vector3f(0, 10, 0), true}},
     Vector3f(10, 0, 0)},
    {"one layer shares evenly",
     {{"A", 0, 1.0f, Vector3f(10, 0, 0), true}, {"B", 0, 1.0f, Vector3f(0, 10, 0), true}},
     Vector3f(5, 5, 0)},
    // B has no position curve; its layer still becomes the previous one, so
    // A and C fall into one group.
    {"A, B, C grouping",
     {{"A", 2, 1.0f, Vector3f(10, 0, 0), true}, {"Z", 1, 1.0f, Vector3f(0, 0, 0), false}, {"Y", 1, 1.0f, Vector3f(0, 10, 0), true}},
     Vector3f(5, 5, 0)},
  };
  for (const BlendCase& c : cases)
  {
    Animation& animation = NewAnimation();
    std::vector<AnimationClip*> clips;
    Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    for (const BlendCase::Entry& entry : c.states)
      list.push_back(PPtr<AnimationClip>(&ConstantClip(entry.name, entry.position, 1, 0, "", !entry.animatesPosition)));
    animation.SetClips(list);
    for (const BlendCase::Entry& entry : c.states)
    {
      AnimationState& state = *animation.GetState(entry.name);
      state.SetEnabled(true);
      state.SetWeight(entry.weight);
      state.SetLayer(entry.layer);
    }
    // Sampled directly with no frame in between, so no time passes and no fade changes the weights
    // just set.
    animation.Sample();
    ExpectVector(Position(animation), c.expected, c.what);
  }
}

TEST_F(AnimationPlayback, AHigherLayerHidesOnlyWhatItAnimates)
{
  Animation& animation = NewAnimation();
  AnimationClip& upper = ConstantClip("A", Vector3f(10, 0, 0));
  AnimationClip& lower = ConstantClip("B", Vector3f(0, 10, 0));
  Vector3Curve scale;
  scale.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(0.0f, Vector3f(2, 2, 2)));
  scale.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(1.0f, Vector3f(2, 2, 2)));
  // B animates position and scale, A in the layer above only the position. The share that a layer
  // uses up is counted per animated value, so A's full weight hides B's position but leaves its
  // scale alone.
  lower.GetScaleCurves().push_back(scale);
  lower.ClipWasModified();
  ListClips(animation, {&upper, &lower});
  animation.GetState("A")->SetLayer(2);
  animation.Play("A", 0);
  animation.Play("B", 0);
  animation.Sample();
  ExpectVector(Position(animation), Vector3f(10, 0, 0), "layer 2 wins the position");
  ExpectVector(animation.GetGameObjectPtr()->QueryComponent<Transform>()->GetLocalScale(), Vector3f(2, 2, 2), "B scales");
}

TEST_F(AnimationPlayback, OppositeQuaternionsBlendToTheirOrientation)
{
  Animation& animation = NewAnimation();
  // The two values are the same rotation with opposite signs. Adding them at equal weight would
  // give zero, which can't be normalised, so one has to be flipped before the sum.
  const Quaternionf q = NormalizeQuaternion(Quaternionf(0.1f, 0.7f, 0.0f, 0.7f));
  const Quaternionf values[] = {q, -q};
  const char* names[] = {"P", "N"};
  for (int i = 0; i < 2; ++i)
  {
    AnimationClip& clip = NewClip(names[i]);
    QuaternionCurve record;
    record.curve.GetKeys().push_back(KeyframeTpl<Quaternionf>(0.0f, values[i]));
    record.curve.GetKeys().push_back(KeyframeTpl<Quaternionf>(1.0f, values[i]));
    clip.GetRotationCurves().push_back(record);
    clip.ClipWasModified();
    animation.AddClip(clip, names[i]);
  }
  for (const char* name : names)
  {
    animation.GetState(name)->SetEnabled(true);
    animation.GetState(name)->SetWeight(1.0f);
  }
  animation.Sample();
  const Quaternionf result = animation.GetGameObjectPtr()->QueryComponent<Transform>()->GetLocalRotation();
  EXPECT_TRUE(CompareApproximately(result, q, 1e-4f)) << result.x << " " << result.y << " " << result.z << " " << result.w;
}

TEST_F(AnimationPlayback, ThirtyThreeStatesTakeTheGeneralPathWithTheSameResult)
{
  Animation& animation = NewAnimation();
  Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
  float sum = 0.0f;
  for (int i = 0; i < 33; ++i)
  {
    // Starting at 100 keeps the names at three digits, so sorting them as text gives the same
    // order as sorting by number.
    const std::string name = "S" + std::to_string(100 + i);
    list.push_back(PPtr<AnimationClip>(&ConstantClip(name.c_str(), Vector3f(float(i), 0, 0))));
    sum += float(i);
  }
  animation.SetClips(list);
  ASSERT_EQ(animation.GetStateCount(), 33);
  for (AnimationState* state : animation.GetStates())
  {
    state->SetEnabled(true);
    state->SetWeight(1.0f);
  }
  animation.Sample();
  // CollectActiveStates reports whether the active states fit the fast path, and 33 are one too
  // many. The positions 0 to 32 add up to 528, so the mean is 16.
  EXPECT_FALSE(animation.CollectActiveStates());
  ExpectVector(Position(animation), Vector3f(sum / 33.0f, 0, 0), "the mean of 33");
  // One fewer takes the fast path to the same kind of answer.
  animation.GetStates()[0]->Stop();
  animation.Sample();
  EXPECT_TRUE(animation.CollectActiveStates());
  EXPECT_EQ(animation.GetActiveStateCount(), 32);
}

// A frame on the general path overwrites the fast path's state list: the
// next fast frame must not take the masks made for the states it replaced.
// 31 position states, then 33 states with a scale-only one first in the
// sorted order, then 31 that match the overwritten list: masks kept from the
// first frame would count the scaler in the position and leave its scale out.
// States are picked by name: a sample re-sorts the list.
TEST_F(AnimationPlayback, AFastFrameAfterTheGeneralPathBuildsItsOwnMasks)
{
  Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
  list.push_back(PPtr<AnimationClip>(&ConstantClip("Scaler", Vector3f(2, 2, 2), 1.0f, 0, "", true)));
  for (int i = 0; i < 33; ++i)
  {
    const std::string name = "P" + std::to_string(100 + i);
    list.push_back(PPtr<AnimationClip>(&ConstantClip(name.c_str(), Vector3f(float(i), 0, 0))));
  }
  // The scaler when asked, and P(100 + first) to P(100 + last).
  auto enableOnly = [](Animation& animation, bool scaler, int first, int last) {
    for (AnimationState* state : animation.GetStates())
    {
      const std::string name = state->GetName().c_str();
      // P102 gives 2, while Scaler keeps -1 and is decided by its own flag, so it can never fall
      // into the numbered range.
      const int number = name[0] == 'P' ? std::stoi(name.substr(1)) - 100 : -1;
      const bool on = name == "Scaler" ? scaler : number >= first && number <= last;
      state->SetEnabled(on);
      state->SetWeight(on ? 1.0f : 0.0f);
    }
  };
  Animation& animation = NewAnimation();
  animation.SetClips(list);
  ASSERT_EQ(animation.GetStateCount(), 34);
  // P100 to P130: 31 states on the fast path, all of them position curves. This frame builds the
  // first set of masks.
  enableOnly(animation, false, 0, 30);
  animation.Sample();
  ASSERT_EQ(animation.GetActiveStateCount(), 31);
  // The scaler and P100 to P131 make 33 states, which forces the general path.
  enableOnly(animation, true, 0, 31);
  animation.Sample();
  ASSERT_FALSE(animation.CollectActiveStates());
  // The scaler and P102 to P131 are 31 states again, as many as in the first frame. The count
  // alone therefore can't show that the masks are out of date.
  enableOnly(animation, true, 2, 31);
  animation.Sample();
  EXPECT_EQ(animation.GetActiveStateCount(), 31);

  // The same states on a component that never took the general path.
  Animation& fresh = NewAnimation();
  fresh.SetClips(list);
  ASSERT_EQ(fresh.GetStateCount(), 34);
  enableOnly(fresh, true, 2, 31);
  fresh.Sample();
  // The values 2 to 31 average (2 + 31) / 2 = 16.5. Checking the fresh component first makes sure
  // that the reference for the next comparison is itself right.
  ExpectVector(Position(fresh), Vector3f(16.5f, 0, 0), "the mean of P102..P131");
  ExpectVector(Position(animation), Position(fresh), "position as on a fresh component");
  ExpectVector(animation.GetGameObjectPtr()->QueryComponent<Transform>()->GetLocalScale(), Vector3f(2, 2, 2),
               "the scaler's scale");
}

TEST_F(AnimationPlayback, AdditiveStatesAddTheirDifferenceClampedToFullWeight)
{
  struct Case
  {
    float additiveWeight;
    Vector3f expected;
  };
  // The additive clip moves x from 5 at its start to 7 at its end, and only the difference of 2 is
  // added to the base x of 1. Weight 2 is clamped to 1 and gives 3, weight 0.5 gives 2, and weight
  // -1 is clamped to 0 and leaves 1.
  for (const Case c : {Case{2.0f, Vector3f(3, 1, 0)}, Case{0.5f, Vector3f(2, 1, 0)}, Case{-1.0f, Vector3f(1, 1, 0)}})
  {
    Animation& animation = NewAnimation();
    AnimationClip& base = ConstantClip("Base", Vector3f(1, 1, 0));
    AnimationClip& add = NewClip("Add", WrapModeNumber::kClampHold);
    Vector3Curve record;
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(0.0f, Vector3f(5, 0, 0)));
    record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(1.0f, Vector3f(7, 0, 0)));
    add.GetPositionCurves().push_back(record);
    add.ClipWasModified();
    ListClips(animation, {&base, &add});
    // Mode 4 stops every layer, so Base is played before Add is enabled. The other way round, this
    // call would switch Add off again.
    animation.Play("Base", 4);
    AnimationState& additive = *animation.GetState("Add");
    additive.SetBlendMode(1);
    additive.SetEnabled(true);
    additive.SetWeight(c.additiveWeight);
    // The end of the clip, where the difference from its first key is largest. kClampHold lets the
    // state stand there, while a loop would wrap back to the start.
    additive.SetTime(1.0);
    animation.Sample();
    ExpectVector(Position(animation), c.expected, "additive");
  }
}

TEST_F(AnimationPlayback, AnAdditiveStateAloneAppliesAgainAtEverySample)
{
  Animation& animation = NewAnimation();
  AnimationClip& add = NewClip("Add", WrapModeNumber::kClampHold);
  Vector3Curve record;
  record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)));
  record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(1.0f, Vector3f(0, 0, 1)));
  add.GetPositionCurves().push_back(record);
  add.ClipWasModified();
  ListClips(animation, {&add});
  AnimationState& additive = *animation.GetState("Add");
  additive.SetBlendMode(1);
  additive.SetEnabled(true);
  additive.SetWeight(1.0f);
  additive.SetTime(1.0);
  // No normal state writes the position first, so the difference of 1 is added to whatever the
  // transform holds: 0 becomes 1, and the second sample makes it 2. A base state that writes the
  // position at every sample prevents this build-up.
  animation.Sample();
  animation.Sample();
  ExpectVector(Position(animation), Vector3f(0, 0, 2), "twice on top of itself");
}

TEST_F(AnimationPlayback, FieldCurvesWriteFloatsAndThresholdedBools)
{
  struct Case
  {
    float boolValue;
    bool enabled;
  };
  // A curve value becomes true by its distance from 0, whatever its sign: -0.002 counts as true,
  // while 0.0005 is too close to 0.
  for (const Case c : {Case{0.0005f, false}, Case{-0.002f, true}, Case{0.5f, true}})
  {
    Animation& animation = NewAnimation();
    GameObject& trail = NewGameObject("trail", "TrailRenderer");
    // The curve path is looked up below the animated object, so the object named trail must be its
    // child before the clip is bound.
    trail.QueryComponent<Transform>()->SetParent(animation.GetGameObjectPtr()->QueryComponent<Transform>());
    TrailRenderer& renderer = *trail.QueryComponent<TrailRenderer>();
    // Starts at the opposite of the expected result, so the check below fails if the curve writes
    // nothing.
    renderer.SetEnabled(!c.enabled);
    AnimationClip& clip = NewClip("L");
    const std::pair<const char*, float> fields[] = {{"m_Time", 0.25f}, {"m_Enabled", c.boolValue}};
    for (const auto& [attribute, value] : fields)
    {
      // Path, class and attribute together choose the field: the child object, the component on it
      // and the member to write.
      FloatCurve record;
      record.path = "trail";
      record.attribute = attribute;
      record.classID = TrailRenderer::kClassID;
      record.curve.GetKeys().push_back(KeyframeTpl<float>(0.0f, value));
      record.curve.GetKeys().push_back(KeyframeTpl<float>(1.0f, value));
      clip.GetFloatCurves().push_back(record);
    }
    clip.ClipWasModified();
    ListClips(animation, {&clip});
    animation.Play("L", 0);
    animation.Sample();
    EXPECT_FLOAT_EQ(renderer.GetTime(), 0.25f);
    EXPECT_EQ(renderer.GetEnabled(), c.enabled) << c.boolValue;
  }
}

// Every run of one component's field writes ends in one post-load of it, on
// both blend paths; a material write between its fields does not end the
// run, another component's field does.
TEST_F(AnimationPlayback, EachRunOfAComponentsFieldWritesGetsOnePostLoad)
{
  struct Curve
  {
    const char* path;
    int32_t classID;
    const char* attribute;
  };
  struct Case
  {
    const char* what;
    std::vector<Curve> curves;
    // Post-loads expected in one sample, not over the whole test.
    int32_t aPostLoads;
    int32_t bPostLoads;
  };
  const Curve aFirst{"a", PostLoadProbe::kClassID, "m_First"};
  const Curve aSecond{"a", PostLoadProbe::kClassID, "m_Second"};
  const Curve aOn{"a", PostLoadProbe::kClassID, "m_On"};
  const Curve aGlow{"a", Material::kClassID, "_Glow"};
  const Curve bFirst{"b", PostLoadProbe::kClassID, "m_First"};
  // In the first case a's three fields form one run although _Glow is written between them, since
  // that write goes to a material. In the second, b's field splits a's two fields into two runs,
  // so a gets two post-loads.
  const Case cases[] = {
    {"a's run through a material write, then b's", {aFirst, aGlow, aSecond, aOn, bFirst}, 1, 1},
    {"b between a's fields", {aFirst, bFirst, aSecond}, 2, 1},
  };
  // One state takes the fast path, and 33 are too many for it and take the general one. The
  // expected counts are the same for both.
  for (const Case& c : cases)
    for (const int32_t stateCount : {1, 33})
    {
      SCOPED_TRACE(std::string(c.what) + (stateCount == 1 ? ", fast path" : ", general path"));
      Animation& animation = NewAnimation();
      Transform& root = *animation.GetGameObjectPtr()->QueryComponent<Transform>();
      GameObject& a = NewGameObject("a", "PostLoadProbe");
      // The probe alone offers no material. The renderer gives the _Glow curve something to write,
      // on the same object as the probe's fields.
      AddComponentsByName(a, "MeshRenderer", nullptr);
      GameObject& b = NewGameObject("b", "PostLoadProbe");
      a.QueryComponent<Transform>()->SetParent(&root);
      b.QueryComponent<Transform>()->SetParent(&root);
      auto* shared = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      shared->PostLoad(kPostLoadCreated);
      Renderer& renderer = *a.QueryComponent<Renderer>();
      renderer.SetMaterialCount(1);
      renderer.SetMaterial(PPtr<Material>(shared), 0);

      AnimationClip& clip = NewClip("F");
      for (const Curve& curve : c.curves)
      {
        FloatCurve record;
        record.path = curve.path;
        record.attribute = curve.attribute;
        record.classID = curve.classID;
        record.curve.GetKeys().push_back(KeyframeTpl<float>(0.0f, 0.75f));
        record.curve.GetKeys().push_back(KeyframeTpl<float>(1.0f, 0.75f));
        clip.GetFloatCurves().push_back(record);
      }
      clip.ClipWasModified();
      // The clip listed stateCount times: one state each.
      Animation::Animations list{size_t(stateCount), PPtr<AnimationClip>(&clip), STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
      animation.SetClips(list);
      ASSERT_EQ(animation.GetStateCount(), stateCount);
      for (AnimationState* state : animation.GetStates())
      {
        state->SetEnabled(true);
        // All states play the same clip at equal weight, so their blend is 0.75 whether there is
        // one or 33.
        state->SetWeight(1.0f);
      }
      PostLoadProbe& aProbe = *a.QueryComponent<PostLoadProbe>();
      PostLoadProbe& bProbe = *b.QueryComponent<PostLoadProbe>();
      // The second frame shows that the counts don't depend on work done only at the first sample.
      // The counters are cleared before each one.
      for (int frame = 0; frame < 2; ++frame)
      {
        aProbe.m_PostLoads = 0;
        bProbe.m_PostLoads = 0;
        animation.Sample();
        // The general path leaves the active count at 0, which shows here which path the sample
        // really took.
        EXPECT_EQ(animation.GetActiveStateCount(), stateCount == 1 ? 1 : 0) << "the path taken";
        EXPECT_NEAR(aProbe.m_First, 0.75f, 1e-5f);
        EXPECT_NEAR(bProbe.m_First, 0.75f, 1e-5f);
        EXPECT_EQ(aProbe.m_PostLoads, c.aPostLoads) << "frame " << frame;
        EXPECT_EQ(bProbe.m_PostLoads, c.bPostLoads) << "frame " << frame;
      }
      // A material curve makes the renderer use an instance of its own, and neither that nor the
      // shared material is known to TearDown. In the case without a material curve the renderer
      // still holds the shared one, which must not be destroyed twice.
      if (Material* instance = renderer.GetMaterialRef(0); instance != nullptr && instance != shared)
        DestroyObjectById(instance->GetInstanceID());
      DestroyObjectById(shared->GetInstanceID());
    }
}

TEST_F(AnimationPlayback, MaterialCurvesWriteAnInstanceOfTheRenderersMaterial)
{
  Animation& animation = NewAnimation();
  GameObject& body = NewGameObject("body", "MeshRenderer");
  body.QueryComponent<Transform>()->SetParent(animation.GetGameObjectPtr()->QueryComponent<Transform>());
  Renderer& renderer = *body.QueryComponent<Renderer>();
  auto* shared = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ASSERT_NE(shared, nullptr);
  shared->PostLoad(kPostLoadCreated);
  // The placement curves write into an existing texture slot.
  shared->SetTexture(FastPropertyName("_MainTex"), nullptr);
  const int32_t sharedID = shared->GetInstanceID();
  renderer.SetMaterialCount(1);
  // The renderer begins with the shared material, the one other renderers could be using as well.
  // The curves must not change it.
  renderer.SetMaterial(PPtr<Material>(shared), 0);

  AnimationClip& clip = NewClip("M");
  // One curve for each kind of material target. The last one names slot 1 of a renderer with a
  // single material, so it must be skipped without adding a slot or disturbing the others.
  const std::pair<const char*, float> curves[] = {
    {"_Glow", 0.5f},               // float
    {"_Color.g", 0.25f},           // one colour component
    {"_MainTex.rotation", 30.0f},  // texture rotation
    {"_MainTex.offset.y", 0.75f},  // one texture scale or offset component
    {"[1]._Glow", 9.0f},           // no second material: skipped
  };
  for (const auto& [attribute, value] : curves)
  {
    FloatCurve record;
    record.path = "body";
    record.attribute = attribute;
    record.classID = Material::kClassID;
    record.curve.GetKeys().push_back(KeyframeTpl<float>(0.0f, value));
    record.curve.GetKeys().push_back(KeyframeTpl<float>(1.0f, value));
    clip.GetFloatCurves().push_back(record);
  }
  clip.ClipWasModified();
  ListClips(animation, {&clip});
  animation.Play("M", 0);
  animation.Sample();

  Material* instance = renderer.GetMaterialRef(0);
  ASSERT_NE(instance, nullptr);
  // The first write replaced the renderer's material by an instance, so the animated values below
  // are read from that instance.
  EXPECT_NE(instance->GetInstanceID(), sharedID);
  EXPECT_EQ(renderer.GetMaterialCount(), 1);
  EXPECT_FLOAT_EQ(instance->GetFloat(FastPropertyName("_Glow")), 0.5f);
  EXPECT_FLOAT_EQ(instance->GetColor(FastPropertyName("_Color")).g, 0.25f);
  EXPECT_FLOAT_EQ(instance->GetTextureOffset(FastPropertyName("_MainTex")).y, 0.75f);
  const GlazeKit::TexEnv* mainTex = instance->GetProperties().FindTexEnv(FastPropertyName("_MainTex"));
  ASSERT_NE(mainTex, nullptr);
  EXPECT_FLOAT_EQ(mainTex->GetComponent(GlazeKit::kTexEnvRotation), 30.0f);
  // The shared material still has its old values. If the curves had written to it directly, every
  // object using it would change.
  EXPECT_FLOAT_EQ(shared->GetFloat(FastPropertyName("_Glow")), 0.0f);
  EXPECT_FLOAT_EQ(shared->GetTextureOffset(FastPropertyName("_MainTex")).y, 0.0f);
  // The renderer's game object does not free its materials, so the test destroys both the instance
  // and the shared one.
  DestroyObjectById(instance->GetInstanceID());
  DestroyObjectById(sharedID);
}

// --- The manager's walk ---------------------------------------------------------------------

TEST_F(AnimationPlayback, TheManagerWalkSkipsRemovedDefersAddedAndNeverRepeats)
{
  AnimationClip& evented = RampClip("E", 10.0f, WrapModeNumber::kLoop);
  AnimationEvent event;
  // The first frame of 0.1 seconds passes this time. The clip is 10 seconds long, so the loop
  // can't reach the event again within the test.
  event.time = 0.05f;
  event.functionName = "Act";
  evented.AddEvent(event);
  AnimationClip& plain = RampClip("P", 10.0f, WrapModeNumber::kLoop);

  Animation& first = NewAnimation();
  Animation& second = NewAnimation();
  Animation& third = NewAnimation();
  ListClips(first, {&evented});
  ListClips(second, {&plain});
  ListClips(third, {&plain});
  first.Play("E", 0);
  second.Play("P", 0);
  third.Play("P", 0);
  // third is not listed yet: the first one's handler enables it.
  third.SetEnabled(false);
  int handled = 0;
  // Runs while the manager is updating first, so both changes reach the manager's list during its
  // own walk: second leaves before its turn and third joins.
  gPlaybackEventHandler = [&](AnimationEvent&, AnimationState&, Animation*) {
    ++handled;
    second.SetEnabled(false);
    third.SetEnabled(true);
  };
  Frame(0.1);
  EXPECT_EQ(handled, 1);
  // second was disabled before its turn and third only joined: neither moved.
  ExpectVector(Position(second), Vector3f(0, 0, 0), "second skipped");
  ExpectVector(Position(third), Vector3f(0, 0, 0), "third waits");
  ExpectVector(Position(first), Vector3f(0.1f, 0, 0), "first updated once");
  Frame(0.1);
  // third was played at time 0 and measures from there, so its first update catches up on the full
  // 0.2 seconds and not just the last 0.1.
  ExpectVector(Position(third), Vector3f(0.2f, 0, 0), "third updated by the next call");
  ExpectVector(Position(first), Vector3f(0.2f, 0, 0), "first once per call");
}

// Handlers that play, stop, add and remove clips and destroy components, game
// objects and clips from inside the update: nothing is touched after it is
// gone (ASan sees it when it is).
TEST_F(AnimationPlayback, RandomHandlersChangingTheComponentRunClean)
{
  // A fixed seed, so a failing sequence of handler calls comes back in the next run.
  std::mt19937 random(183);
  for (int round = 0; round < 20; ++round)
  {
    std::vector<int32_t> clips;
    for (int i = 0; i < 4; ++i)
    {
      const std::string name = "C" + std::to_string(i);
      // Lengths run from 0.5 to 1.25 seconds, with even clips looping and odd ones playing once.
      // Ends, wraps and queued starts therefore all occur among the handler calls.
      AnimationClip& clip = RampClip(name.c_str(), 0.5f + 0.25f * float(i), i % 2 == 0 ? WrapModeNumber::kLoop : WrapModeNumber::kOnce);
      for (float t : {0.0f, 0.1f, 0.3f})
      {
        AnimationEvent event;
        event.time = t;
        event.functionName = "Act";
        clip.AddEvent(event);
      }
      clips.push_back(clip.GetInstanceID());
    }
    // A clip a handler may have destroyed by now is null.
    const auto anyClip = [&]() { return dynamic_instanceID_cast<AnimationClip*>(clips[random() % clips.size()]); };
    // Kept as ids and looked up again in each frame, because a handler may have destroyed the
    // component in the meantime.
    std::vector<int32_t> animations;
    for (int i = 0; i < 3; ++i)
    {
      Animation& animation = NewAnimation();
      // The fourth clip, C3, is left out, so a handler can ask for a name that has no state yet or
      // add a clip the component has never seen.
      ListClips(animation, {dynamic_instanceID_cast<AnimationClip*>(clips[0]), dynamic_instanceID_cast<AnimationClip*>(clips[1]),
                            dynamic_instanceID_cast<AnimationClip*>(clips[2])});
      animation.Play("C0", 0);
      animation.QueueCrossFade("C1", 0.1f, 0, 0);
      animations.push_back(animation.GetInstanceID());
    }
    // Called from inside the update of the component it changes. It captures locals of this round
    // by reference and is cleared at the end of the round, before they go out of scope.
    gPlaybackEventHandler = [&](AnimationEvent&, AnimationState&, Animation* animation) {
      if (animation == nullptr)
        return;
      const std::string name = "C" + std::to_string(random() % 4);
      switch (random() % 10)
      {
      // Mode 0 stops only the same layer, mode 4 every layer.
      case 0: animation->Play(name.c_str(), int32_t(random() % 2) * 4); break;
      case 1: animation->Stop(); break;
      case 2: animation->StopByName(name.c_str()); break;
      case 3:
        if (AnimationClip* clip = anyClip())
        {
          animation->AddClip(*clip, name.c_str());
          // A clip added under another name is a copy the scene owns: the
          // test destroys it at the end as the level's unload would.
          for (const PPtr<AnimationClip>& listed : animation->GetClips())
            if (std::find(m_Clips.begin(), m_Clips.end(), listed.GetInstanceID()) == m_Clips.end())
              m_Clips.push_back(listed.GetInstanceID());
        }
        break;
      case 4:
        if (AnimationClip* clip = anyClip())
          animation->RemoveClip(*clip);
        break;
      case 5: animation->QueueCrossFade(name.c_str(), 0.2f, int32_t(random() % 2), 0); break;
      // A sample nested in the running update: it works on the same state list that the outer
      // update is still using.
      case 6: animation->Sample(); break;
      // Destroys only once in four, so components live long enough for the other calls to matter.
      // Half of the time the whole game object goes, which takes the component with it. The
      // handler does not touch the component afterwards.
      case 7:
        if (random() % 4 == 0)
          DestroyObjectImmediate(random() % 2 == 0 ? static_cast<Object*>(animation) : animation->GetGameObjectPtr());
        break;
      case 8:
        // Rarer still, since the clips are shared by all three components, and one destroyed here
        // disappears from under each of them.
        if (AnimationClip* clip = anyClip(); clip != nullptr && random() % 8 == 0)
          DestroyObjectImmediate(clip);
        break;
      default: animation->CrossFade(name.c_str(), 0.2f, 0); break;
      }
    };
    for (int frame = 0; frame < 40; ++frame)
    {
      // Steps of 0.05 to 0.14 seconds against events at 0, 0.1 and 0.3: some frames pass no event
      // and others pass more than one.
      Frame(0.05 + 0.01 * double(random() % 10));
      // Plays from outside the update as well, on about one living component in five, so that
      // stopped ones start again and keep raising events.
      for (int32_t id : animations)
        if (auto* animation = dynamic_instanceID_cast<Animation*>(id); animation != nullptr && random() % 5 == 0)
          animation->Play(("C" + std::to_string(random() % 4)).c_str(), 0);
    }
    gPlaybackEventHandler = nullptr;
  }
}
}
