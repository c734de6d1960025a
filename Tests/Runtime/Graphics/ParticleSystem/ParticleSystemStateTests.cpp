// The particle system's play state, update-list membership and the values
// scripts read and write, on systems added to game objects as code adds them.
#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
bool Listed(const ParticleSystem& system)
{
  const ParticleSystem::List& list = ParticleSystem::GetUpdateList();
  return std::any_of(list.begin(), list.end(), [&](const ListNode<ParticleSystem>& node) { return node.GetData() == &system; });
}

class ParticleSystemOnGameObject : public ::testing::Test
{
protected:
  // Added by code: post-loaded on an active game object.
  ParticleSystem& AddSystem(bool playOnAwake = false)
  {
    GameObject& gameObject = CreateGameObject("Particles", "Transform", nullptr);
    m_GameObjects.push_back(&gameObject);
    gameObject.QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    auto* system = static_cast<ParticleSystem*>(CreateObjectOfClass(ParticleSystem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    system->GetReadOnlyState().playOnAwake = playOnAwake;
    gameObject.AttachComponent(*system);
    return *system;
  }
  void TearDown() override
  {
    for (GameObject* gameObject : m_GameObjects)
      DestroyObjectImmediate(gameObject);
  }
  std::vector<GameObject*> m_GameObjects;
};

struct Flags
{
  bool playing, needRestart, stopEmitting, listed;
  bool operator==(const Flags&) const = default;
};
Flags FlagsOf(const ParticleSystem& system)
{
  const ParticleSystemState& s = system.GetState();
  return Flags{s.playing, s.needRestart, s.stopEmitting, Listed(system)};
}
std::ostream& operator<<(std::ostream& out, const Flags& f)
{
  return out << "playing " << f.playing << ", needRestart " << f.needRestart << ", stopEmitting " << f.stopEmitting
             << ", listed " << f.listed;
}

TEST_F(ParticleSystemOnGameObject, PlayStateFollowsEachOperation)
{
  ParticleSystem& system = AddSystem();
  ParticleSystemState& state = system.GetState();
  EXPECT_EQ(FlagsOf(system), (Flags{false, true, false, true}));  // post-loaded, not playing on awake
  EXPECT_EQ(state.oldPosition, Vector3f(1, 2, 3));
  EXPECT_FALSE(system.IsAlive());

  system.GetReadOnlyState().startDelay = 0.5f;
  system.Play();
  EXPECT_EQ(FlagsOf(system), (Flags{true, true, false, true}));
  EXPECT_EQ(state.delayT, 0.5f);
  // Playing again restarts the cycle: needRestart stays set.
  state.time = 1.25f;
  state.accumulatedDt = 0.5f;
  state.emissionState.remainder = 0.5f;
  state.delayT = 0.0f;
  system.Play();
  EXPECT_EQ(state.time, 0.0f);
  EXPECT_EQ(state.accumulatedDt, 0.0f);
  EXPECT_EQ(state.emissionState.remainder, 0.0f);
  EXPECT_EQ(state.delayT, 0.5f);
  EXPECT_TRUE(state.needRestart);

  // Pause, then Play resumes where the cycle was.
  state.time = 1.25f;
  system.Pause();
  EXPECT_EQ(FlagsOf(system), (Flags{false, false, false, true}));
  EXPECT_TRUE(system.IsAlive());  // paused without particles
  system.Play();
  EXPECT_EQ(FlagsOf(system), (Flags{true, false, false, true}));
  EXPECT_EQ(state.time, 1.25f);

  system.Stop();
  EXPECT_EQ(FlagsOf(system), (Flags{true, true, true, true}));
  // Clear empties, stops a stopped system and takes it off the list.
  system.Clear();
  EXPECT_EQ(FlagsOf(system), (Flags{false, true, true, false}));
  EXPECT_FALSE(system.IsAlive());

  // Emit on a stopped, idle system wakes it without its own emission.
  system.Emit(5);
  EXPECT_EQ(FlagsOf(system), (Flags{true, true, true, true}));
  EXPECT_EQ(state.pendingEmitCount, 5);
  system.Emit(-3);
  EXPECT_EQ(state.pendingEmitCount, 5);
  system.Emit(INT32_MAX);
  EXPECT_EQ(state.pendingEmitCount, INT32_MAX);
  // With no particles left, the frame's end lets it go.
  system.EndUpdate();
  EXPECT_EQ(FlagsOf(system), (Flags{false, true, true, false}));

  // A sub-emitter never plays by itself.
  state.isSubEmitter = true;
  system.Play();
  EXPECT_EQ(FlagsOf(system), (Flags{false, true, true, false}));
}

TEST_F(ParticleSystemOnGameObject, UpdateListFollowsLoadingActivationAndDeactivation)
{
  ParticleSystem& idle = AddSystem(false);
  ParticleSystem& awake = AddSystem(true);
  EXPECT_TRUE(Listed(idle));
  EXPECT_EQ(FlagsOf(awake), (Flags{true, true, false, true}));

  // Listed in order of joining; joining again moves a system to the end.
  awake.GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_FALSE(Listed(awake));
  EXPECT_TRUE(awake.IsPlaying());
  awake.AddToUpdateList();
  idle.AddToUpdateList();
  ParticleSystem::List& list = ParticleSystem::GetUpdateList();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.back().GetData(), &idle);
  EXPECT_EQ(std::prev(list.end(), 2)->GetData(), &awake);

  // A system on an inactive game object is only seeded by its post-load.
  awake.RemoveFromUpdateList();
  awake.GetGameObject().SetActiveFlagInternal(false);
  awake.PostLoad(kPostLoadFromFile);
  EXPECT_FALSE(Listed(awake));

  // Deleted systems leave the list.
  ParticleSystem& gone = AddSystem(true);
  DestroyObjectImmediate(&gone);
  EXPECT_TRUE(std::none_of(list.begin(), list.end(), [&](const ListNode<ParticleSystem>& node) { return node.GetData() == &gone; }));
}

TEST_F(ParticleSystemOnGameObject, AddedByCodeGetsItsRendererAndPlaysOnAwake)
{
  GameObject& gameObject = CreateGameObject("Added", "Transform", nullptr);
  m_GameObjects.push_back(&gameObject);
  LogCapture log;
  LabeledString error;
  auto* system = static_cast<ParticleSystem*>(AddComponent(gameObject, ParticleSystem::kClassID, nullptr, &error));
  ASSERT_NE(system, nullptr) << error.c_str();
  EXPECT_EQ(FlagsOf(*system), (Flags{true, true, false, true}));
  // Its renderer comes with it, quietly.
  EXPECT_TRUE(log.TakeEntries().empty());
  EXPECT_NE(FindComponentOfClass(gameObject, 199), nullptr);
}

TEST_F(ParticleSystemOnGameObject, ScriptValuesAreStoredAsGiven)
{
  ParticleSystem& system = AddSystem();
  system.SetTime(17.0f);  // above the duration: unchanged
  EXPECT_EQ(system.GetTime(), 17.0f);
  EXPECT_EQ(system.GetDuration(), 5.0f);
  system.SetPlaybackSpeed(-2.0f);
  system.SetStartDelay(-1.0f);
  EXPECT_EQ(system.GetPlaybackSpeed(), -2.0f);
  EXPECT_EQ(system.GetStartDelay(), -1.0f);

  system.SetStartColor(ColorRGBAf(1.2f, -0.5f, 0.5f, 1.0f));
  EXPECT_EQ(system.GetInitialModule().startColor.maxColor, ColorRGBA32(255, 0, 128, 255));
  EXPECT_EQ(system.GetStartColor(), ColorRGBAf(1.0f, 0.0f, 128.0f / 255.0f, 1.0f));

  // Scalar writes keep the fast forms in step: a negative rate is kept.
  MinMaxCurve& rate = system.GetEmissionModule().GetEmissionDataRef().rate;
  rate.minMaxState = kMMCCurve;
  system.SetEmissionRate(-4.0f);
  EXPECT_EQ(system.GetEmissionRate(), -4.0f);
  EXPECT_EQ(rate.Evaluate(0.5f, 1.0f), -4.0f);
  system.SetStartLifetime(0.01f);
  EXPECT_EQ(system.GetStartLifetime(), 0.01f);
  system.SetEnableEmission(false);
  EXPECT_FALSE(system.GetEnableEmission());
}

TEST(ParticleSystemSpace, ConversionMatrixAndStartDelay)
{
  Matrix4x4f m = Matrix4x4f::identity;
  m.Get(0, 3) = 4.0f;
  Matrix4x4f out;
  EXPECT_FALSE(ParticleSystem::GetSpaceConversionMatrix(out, true, true, m));
  EXPECT_EQ(out.Get(0, 3), 0.0f);
  EXPECT_TRUE(ParticleSystem::GetSpaceConversionMatrix(out, true, false, m));
  EXPECT_EQ(out.Get(0, 3), 4.0f);
  EXPECT_TRUE(ParticleSystem::GetSpaceConversionMatrix(out, false, true, m));
  EXPECT_EQ(out.Get(0, 3), -4.0f);

  float delay = 0.5f, accumulated = 0.2f;
  ParticleSystem::ApplyStartDelay(delay, accumulated);
  EXPECT_FLOAT_EQ(delay, 0.3f);
  EXPECT_EQ(accumulated, 0.0f);
  accumulated = 0.5f;
  ParticleSystem::ApplyStartDelay(delay, accumulated);
  EXPECT_EQ(delay, 0.0f);
  EXPECT_FLOAT_EQ(accumulated, 0.2f);
}
}
