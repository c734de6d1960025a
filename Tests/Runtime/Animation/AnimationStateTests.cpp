// The animation state: wrapping, fades, mixing transforms, speed and time
// bookkeeping, and the per-frame advance with its event windows on a
// recording dispatcher, including handlers that change the state, its clip
// and the clip's events while the walk runs.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Runtime/Animation/CurveTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
using namespace WrapModeNumber;

// Installs the states' clip callback and a dispatcher that records each
// event and runs the test's handler.
class EventRecorder
{
public:
  typedef std::function<void(AnimationEvent&, AnimationState&)> Handler;

  EventRecorder()
  {
    Current() = this;
    AnimationClip::SetClipChangedCallback(&AnimationState::OnClipChanged);
    AnimationState::SetEventDispatch(&Dispatch);
  }
  ~EventRecorder()
  {
    AnimationState::SetEventDispatch(nullptr);
    Current() = nullptr;
  }

  std::vector<std::string> Take()
  {
    std::vector<std::string> taken;
    taken.swap(fired);
    return taken;
  }

  std::vector<std::string> fired;
  Handler handler;

private:
  static EventRecorder*& Current()
  {
    static EventRecorder* current = nullptr;
    return current;
  }
  static void Dispatch(AnimationEvent& event, AnimationState& state, Animation*)
  {
    EventRecorder& self = *Current();
    self.fired.push_back(event.functionName.c_str());
    if (self.handler)
      self.handler(event, state);
  }
};

// A clip over [0, length] (a float curve with keys at both ends) with events.
void MakeClip(AnimationClip& clip, float length, std::initializer_list<std::pair<float, const char*>> events)
{
  const AnimationCurve keys = MakeCurve<float>({{0.0f, 0.0f}, {length, 1.0f}});
  clip.SetCurve("", 114, PPtr<MonoScript>(), "value", &keys);
  for (const auto& [time, name] : events)
  {
    AnimationEvent event;
    event.time = time;
    event.functionName = name;
    clip.AddEvent(event);
  }
}

// A state playing clip from global time 0.
struct Player
{
  AnimationState state;
  double now = 0.0;

  Player(AnimationClip* clip, int32_t wrapMode) { state.Init("state", clip, 0.0, wrapMode, false); }
  bool Advance(double seconds)
  {
    now += seconds;
    return state.UpdateAnimationState(now, nullptr);
  }
};

Transform& MakeTransform(const char* name, Transform* parent = nullptr)
{
  GameObject& gameObject = CreateGameObject(name, "Transform", nullptr);
  Transform& transform = *gameObject.QueryComponent<Transform>();
  if (parent != nullptr)
    transform.SetParent(parent);
  return transform;
}

double g_InjectedTime = 0.0;
double InjectedClock() { return g_InjectedTime; }
}

TEST(AnimationState, WrapStateTimeForEveryMode)
{
  const std::pair<float, float> range{0.0f, 2.0f};
  const struct
  {
    int32_t mode;
    float inside, atEnd, beforeStart;
  } rows[] = {
    {kLoop, 1.0f, 0.0f, 1.5f},    {kOnce, 1.0f, 2.0f, 0.0f},      {kClampHold, 1.0f, 2.0f, 0.0f},
    {kPingPong, 1.0f, 2.0f, 0.5f}, {kDefault, 1.0f, 2.0f, -0.5f}, {3, 1.0f, 2.0f, -0.5f},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.mode);
    EXPECT_FLOAT_EQ(row.inside, AnimationState::WrapStateTime(1.0f, range, row.mode));
    EXPECT_FLOAT_EQ(row.atEnd, AnimationState::WrapStateTime(2.0f, range, row.mode));
    EXPECT_FLOAT_EQ(row.beforeStart, AnimationState::WrapStateTime(-0.5f, range, row.mode));
  }
}

