// The legacy particle bindings as scripts see them: the emitter's settings
// (negative ranges stored as 0, nothing else touched), the particles read
// and assigned in degrees and colour floats, explicit and counted emission,
// the animator's settings and five colour keys, the renderer's settings and
// texture sheet, destroyed components raising on every member, and a script
// in the player loop emitting, simulating and having its particles drawn.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
class LegacyParticleBindings : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "LegacyParticleFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
    // An ellipsoid emitter answers for the managed ParticleEmitter.
    GameObject& object = NewTransformGameObject("Sparks");
    m_Emitter = static_cast<EllipsoidParticleEmitter*>(AddComponent(object, EllipsoidParticleEmitter::kClassID, nullptr, nullptr));
    m_Animator = static_cast<ParticleAnimator*>(AddComponent(object, ParticleAnimator::kClassID, nullptr, nullptr));
    m_Renderer = static_cast<ParticleRenderer*>(AddComponent(object, ParticleRenderer::kClassID, nullptr, nullptr));
    ASSERT_TRUE(m_Emitter != nullptr && m_Animator != nullptr && m_Renderer != nullptr);
    m_Emitter->SetEmit(false);
  }
  std::string Call(const char* method, std::vector<void*> arguments)
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  MonoObject* EmitterWrapper() { return ObjectToScriptObject(m_Emitter); }

  MonoClass* m_Fixtures = nullptr;
  EllipsoidParticleEmitter* m_Emitter = nullptr;
  ParticleAnimator* m_Animator = nullptr;
  ParticleRenderer* m_Renderer = nullptr;
};
}

TEST_F(LegacyParticleBindings, EmitterFloatsStoreNegativeRangesAsZeroAndTouchNothingElse)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    const char* member;
    float value;
    const char* read;
  } cases[] = {
    {"minSize", -3.0f, "0"},
    {"maxSize", 1.5f, "1.5"},
    {"maxSize", -0.001f, "0"},
    {"minEnergy", 5.0f, "5"},
    {"maxEnergy", 2.0f, "2"},  // below the minimum: kept as given
    {"minEmission", -10.0f, "0"},
    {"maxEmission", -5.0f, "0"},
    {"rndAngularVelocity", -1.0f, "0"},
    {"angularVelocity", 45.5f, "45.5"},
    {"angularVelocity", -30.0f, "-30"},
    {"emitterVelocityScale", -2.0f, "-2"},
    {"minSize", nan, "NaN"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.value));
    float value = c.value;
    EXPECT_EQ(c.read, Call("SetEmitterFloat", {EmitterWrapper(), mono_string_new_wrapper(c.member), &value}));
  }
  EXPECT_EQ(5.0f, m_Emitter->minEnergy);
  EXPECT_EQ(2.0f, m_Emitter->maxEnergy);
  EXPECT_EQ(-30.0f, m_Emitter->angularVelocity);
}

TEST_F(LegacyParticleBindings, EmitterVectorsAndFlagsAreStoredAsGiven)
{
  EXPECT_EQ("(1 2 3) (-1 0 0.5) (0 4 0) False True False False", Call("EmitterVectorsAndFlags", {EmitterWrapper()}));
  EXPECT_EQ(Vector3f(1, 2, 3), m_Emitter->worldVelocity);
  EXPECT_EQ(Vector3f(0, 4, 0), m_Emitter->rndVelocity);
  EXPECT_FALSE(m_Emitter->useWorldSpace);
  EXPECT_TRUE(m_Emitter->rndRotation);
  EXPECT_FALSE(m_Emitter->IsEmitting());
  EXPECT_FALSE(m_Emitter->GetEnabled());
}

