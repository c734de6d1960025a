// The audio listener: its velocity update mode, its first velocity, and the
// filters it hangs on the master group in component order.
#include <gtest/gtest.h>
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Audio/AudioSceneSupport.h"

namespace
{
Transform& TransformOf(Component& component) { return *component.GetGameObject().QueryComponent<Transform>(); }

TEST(AudioListener, UnderABodyAnAutoListenerUpdatesInFixedStepsAndStartsAtRest)
{
  AudioScene scene;
  Rigidbody& body = scene.world.AddBody("vehicle", Vector3f(0, 10, 0));
  AudioListener& listener = scene.AddListener("ear", Vector3f(0, 10, 0), &body.GetGameObject());
  TransformOf(listener).SetPosition(Vector3f(2, 10, 0));
  scene.audio.audio.Update();
  EXPECT_EQ(listener.GetVelocityUpdateMode(), kVelocityUpdateModeFixed);
  EXPECT_EQ(listener.GetLastPosition(), Vector3f(0, 10, 0)); // not in a frame update
  scene.audio.audio.FixedUpdate();
  EXPECT_EQ(listener.GetLastPosition(), Vector3f(2, 10, 0));
  EXPECT_GT(listener.GetLastVelocity().x, 0.0f);

  // Without a body the mode is Dynamic; a listener just enabled is at rest
  // wherever it moved while it was off.
  AudioListener& free = scene.AddListener("free ear", Vector3f(0, 0, 0));
  free.SetEnabled(false);
  TransformOf(free).SetPosition(Vector3f(40, 0, 0));
  free.SetEnabled(true);
  scene.audio.audio.Update();
  EXPECT_EQ(free.GetVelocityUpdateMode(), kVelocityUpdateModeDynamic);
  EXPECT_EQ(free.GetLastVelocity(), Vector3f(0, 0, 0));
  EXPECT_EQ(free.GetLastPosition(), Vector3f(40, 0, 0));
}

// Units standing for two filter components: one doubles, one adds 0.125.
AudioKit::Result Double(AudioKit::DSPState*, float* in, float* out, uint32_t length, int, int channels)
{
  for (size_t i = 0; i < size_t(length) * size_t(channels); ++i)
    out[i] = in[i] * 2.0f;
  return AudioKit::OK;
}
AudioKit::Result AddEighth(AudioKit::DSPState*, float* in, float* out, uint32_t length, int, int channels)
{
  for (size_t i = 0; i < size_t(length) * size_t(channels); ++i)
    out[i] = in[i] + 0.125f;
  return AudioKit::OK;
}
AudioKit::DSP* gDouble = nullptr;
AudioKit::DSP* gAddEighth = nullptr;

TEST(AudioListener, FiltersActOnEverythingHeardInComponentOrder)
{
  AudioScene scene;
  AudioKit::DSPDescription doubling, adding;
  doubling.read = &Double;
  adding.read = &AddEighth;
  ASSERT_EQ(scene.Kit().createDSP(&doubling, &gDouble), AudioKit::OK);
  ASSERT_EQ(scene.Kit().createDSP(&adding, &gAddEighth), AudioKit::OK);
  AudioFilterUnitHooks hooks;
  // A collider probe and a constant force stand in for two filter components.
  hooks.getUnit = [](Component& component, bool) -> AudioKit::DSP* {
    if (component.GetClassID() == TestColliderComponent::kClassID)
      return gDouble;
    return component.GetClassID() == ConstantForce::kClassID ? gAddEighth : nullptr;
  };
  ScopedFilterHooks installed(hooks);

  AudioListener& listener = scene.AddListener("ear", Vector3f(0, 0, 0));
  scene.world.AddColliderProbe(listener.GetGameObject());
  // Added after the listener joined: attached at once, after the first.
  ASSERT_NE(AddComponent(listener.GetGameObject(), ConstantForce::kClassID, nullptr, nullptr), nullptr);
  const std::vector<float> out = scene.Render(64);
  // Silence doubled, then raised: 0.125 (the other order would give 0.25).
  EXPECT_NEAR(ChannelLevel(out, 0), 0.125f, 1e-6f);
  EXPECT_NEAR(ChannelLevel(out, 1), 0.125f, 1e-6f);
}
} // namespace