TEST(AnimationState, ZeroLengthRangesWrapAsClampAndReadZero)
{
  EventRecorder recorder;
  for (int32_t mode : {kLoop, kPingPong})
  {
    SCOPED_TRACE(mode);
    EXPECT_EQ(2.5f, AnimationState::WrapStateTime(3.0f, {2.5f, 2.5f}, mode));
    EXPECT_EQ(2.5f, AnimationState::WrapStateTime(1.0f, {2.5f, 2.5f}, mode));
    // A clip holding one event: its range is that event's time.
    ScopedClip clip;
    AnimationEvent event;
    event.time = 2.5f;
    event.functionName = "only";
    clip->AddEvent(event);
    Player player(&*clip, mode);
    EXPECT_EQ(std::make_pair(2.5f, 2.5f), player.state.GetClipRange());
    player.Advance(1.0);
    player.Advance(2.0);
    EXPECT_EQ(2.5f, player.state.GetWrappedTime());
    EXPECT_TRUE(std::isfinite(player.state.GetTime()));
    player.state.SetSpeed(0.0f);
    player.state.SetSpeed(-1.0f);
    player.Advance(0.5);

    // Length 0: an event at 0 alone.
    ScopedClip atZero;
    event.time = 0.0f;
    atZero->AddEvent(event);
    Player zero(&*atZero, mode);
    zero.state.SetTime(3.0);
    EXPECT_EQ(0.0f, zero.state.GetNormalizedTime());
    EXPECT_EQ(0.0f, zero.state.GetNormalizedSpeed());
    zero.Advance(0.7);
    EXPECT_EQ(0.0f, zero.state.GetWrappedTime());
  }
}

TEST(AnimationState, OnceFadesOutBeforeItsStopTimeInEitherDirection)
{
  EventRecorder recorder;
  ScopedClip clip;
  MakeClip(*clip, 2.0f, {});
  {
    Player player(&*clip, kOnce);
    player.state.SetEnabled(true);
    player.state.SetFadeOutLength(0.3f);
    player.state.SetWeightImmediate(1.0f, false);
    EXPECT_FALSE(player.Advance(1.6));
    EXPECT_EQ(1.0f, player.state.GetWeight());
    EXPECT_EQ(0u, player.state.GetFlags() & AnimationState::kAutoFadeOutStarted);
    // 0.05 past 1.7: the overshoot and the frame's step both apply.
    EXPECT_FALSE(player.Advance(0.15));
    EXPECT_NE(0u, player.state.GetFlags() & AnimationState::kAutoFadeOutStarted);
    EXPECT_NEAR(1.0f - 0.2f / 0.3f, player.state.GetWeight(), 1e-4f);
    EXPECT_FALSE(player.Advance(0.05));
    EXPECT_TRUE(player.Advance(0.1));
    EXPECT_EQ(0.0f, player.state.GetWeight());
    EXPECT_FALSE(player.state.GetEnabled());
  }
  {
    Player player(&*clip, kOnce);
    player.state.SetFadeOutLength(0.3f);
    player.state.SetWeightImmediate(1.0f, false);
    player.state.SetSpeed(-1.0f);
    EXPECT_EQ(0.0f, player.state.GetStopTime());
    player.state.SetTime(1.0);
    player.Advance(0.65);
    EXPECT_EQ(0u, player.state.GetFlags() & AnimationState::kAutoFadeOutStarted);
    player.Advance(0.1);  // time 0.25: 0.05 inside the fade-out
    EXPECT_NE(0u, player.state.GetFlags() & AnimationState::kAutoFadeOutStarted);
  }
}

TEST(AnimationState, Fades)
{
  AnimationState state;
  state.Init("s", nullptr, 0.0, kLoop, false);
  // The same target keeps the faster running fade.
  state.FadeTo(1.0f, 0.25f, false);
  state.FadeTo(1.0f, 0.5f, false);
  state.UpdateFade(0.1f, false);
  EXPECT_FLOAT_EQ(0.4f, state.GetWeight());
  // A zero length completes at the next step.
  state.FadeTo(1.0f, 0.0f, false);
  state.UpdateFade(0.001f, false);
  EXPECT_EQ(1.0f, state.GetWeight());
  EXPECT_EQ(0u, state.GetFlags() & AnimationState::kFading);
  // A weight exactly at the target does not complete; passing it does.
  state.SetWeightImmediate(0.5f, false);
  state.FadeTo(1.0f, 1.0f, true);
  state.SetEnabled(true);
  EXPECT_FALSE(state.UpdateFade(1.0f, false));
  EXPECT_EQ(1.0f, state.GetWeight());
  EXPECT_NE(0u, state.GetFlags() & AnimationState::kFading);
  EXPECT_TRUE(state.UpdateFade(0.01f, false));
  EXPECT_FALSE(state.GetEnabled());
  // A fade to the current weight completes at the next step.
  state.FadeTo(1.0f, 5.0f, false);
  state.UpdateFade(0.01f, false);
  EXPECT_EQ(0u, state.GetFlags() & AnimationState::kFading);
}

