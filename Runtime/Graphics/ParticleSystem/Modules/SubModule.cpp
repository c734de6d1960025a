#include "Runtime/Graphics/ParticleSystem/Modules/SubModule.h"

#include <algorithm>
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

void SubModule::GetSubEmitters(ParticleSystem* out[kSubEmitterTypeCount]) const
{
  for (int slot = 0; slot < kSubEmitterTypeCount; ++slot)
    out[slot] = subEmitters[slot].Dereference();
}

bool SubModule::HasSubEmitter(int slot) const
{
  if (slot < 0 || slot >= kSubEmitterTypeCount)
    return false;
  return subEmitters[slot].Dereference() != nullptr;
}

void RemoveDuplicateSubEmitters(ParticleSystem* subEmitters[kSubEmitterTypeCount])
{
  static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pair : kPairs)
    if (subEmitters[pair[0]] != nullptr && subEmitters[pair[0]] == subEmitters[pair[1]])
      subEmitters[pair[0]] = nullptr;
}

void SubModule::EmitBirth(const ParticleSystemReadOnlyState& ro, ParticleSystemState& state,
                          ParticleSystemParticles& particles, size_t first, size_t end, float dt)
{
  // The accumulator is switched on before the job whenever the birth slot
  // resolves; a buffer without it (a system whose preparation was skipped)
  // has nowhere to keep the carry-over, so it records nothing.
  if (!state.subEmitterActive[kSubEmitterBirth] || state.accumulatedDt > state.subEmitterBirthStartLifetime ||
      !particles.UsesEmitAccumulator())
    return;
  const float* const startLifetime = particles.startLifetime.data();
  const float* const lifetime = particles.lifetime.data();
  float* const accumulator = particles.emitAccumulator.data();
  for (size_t i = first; i < end; ++i)
  {
    if (state.subEmitterEventCount >= state.subEmitterEventCapacity)
      return;
    // How long the particle had been inside the window before this step.
    const float a = std::max(startLifetime[i] - lifetime[i] - dt, 0.0f) - state.subEmitterBirthStartDelay;
    if (!(a >= 0.0f && a < state.subEmitterBirthLength))
      continue;
    ParticleSystemEmissionState emission;
    emission.remainder = accumulator[i];
    ParticleSystem::TriggerSubEmitter(emission, ro, state, particles, kSubEmitterBirth, i, a, dt,
                                      state.subEmitterBirthLength);
    accumulator[i] = emission.remainder;
  }
}
