#pragma once
// EllipsoidParticleEmitter (class 15): starts legacy particles inside an
// ellipsoid around the emitter (or a shell of it), spread along the way the
// emitter moved in the frame, with velocities along the ellipsoid's
// tangents and normal. Every value is drawn from shared random state 3 in a
// fixed order, so the same seed and settings give the same particles.

#include "Runtime/Filters/Particles/ParticleEmitter.h"

class EllipsoidParticleEmitter : public ParticleEmitter
{
  BRIMO_OBJECT_CLASS(EllipsoidParticleEmitter, ParticleEmitter, 15)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  EllipsoidParticleEmitter(MemLabelId label, ObjectCreationMode mode) : ParticleEmitter(label, mode) {}

  void InitParticle(Particle& particle, const Vector3f& baseVelocity, const Matrix3x3f& emitterRotation,
                    float deltaTime);

  Vector3f ellipsoid = Vector3f(1.0f, 1.0f, 1.0f);
  // 0 fills the ellipsoid, 1 keeps to its surface; below 0 counts as 0.
  float minEmitterRange = 0.0f;

protected:
  void SetupParticles(ParticleArray& particles, const Vector3f& baseVelocity, const Matrix3x3f& emitterRotation,
                      uint32_t firstIndex) override;
};

template<class TransferFunction>
void EllipsoidParticleEmitter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Align();
  transfer.Transfer(ellipsoid, "m_Ellipsoid", 0x800);
  transfer.Transfer(minEmitterRange, "m_MinEmitterRange");
}