TEST(AnimationState, MixingTransforms)
{
  Transform& root = MakeTransform("root");
  Transform& arm = MakeTransform("arm", &root);
  Transform& hand = MakeTransform("hand", &arm);
  Transform& leg = MakeTransform("leg", &root);
  AnimationState state;
  state.Init("s", nullptr, 0.0, kLoop, false);
  EXPECT_TRUE(state.ShouldMixTransform(leg));
  state.ClearDirtyMask();
  state.AddMixingTransform(arm, true);
  state.AddMixingTransform(arm, false);  // the first flag stays
  EXPECT_TRUE(state.GetMixingTransforms().at(arm.GetInstanceID()));
  EXPECT_EQ(uint32_t(AnimationState::kDirtyBindings), state.GetDirtyMask());
  EXPECT_TRUE(state.ShouldMixTransform(hand));
  EXPECT_TRUE(state.ShouldMixTransform(arm));
  EXPECT_FALSE(state.ShouldMixTransform(leg));
  EXPECT_FALSE(state.ShouldMixTransform(root));
  state.AddMixingTransform(root, false);
  EXPECT_TRUE(state.ShouldMixTransform(root));
  EXPECT_FALSE(state.ShouldMixTransform(leg));

  LogCapture log;
  state.RemoveMixingTransform(leg);
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("RemoveMixingTransform couldn't find transform 'leg' in a list of mixing transforms. You can only remove "
            "transforms that have been added through AddMixingTransform",
            messages[0]);
  state.RemoveMixingTransform(arm);
  EXPECT_FALSE(state.ShouldMixTransform(hand));
  // Children first, each game object with its components.
  for (Transform* t : {&hand, &leg, &arm, &root})
    DestroyObjectImmediate(t->GetGameObjectPtr(), true);
}

TEST(AnimationState, SpeedTimeAndEnabling)
{
  EventRecorder recorder;
  ScopedClip clip;
  MakeClip(*clip, 2.0f, {{0.5f, "e"}});
  Player player(&*clip, kOnce);
  // normalizedSpeed leaves the stop time; speed updates it.
  player.state.SetNormalizedSpeed(-0.5f);
  EXPECT_EQ(-1.0f, player.state.GetSpeed());
  EXPECT_EQ(2.0f, player.state.GetStopTime());
  player.state.SetSpeed(-1.0f);
  EXPECT_EQ(0.0f, player.state.GetStopTime());
  // A sign reversal marks a resync; the same sign does not.
  player.state.SetSpeed(1.0f);
  player.Advance(0.1);
  EXPECT_EQ(AnimationState::kEventsSynced, player.state.GetEventSync());
  player.state.SetSpeed(2.0f);
  EXPECT_EQ(AnimationState::kEventsSynced, player.state.GetEventSync());
  player.state.SetSpeed(-2.0f);
  EXPECT_EQ(AnimationState::kEventsResyncPending, player.state.GetEventSync());
  player.state.SetNormalizedTime(0.75f);
  EXPECT_EQ(1.5, player.state.GetTime());

  // Enabling takes the clock's time as the last global time.
  AnimationState::SetClock(&InjectedClock);
  g_InjectedTime = 10.0;
  player.state.SetSpeed(1.0f);
  player.state.SetTime(0.0);
  player.state.SetEnabled(true);
  player.state.UpdateAnimationState(10.25, nullptr);
  EXPECT_DOUBLE_EQ(0.25, player.state.GetTime());
  AnimationState::SetClock(nullptr);
}

