#pragma once
// WorldParticleCollider (class 76): bounces the legacy particles of the
// emitter on its game object off the physics scene. In each emitter update,
// after the animator, it casts one ray per moving particle along the way the
// particle covered this frame; a particle whose way meets a collider of the
// chosen layers is put back just off the surface, its velocity reflected and
// scaled, and it loses energy or dies. With collision messages on, both game
// objects hear "OnParticleCollision", each with the other as argument.
//
// Particles are points here; a particle with a position or velocity that is
// not finite is not tested. Receivers of the message run between two
// particles and may add, remove or clear particles: the pass re-reads the
// array after the messages, touches a particle only while it is still the
// one it bounced, and stops once the array has shrunk below its place.
// Immediate destruction is forbidden meanwhile, so the emitter outlives
// the pass.
//
// Its code is built into the physics library, whose queries it uses; the
// emitter reaches it through the virtual update, so the filters library does
// not link physics. Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Serialize/BitField.h"
#include "Runtime/Serialize/ObjectTransfer.h"

// What the emitter calls on its game object's collider. The emitter names
// only this interface: the collider's own type information lives in the
// physics library, which programs with the filters alone do not link.
class LegacyParticleCollision
{
public:
  // Called by the emitter of the same game object in each of its updates.
  virtual void UpdateParticleCollider(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime) = 0;

protected:
  ~LegacyParticleCollision() = default;
};

class WorldParticleCollider : public Component, public LegacyParticleCollision
{
  BRIMO_OBJECT_CLASS(WorldParticleCollider, Component, 76)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  WorldParticleCollider(MemLabelId label, ObjectCreationMode mode);

  void Reset() override;
  void UpdateParticleCollider(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime) override;

  float m_MinKillVelocity = 0.0f;
  float m_BounceFactor = 0.5f;
  float m_CollisionEnergyLoss = 0.0f;
  BitField m_CollidesWith{0xFFFFFFFFu};
  bool m_SendCollisionMessage = false;
};

template<class TransferFunction>
void WorldParticleCollider::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_BounceFactor, "m_BounceFactor");
  transfer.Transfer(m_CollisionEnergyLoss, "m_CollisionEnergyLoss");
  transfer.Transfer(m_CollidesWith, "m_CollidesWith");
  transfer.Transfer(m_SendCollisionMessage, "m_SendCollisionMessage");
  transfer.Align();
  transfer.Transfer(m_MinKillVelocity, "m_MinKillVelocity");
}
