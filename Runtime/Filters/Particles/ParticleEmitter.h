#pragma once
// ParticleEmitter (class 88, abstract): the base of the legacy emitters. It
// owns the particle array, emits a number of new particles each frame from
// its rate settings (the subclasses place them: SetupParticles), and drives
// the companion components of its game object in a fixed order: emission,
// the animator, the world collider, then the renderer's dirty mark.
//
// Emitters whose game object is active sit in one engine-wide list that the
// player loop's legacy-particle step walks (UpdateAll).
//
// Outside data: the stored settings are used as read; every count derived
// from them is clamped to 0..kMaxLegacyParticles, and a NaN size, energy or
// emission rate counts as 0 there. Scripts' particle reads and writes are
// range-checked (GetParticles, SetParticles).
//
// Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ParticleEmitter : public Component
{
  BRIMO_OBJECT_CLASS(ParticleEmitter, Component, 88)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  typedef IntrusiveList<ParticleEmitter> List;

  ParticleEmitter(MemLabelId label, ObjectCreationMode mode);
  ~ParticleEmitter() override;

  // Fills the player loop's legacy-particle step.
  static void InitializeClass();
  static void CleanupClass();

  void PostLoad(PostLoadMode mode) override;
  void Deactivate(DeactivateOperation operation) override;

  // The player loop's step: every emitter of the active list, with the
  // frame's delta time (nothing below 0.0001 s).
  static void UpdateAll();
  static List& GetActiveEmitters();

  // One emitter's frame; also the script's Simulate.
  void UpdateParticles(float deltaTime);
  void TimedEmit(float deltaTime);
  void EmitParticles(uint32_t count, float inverseDeltaTime);
  void CalcOffsets(Vector3f& baseVelocity, Matrix3x3f& emitterRotation, float inverseDeltaTime);
  void ResetEmitterPos();
  // Life of one new particle from the energy range, drawn from random.
  void InitParticleEnergy(Xorshift128& random, Particle& particle, float deltaTime) const;

  // Scripts: emit(count) is ResetEmitterPos then EmitParticles(count, 0).
  void Emit(uint32_t count);
  // One explicit particle; angles in degrees.
  void EmitParticle(const Vector3f& position, const Vector3f& velocity, float size, float energy,
                    const ColorRGBA32& color, float rotationDegrees, float angularVelocityDegrees);
  void ClearParticles();
  // Copies count particles from first on into destination; refuses (with
  // "Reading out of bounds particles") a range outside the array.
  bool GetParticles(ScriptingParticle* destination, int32_t first, int32_t count) const;
  // Replaces the particles; those whose energy is not above 0 are dropped.
  void SetParticles(const ScriptingParticle* source, int32_t count);

  void SetEmit(bool emit);
  bool IsEmitting() const { return m_Emit; }
  void SetEnabled(bool enabled) { m_Enabled = enabled; }
  bool GetEnabled() const { return m_Enabled; }

  const ParticleArray& GetParticles() const { return m_Particles; }
  ParticleArray& GetParticles() { return m_Particles; }
  int32_t GetParticleCount() const { return int32_t(m_Particles.size()); }
  const ParticleEmitterInfo& GetInfo() const { return m_PrivateInfo; }
  const Vector3f& GetEmitterPosition() const { return m_EmitterPosition; }
  const Vector3f& GetPreviousEmitterPosition() const { return m_PreviousEmitterPosition; }
  float GetEmissionAccumulator() const { return m_EmissionAccumulator; }

  // Settings. The script setters of the ranges store a negative value as 0.
  float minSize = 0.1f, maxSize = 0.1f;
  float minEnergy = 3.0f, maxEnergy = 3.0f;
  float minEmission = 50.0f, maxEmission = 50.0f;
  float emitterVelocityScale = 0.05f;
  Vector3f worldVelocity = Vector3f::zero;
  Vector3f localVelocity = Vector3f::zero;
  Vector3f tangentVelocity = Vector3f::zero;
  Vector3f rndVelocity = Vector3f::zero;
  bool useWorldSpace = true;
  bool rndRotation = false;
  float rndAngularVelocity = 0.0f;  // degrees per second
  float angularVelocity = 0.0f;     // degrees per second
  bool oneShot = false;

protected:
  // Initialises the particles from firstIndex to the end of the array and
  // grows the bounds by them. A subclass that can place none removes them.
  virtual void SetupParticles(ParticleArray& particles, const Vector3f& baseVelocity,
                              const Matrix3x3f& emitterRotation, uint32_t firstIndex) = 0;

  // The frame's delta time as the time manager has it (0 without one).
  static float FrameDeltaTime();
  // A new particle's start point: spread over the frame's time along the
  // base velocity, then along the emitter's way in the frame (two draws).
  Vector3f SpreadStartPosition(Xorshift128& random, const Vector3f& baseVelocity, float deltaTime) const;
  // Rotation, angular velocity, colour (opaque white) and size of a new
  // particle, drawn in that order.
  void InitParticleLook(Xorshift128& random, Particle& particle) const;

  Vector3f m_EmitterPosition = Vector3f::zero;
  Vector3f m_PreviousEmitterPosition = Vector3f::zero;
  ParticleArray m_Particles;
  ParticleEmitterInfo m_PrivateInfo;

private:
  // In the active list exactly when the game object exists and is active.
  void UpdateManagerState();

  float m_EmissionAccumulator = 0.0f;
  bool m_Enabled = true;
  bool m_Emit = true;
  bool m_FirstEmissionPending = true;
  ListNode<ParticleEmitter> m_ListNode;
};

template<class TransferFunction>
void ParticleEmitter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  transfer.Transfer(m_Enabled, "m_Enabled", 1);
  transfer.Transfer(m_Emit, "m_Emit", 0x800);
  transfer.Align();
  transfer.Transfer(minSize, "minSize", 0x800);
  transfer.Transfer(maxSize, "maxSize", 0x800);
  transfer.Transfer(minEnergy, "minEnergy", 0x800);
  transfer.Transfer(maxEnergy, "maxEnergy", 0x800);
  transfer.Transfer(minEmission, "minEmission", 0x800);
  transfer.Transfer(maxEmission, "maxEmission", 0x800);
  transfer.Transfer(worldVelocity, "worldVelocity", 0x800);
  transfer.Transfer(localVelocity, "localVelocity", 0x800);
  transfer.Transfer(rndVelocity, "rndVelocity", 0x800);
  transfer.Transfer(emitterVelocityScale, "emitterVelocityScale");
  transfer.Transfer(tangentVelocity, "tangentVelocity");
  transfer.Transfer(angularVelocity, "angularVelocity", 0x800);
  transfer.Transfer(rndAngularVelocity, "rndAngularVelocity", 0x800);
  transfer.Transfer(rndRotation, "rndRotation", 0x800);
  transfer.Transfer(useWorldSpace, "Simulate in Worldspace?");
  transfer.Transfer(oneShot, "m_OneShot");
  // Version 1 stored the share of the emitter's velocity 40 times larger.
  if (transfer.IsSafeRead() && transfer.StoredVersionIs(1))
    emitterVelocityScale /= 40.0f;
}