TEST(AnimationState, EventWindows)
{
  EventRecorder recorder;
  const struct Row
  {
    const char* name;
    int32_t mode;
    float speed;
    double startTime;
    std::vector<double> steps;
    std::vector<std::string> expected;  // fired by the last step
  } rows[] = {
    {"loop across the end", kLoop, 1.0f, 0.0, {0.6, 0.6}, {"end", "start"}},
    {"loop longer than the clip", kLoop, 1.0f, 0.0, {0.6, 2.3}, {"end", "start", "mid"}},
    {"loop backward across the start", kLoop, -1.0f, 0.6, {0.3, 0.45}, {"start", "end"}},
    {"ping-pong turning at the end", kPingPong, 1.0f, 0.0, {0.9, 0.3}, {"end"}},
    {"ping-pong turning at the start", kPingPong, 1.0f, 0.0, {0.9, 0.3, 0.9}, {"mid", "start"}},
    {"once up to the unwrapped time", kOnce, 1.0f, 0.0, {0.6, 0.9}, {"end"}},
    {"default beyond the end", kDefault, 1.0f, 0.0, {0.6, 0.9}, {"end"}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    ScopedClip clip;
    MakeClip(*clip, 1.0f, {{0.0f, "start"}, {0.5f, "mid"}, {1.0f, "end"}});
    Player player(&*clip, row.mode);
    player.state.SetSpeed(row.speed);
    player.state.SetTime(row.startTime);
    for (size_t i = 0; i + 1 < row.steps.size(); ++i)
      player.Advance(row.steps[i]);
    recorder.Take();
    player.Advance(row.steps.back());
    EXPECT_EQ(row.expected, recorder.Take());
  }

  // Speed 0: no time and no events, but the fade goes on.
  {
    ScopedClip clip;
    MakeClip(*clip, 1.0f, {{0.0f, "start"}});
    Player player(&*clip, kLoop);
    player.state.SetSpeed(0.0f);
    player.state.FadeTo(1.0f, 1.0f, false);
    player.Advance(0.5);
    EXPECT_EQ(0.0, player.state.GetTime());
    EXPECT_FLOAT_EQ(0.5f, player.state.GetWeight());
    EXPECT_TRUE(recorder.Take().empty());
  }
  // Once: an event at the end fires when the time passes it, and the state
  // stops there (its fade-out is over).
  {
    ScopedClip clip;
    MakeClip(*clip, 1.0f, {{1.0f, "end"}});
    Player player(&*clip, kOnce);
    player.state.SetWeightImmediate(1.0f, false);
    EXPECT_TRUE(player.Advance(1.5));
    EXPECT_EQ(std::vector<std::string>{"end"}, recorder.Take());
  }
}

TEST(AnimationState, EventsAfterSetTimeAndHandlersThatChangeTheState)
{
  EventRecorder recorder;
  ScopedClip clip;
  MakeClip(*clip, 1.0f, {{0.25f, "a"}, {0.5f, "b"}, {0.75f, "c"}});

  // After SetTime the walk resumes at the wrapped time, an event there included.
  {
    Player player(&*clip, kLoop);
    player.Advance(0.1);
    player.state.SetTime(1.5);
    recorder.Take();
    player.Advance(0.3);
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), recorder.Take());
  }
  // A handler that sets the time ends the walk, and its time stays.
  {
    Player player(&*clip, kLoop);
    recorder.handler = [](AnimationEvent& event, AnimationState& state) {
      if (event.functionName == "a")
        state.SetTime(0.9);
    };
    player.Advance(0.6);
    EXPECT_EQ(std::vector<std::string>{"a"}, recorder.Take());
    EXPECT_FLOAT_EQ(0.9f, player.state.GetWrappedTime());
    recorder.handler = nullptr;
  }
  // A handler that reverses the speed does not refire its event.
  {
    Player player(&*clip, kLoop);
    recorder.handler = [](AnimationEvent& event, AnimationState& state) {
      if (event.functionName == "b")
        state.SetSpeed(-1.0f);
    };
    player.Advance(0.6);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), recorder.Take());
    EXPECT_FLOAT_EQ(0.5f, player.state.GetWrappedTime());
    EXPECT_DOUBLE_EQ(0.5, player.state.GetTime());
    recorder.handler = nullptr;
    player.Advance(0.3);
    EXPECT_EQ(std::vector<std::string>{"a"}, recorder.Take());
  }
  // Zeroing the speed parks on the event; the next speed steps past it.
  {
    Player player(&*clip, kLoop);
    recorder.handler = [](AnimationEvent& event, AnimationState& state) {
      if (event.functionName == "a")
        state.SetSpeed(0.0f);
    };
    player.Advance(0.3);
    EXPECT_EQ(AnimationState::kEventsParked, player.state.GetEventSync());
    recorder.handler = nullptr;
    player.state.SetSpeed(1.0f);
    player.Advance(0.4);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), recorder.Take());
  }
  // A resync that finds no event ahead keeps the index.
  {
    Player player(&*clip, kOnce);
    player.Advance(0.8);
    EXPECT_EQ(3, player.state.GetEventIndex());
    player.state.SetTime(0.9);
    recorder.Take();
    player.Advance(0.05);
    EXPECT_EQ(AnimationState::kEventsNoneAhead, player.state.GetEventSync());
    EXPECT_EQ(3, player.state.GetEventIndex());
    EXPECT_TRUE(recorder.Take().empty());
  }
}