// Natively the angles are radians and the colour bytes; scripts see degrees
// and floats both ways.
TEST_F(LegacyParticleBindings, ParticlesCrossInDegreesAndColourFloats)
{
  EXPECT_EQ("0 0", Call("ReadParticles", {EmitterWrapper()})) << "an empty emitter gives an empty array";

  EXPECT_EQ("2 2 [(1 2 3) 90 180 (1 0.502 0 1) 4] [(0 0 0) 0 0 (0 0 1 1) 2]", Call("EmitExplicit", {EmitterWrapper()}));
  ASSERT_EQ(2, m_Emitter->GetParticleCount());
  const Particle& emitted = m_Emitter->GetParticles()[0];
  EXPECT_EQ(ColorRGBA32(255, 128, 0, 255), emitted.color) << "each channel clamped, times 255, plus 0.5, truncated";
  EXPECT_NEAR(M_PI / 2, emitted.rotation, 1e-6);
  EXPECT_NEAR(M_PI, emitted.angularVelocity, 1e-6);
  EXPECT_EQ(4.0f, emitted.startEnergy);

  // The dead one of the two is dropped.
  EXPECT_EQ("1 1 [(1 0 0) 90 -45 (1 0.502 0 1) 3]", Call("AssignParticles", {EmitterWrapper()}));
  const Particle& assigned = m_Emitter->GetParticles()[0];
  EXPECT_NEAR(M_PI / 2, assigned.rotation, 1e-6);
  EXPECT_EQ(ColorRGBA32(255, 128, 0, 255), assigned.color);
  EXPECT_EQ(m_Log.Take(), std::vector<std::string>{});
}

TEST_F(LegacyParticleBindings, MoreThanTheLimitAssignedKeepsTheFirstAndLogs)
{
  int32_t count = 16251;
  EXPECT_EQ("16250", Call("AssignMany", {EmitterWrapper(), &count}));
  EXPECT_EQ(1u, CountMessagesContaining(m_Log.Take(), "You are assigning more than 16250 particles"));
  count = 16250;
  EXPECT_EQ("16250", Call("AssignMany", {EmitterWrapper(), &count}));
  EXPECT_EQ(m_Log.Take(), std::vector<std::string>{});
}

TEST_F(LegacyParticleBindings, NullAssignsNoParticlesAndCountsBelowOneEmitNothing)
{
  m_Emitter->minEnergy = m_Emitter->maxEnergy = 2.0f;
  EXPECT_EQ("0 0 0 3 0", Call("AssignNullAndCounts", {EmitterWrapper()}));
}

TEST_F(LegacyParticleBindings, AnimatorSettingsAndItsFiveColourKeys)
{
  EXPECT_EQ("False (0 1 0) (1 0 0) -0.25 (0.5 0 0) (0 -9.81 0) 0.5 True False", Call("Animator", {ObjectToScriptObject(m_Animator)}));
  EXPECT_EQ(Vector3f(0, -9.81f, 0), m_Animator->force);
  EXPECT_FALSE(m_Animator->GetAutodestruct());

  // The wrong arrays raise before anything changes: the keys stay those set.
  EXPECT_EQ("5 (0.502 1 0 0.502) | NullReferenceException:(null)"
            " | BrimoException: Array needs to contain exactly 5 Colors for colorAnimation."
            " | BrimoException: Array needs to contain exactly 5 Colors for colorAnimation.",
            Call("ColorAnimation", {ObjectToScriptObject(m_Animator)}));
  EXPECT_EQ(ColorRGBA32(0, 255, 0, 255), m_Animator->colorAnimation[0]);
  EXPECT_EQ(ColorRGBA32(255, 255, 0, 0), m_Animator->colorAnimation[4]);
}

TEST_F(LegacyParticleBindings, RendererSettingsAndItsTextureSheet)
{
  EXPECT_EQ("Stretched 3 -0.5 0.25 0.75 2 0", Call("Renderer", {ObjectToScriptObject(m_Renderer)}));
  EXPECT_EQ(int32_t(ParticleRenderMode::Stretched), m_Renderer->m_StretchParticles);
  EXPECT_EQ(0.0f, m_Renderer->GetUVAnimation().cycles);

  // 1 x 1 has no frames; 4 x 2 has eight, frame 0 the top left quarter of
  // the top row, frame 4 the first of the lower row.
  EXPECT_EQ("0 1 0 4x2 8 (0 0.5 0.25 0.5) (0 0 0.25 0.5) 2 (0.5 0 0.5 1) | NullReferenceException:(null)",
            Call("Tiles", {ObjectToScriptObject(m_Renderer)}));
  ASSERT_EQ(2, m_Renderer->GetUVFrameCount());
  EXPECT_EQ(Rectf(0.5f, 0, 0.5f, 1), m_Renderer->GetUVFrames()[1]);
}

