#pragma once
// The legacy particle tests' world: the renderer tests' scene, a time
// manager stepping at a fixed capture rate (no wall clock) and the delayed
// calls, with frames run as the player loop runs them: the clock, the
// delayed calls, then the loop's legacy-particle step. The shared random
// states start as a level load leaves them.

#include <cstdint>
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"

class LegacyParticleTest : public RendererTest
{
public:
  void SetUp() override
  {
    RendererTest::SetUp();
    m_Time.SetCaptureFramerate(60);
    SetManagerInSlot(kTimeManagerSlot, &m_Time);
    SetManagerInSlot(kDelayedCallManagerSlot, &m_DelayedCalls);
    ResetSharedRandomStates();
  }
  void TearDown() override
  {
    m_DelayedCalls.ClearAll();
    SetManagerInSlot(kDelayedCallManagerSlot, nullptr);
    SetManagerInSlot(kTimeManagerSlot, nullptr);
    RendererTest::TearDown();
  }

  void DestroyMadeObjects()
  {
    for (GameObject* gameObject : m_GameObjects)
      DestroyObjectImmediate(gameObject, true);
    m_GameObjects.clear();
  }

  // One player frame of 1/fps seconds.
  void Frame(int32_t fps = 60)
  {
    m_Time.SetCaptureFramerate(fps);
    m_Time.Update();
    m_DelayedCalls.Update(kRunDynamicFrameRate);
    ASSERT_NE(nullptr, GetPlayerLoopHooks().particleEmitterUpdateAll);
    GetPlayerLoopHooks().particleEmitterUpdateAll();
  }
  void Frames(int32_t n, int32_t fps = 60)
  {
    for (int32_t i = 0; i < n; ++i)
      Frame(fps);
  }

  // An emitter on a game object of its own at position, emitting rate
  // particles per second that live energy seconds.
  template<class T>
  T& MakeEmitter(const Vector3f& position = Vector3f::zero, float rate = 0.0f, float energy = 10.0f)
  {
    GameObject& gameObject = Make("Emitter");
    gameObject.QueryComponent<Transform>()->SetPosition(position);
    T& emitter = Add<T>(gameObject);
    emitter.minEmission = emitter.maxEmission = rate;
    emitter.minEnergy = emitter.maxEnergy = energy;
    return emitter;
  }
  ParticleAnimator& AddAnimator(ParticleEmitter& emitter) { return Add<ParticleAnimator>(emitter.GetGameObject()); }
  static Transform& TransformOf(Component& component) { return *component.GetGameObject().QueryComponent<Transform>(); }

  TimeManager m_Time{kMemBaseObject, kCreateObjectDefault};
  DelayedCallManager m_DelayedCalls{kMemBaseObject, kCreateObjectDefault};
};
