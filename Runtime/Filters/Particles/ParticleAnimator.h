#pragma once
// ParticleAnimator (class 12): ages, colours, pushes, turns, moves and grows
// the particles of the legacy emitter on its game object, keeps the
// emitter's bounds, and can destroy the game object once the effect is
// over (autodestruct). It has no update of its own: the emitter calls it in
// each of its updates, after emission.
//
// Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class ParticleAnimator : public Component
{
  BRIMO_OBJECT_CLASS(ParticleAnimator, Component, 12)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kColorKeyCount = 5;

  ParticleAnimator(MemLabelId label, ObjectCreationMode mode);

  // Ages and moves the particles, or (with none left) destroys the game
  // object when autodestruct says so.
  void UpdateAnimator(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime);
  bool WillAutodestruct(const ParticleEmitterInfo& info) const;
  // The per-particle pass; the per-update factors are computed once.
  void UpdateParticles(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime) const;

  bool GetAutodestruct() const { return m_Autodestruct != kAutodestructOff; }
  // True arms it (a state that has seen particles goes back to armed).
  void SetAutodestruct(bool on) { m_Autodestruct = on ? kAutodestructArmed : kAutodestructOff; }
  // The five keys, birth to death, as floats.
  void GetColorAnimation(ColorRGBAf* colors) const;
  // Exactly kColorKeyCount colours, else false and nothing changes.
  bool SetColorAnimation(const ColorRGBAf* colors, int32_t count);

  Vector3f worldRotationAxis = Vector3f::zero;
  Vector3f localRotationAxis = Vector3f::zero;
  Vector3f rndForce = Vector3f::zero;
  Vector3f force = Vector3f::zero;
  float damping = 1.0f;
  float sizeGrow = 0.0f;
  ColorRGBA32 colorAnimation[kColorKeyCount];
  bool doesAnimateColor = true;
  bool stopSimulation = false;

private:
  enum AutodestructState : int32_t
  {
    kAutodestructOff = 0,
    kAutodestructArmed = 1,     // no particle seen yet
    kAutodestructSawParticles = 2
  };
  int32_t m_Autodestruct = kAutodestructOff;
};

// One channel pair of packed colours: the red-blue word (mask 0x00FF00FF)
// and the green-alpha word (0xFF00FF00), so that each channel becomes
// a + floor((b - a) * w / 256).
inline uint32_t LerpPackedColor(uint32_t a, uint32_t b, uint32_t w)
{
  const uint32_t redBlueA = a & 0x00FF00FFu;
  const uint32_t greenAlphaA = a & 0xFF00FF00u;
  const uint32_t redBlue = (redBlueA + ((((b & 0x00FF00FFu) - redBlueA) * w) >> 8)) & 0x00FF00FFu;
  const uint32_t greenAlpha = (greenAlphaA + ((((b >> 8) & 0x00FF00FFu) - (greenAlphaA >> 8)) * w)) & 0xFF00FF00u;
  return redBlue | greenAlpha;
}

template<class TransferFunction>
void ParticleAnimator::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(doesAnimateColor, "Does Animate Color?");
  transfer.Align();
  static const char* const kKeyNames[kColorKeyCount] = {"colorAnimation[0]", "colorAnimation[1]", "colorAnimation[2]",
                                                        "colorAnimation[3]", "colorAnimation[4]"};
  for (int32_t i = 0; i < kColorKeyCount; ++i)
    transfer.Transfer(colorAnimation[i], kKeyNames[i], 0x800);
  transfer.Transfer(worldRotationAxis, "worldRotationAxis");
  transfer.Transfer(localRotationAxis, "localRotationAxis");
  transfer.Transfer(sizeGrow, "sizeGrow", 0x800);
  transfer.Transfer(rndForce, "rndForce", 0x800);
  transfer.Transfer(force, "force", 0x800);
  transfer.Transfer(damping, "damping", 0x800);
  transfer.Transfer(stopSimulation, "stopSimulation", 1);
  bool autodestruct = m_Autodestruct != kAutodestructOff;
  transfer.Transfer(autodestruct, "autodestruct");
  if constexpr (TransferFunction::IsReading())
  {
    // A reload of true keeps a state that has already seen particles.
    if (!autodestruct)
      m_Autodestruct = kAutodestructOff;
    else if (m_Autodestruct == kAutodestructOff)
      m_Autodestruct = kAutodestructArmed;
  }
}