TEST_F(LegacyParticleBindings, EveryMemberOfADestroyedComponentRaises)
{
  MonoObject* emitter = EmitterWrapper();
  MonoObject* animator = ObjectToScriptObject(m_Animator);
  MonoObject* renderer = ObjectToScriptObject(m_Renderer);
  DestroyObjectImmediate(&m_Emitter->GetGameObject());
  EXPECT_EQ("13/13 5/5 5/5", Call("Gone", {emitter, animator, renderer}));
}

namespace
{
// The player loop on its test clock (0.02 s a frame) with a camera at the
// origin looking along +z, drawing on the recording device.
class LegacyParticlesInThePlayer : public LegacyParticleBindings
{
protected:
  void SetUp() override
  {
    LegacyParticleBindings::SetUp();
    if (HasFatalFailure())
      return;
    SetGfxDevice(&m_Device);
    SetRenderWindowRect(Rectf(0, 0, 200, 100));
    m_Scene = static_cast<Scene*>(CreateObjectOfClass(Scene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kSceneSlot, m_Scene);
    m_Rig.Start();
    // What the player's class start-up installs: the loop's legacy-particle
    // and renderer-update steps.
    ParticleEmitter::InitializeClass();
    GetPlayerLoopHooks().updateDirtyRenderers = &UpdateDirtyRenderers;
    GameObject& eye = NewTransformGameObject("Camera");
    ASSERT_NE(nullptr, AddComponent(eye, Camera::kClassID, nullptr, nullptr));
    m_Emitter->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 5));
    m_Emitter->minEmission = m_Emitter->maxEmission = 0.0f;
    m_Emitter->minEnergy = m_Emitter->maxEnergy = 10.0f;
    m_Emitter->SetEmit(true);
    m_Shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Shader->SetScript("Shader \"Test/Plain\" { SubShader { Pass { Color (1,1,1,1) } } }");
    m_Material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Material->SetShader(m_Shader);
    m_Renderer->SetMaterialCount(1);
    m_Renderer->SetMaterial(PPtr<Material>(m_Material), 0);
  }
  void TearDown() override
  {
    LegacyParticleBindings::TearDown();
    UpdateDirtyRenderers();
    SetManagerInSlot(kSceneSlot, nullptr);
    if (m_Scene != nullptr)
      DeleteObject(m_Scene);
    for (Object* object : std::initializer_list<Object*>{m_Material, m_Shader})
      if (object != nullptr)
        DestroyObjectImmediate(object);
    m_Rig.Stop();
    ParticleEmitter::CleanupClass();
    SetRenderWindowRect(Rectf());
    Material::UnloadAllProperties();
    Shader::CleanupShaders();
    Shader::ReleaseAllParsedForms();
    SetGfxDevice(nullptr);
  }

  RecordingGfxDevice m_Device{kGfxRendererOpenGL, true};
  PlayerLoopRig m_Rig;
  Scene* m_Scene = nullptr;
  Shader* m_Shader = nullptr;
  Material* m_Material = nullptr;
};
}

// A script's first Update emits ten particles and simulates half a second
// (the animator ages them by it); the same frame's render hands the device
// one quad of four 36-byte vertices per particle.
TEST_F(LegacyParticlesInThePlayer, AScriptsEmittedParticlesAgeAndAreDrawnOneQuadEach)
{
  Add(m_Emitter->GetGameObject(), Script("LegacyParticleDriver"));
  m_Device.TakeCalls();
  m_Rig.Frame();
  EXPECT_EQ("10 0.5", Call("TakeSeen", {}));
  EXPECT_EQ(10, m_Emitter->GetParticleCount());

  std::vector<std::string> chunks;
  for (const std::string& call : m_Device.TakeCalls())
    if (call.find("Chunk") != std::string::npos)
      chunks.push_back(call);
  ASSERT_EQ(3u, chunks.size());
  // Position, normal, colour and uv0 (mask 15), 40 vertices, quads.
  EXPECT_EQ(0u, chunks[0].rfind("GetChunk 15 40 0 ", 0)) << chunks[0];
  EXPECT_EQ("ReleaseChunk 40 0", chunks[1]);
  EXPECT_EQ(0u, chunks[2].rfind("DrawChunk 20 ", 0)) << chunks[2];
  EXPECT_EQ(std::vector<std::string>{}, m_Log.Take());
}
