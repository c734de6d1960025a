// The world particle collider's "OnParticleCollision" as scripts hear it:
// a script on the floor and one on the emitter's game object, each told of
// every particle that hits the floor with the other game object.
#include <gtest/gtest.h>
#include <string>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tests/Runtime/Scripting/PhysicsScriptsTest.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
class LegacyParticleCollisionScripts : public PhysicsScriptsTest
{
protected:
  LegacyParticleCollisionScripts() : PhysicsScriptsTest("ParticleCollisionCounter") {}
  void SetUp() override
  {
    PhysicsScriptsTest::SetUp();
    if (HasFatalFailure())
      return;
    PrepareScriptMessages();
    // What the player's class start-up installs: the loop's legacy-particle step.
    ParticleEmitter::InitializeClass();
    m_Script = CreateMonoScriptForClass(m_Fixtures);
    m_Script->SetName("ParticleCollisionCounter");
    CallStaticString(m_Fixtures, "TakeLines", nullptr, 0);
  }
  void TearDown() override
  {
    for (int32_t id : {m_FloorID, m_FountainID})
      if (GameObject* gameObject = dynamic_cast<GameObject*>(FindObjectById(id)))
        DestroyObjectImmediate(gameObject, true);
    ParticleEmitter::CleanupClass();
    if (m_Script != nullptr)
      DeleteObject(m_Script);
    PhysicsScriptsTest::TearDown();
  }
  void AddCounter(GameObject& gameObject)
  {
    LabeledString error;
    ASSERT_NE(nullptr, AddComponent(gameObject, MonoBehaviour::kClassID, m_Script, &error)) << error.c_str();
  }

  MonoScript* m_Script = nullptr;
  int32_t m_FloorID = 0;
  int32_t m_FountainID = 0;
};
}

// Ten particles 1 above the floor falling at 10 per second, bouncing at half
// speed (no gravity, so none comes back): ten message pairs, the emitter's
// game object told first.
TEST_F(LegacyParticleCollisionScripts, ScriptsOnTheFloorAndTheEmitterCountEveryHit)
{
  GameObject& floor = AddFloor(*m_World).GetGameObject();
  m_FloorID = floor.GetInstanceID();
  GameObject& fountain = m_World->AddGameObject("Fountain", Vector3f(0, 1, 0));
  m_FountainID = fountain.GetInstanceID();
  auto& emitter = Add<EllipsoidParticleEmitter>(fountain);
  emitter.SetEmit(false);
  Add<ParticleAnimator>(fountain);
  Add<WorldParticleCollider>(fountain).m_SendCollisionMessage = true;
  AddCounter(floor);
  AddCounter(fountain);
  for (int32_t i = 0; i < 10; ++i)
    emitter.EmitParticle(Vector3f(float(i) * 0.5f - 2.5f, 1, 0), Vector3f(0, -10, 0), 0.1f, 10.0f,
                         ColorRGBA32(255, 255, 255, 255), 0, 0);

  m_World->FixedSteps(15);
  std::string expected;
  for (int32_t i = 0; i < 10; ++i)
    expected += "Fountain Floor\nFloor Fountain\n";
  EXPECT_EQ(expected, CallStaticString(m_Fixtures, "TakeLines", nullptr, 0));
  ASSERT_EQ(10, emitter.GetParticleCount());
  for (const Particle& p : emitter.GetParticles())
  {
    EXPECT_GT(p.position.y, 0.0f);
    EXPECT_FLOAT_EQ(5.0f, p.velocity.y) << "bounced at half speed";
  }
}