TEST(AnimationState, AnUnknownWrapModeLogsEachUpdateAndAdvancesUnwrapped)
{
  EventRecorder recorder;
  ScopedClip clip;
  MakeClip(*clip, 1.0f, {});
  Player player(&*clip, 3);
  LogCapture log;
  player.Advance(0.75);
  player.Advance(0.75);
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Unknown wrapMode"));
  EXPECT_FLOAT_EQ(1.5f, player.state.GetWrappedTime());
}

TEST(AnimationState, DestroyingTheClipLeavesTheStateWithoutIt)
{
  EventRecorder recorder;
  ScopedClip clip;
  MakeClip(*clip, 1.0f, {{0.5f, "e"}});
  Player first(&*clip, kLoop), second(&*clip, kLoop);
  EXPECT_EQ(2u, clip->GetUsers().size());
  clip.Destroy();
  for (Player* player : {&first, &second})
  {
    EXPECT_EQ(nullptr, player->state.GetClip());
    EXPECT_EQ(0u, player->state.GetFlags() & AnimationState::kClipHasEvents);
    EXPECT_FALSE(player->state.GetClipNode().IsInList());
    player->Advance(0.7);
  }
  EXPECT_TRUE(recorder.Take().empty());
}

// Handlers that set the time, reverse or zero the speed, stop the state, add
// events or destroy the clip, at random: no walk may fire an event twice or
// read outside the event list.
TEST(AnimationState, RandomReentrantHandlersKeepTheWalkInsideTheList)
{
  EventRecorder recorder;
  std::mt19937 random(1234);
  int32_t made = 0;
  for (int round = 0; round < 200; ++round)
  {
    SCOPED_TRACE(round);
    auto clip = std::make_unique<ScopedClip>();
    AnimationClip* live = &**clip;
    MakeClip(*live, 1.0f, {});
    for (int e = 0; e < 6; ++e)
    {
      AnimationEvent event;
      event.time = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
      if (e == 0)
        event.time = 0.0f;
      if (e == 1)
        event.time = 1.0f;
      event.functionName = "e";
      event.intParameter = made++;
      live->AddEvent(event);
    }
    const int32_t modes[] = {kLoop, kPingPong, kOnce, kDefault, kClampHold};
    Player player(live, modes[round % 5]);
    player.state.SetSpeed(round % 3 == 0 ? -1.0f : 1.0f);
    // Keyed by the number each event was made with: an event's place in the
    // list (and its address) moves when a handler adds one before it.
    std::map<int32_t, int> firedThisUpdate;
    bool badIndex = false;
    recorder.handler = [&](AnimationEvent& event, AnimationState& state) {
      AnimationClip* current = state.GetClip();
      const bool inside = current != nullptr && &event >= current->GetEvents().data() &&
                          &event < current->GetEvents().data() + current->GetEvents().size();
      badIndex = badIndex || !inside;
      ++firedThisUpdate[event.intParameter];
      switch (std::uniform_int_distribution<int>(0, 11)(random))
      {
      case 0: state.SetTime(std::uniform_real_distribution<double>(-2.0, 3.0)(random)); break;
      case 1: state.SetSpeed(-state.GetSpeed()); break;
      case 2: state.SetSpeed(0.0f); break;
      case 3: state.Stop(); break;
      case 4:
      {
        AnimationEvent added;
        added.time = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        added.functionName = "added";
        added.intParameter = made++;
        current->AddEvent(added);
        break;
      }
      case 5:
        if (clip)
          clip.reset();
        break;
      default: break;
      }
    };
    for (int step = 0; step < 20; ++step)
    {
      firedThisUpdate.clear();
      if (player.state.GetSpeed() == 0.0f)
        player.state.SetSpeed(1.0f);
      player.Advance(std::uniform_real_distribution<double>(0.0, 0.6)(random));
      ASSERT_FALSE(badIndex);
      // An update moves less than a clip's length, so it passes an event
      // once; only a ping-pong turn passes those before it going and coming
      // back. A handler that changes the events or the time ends the walk.
      const int passes = modes[round % 5] == kPingPong ? 2 : 1;
      for (const auto& [number, times] : firedThisUpdate)
        ASSERT_LE(times, passes) << "event " << number << " at step " << step;
    }
    recorder.handler = nullptr;
  }
}
