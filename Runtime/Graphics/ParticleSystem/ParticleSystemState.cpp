/*
 * Gives the stored settings and the run-time state their starting values, and raises settings that
 * are too low to usable bounds.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"

#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

ParticleSystemReadOnlyState::ParticleSystemReadOnlyState()
  : lengthInSec(5.0f), startDelay(0.0f), speed(1.0f), randomSeed(0), looping(true), prewarm(false),
    playOnAwake(true), moveWithTransform(true)
{
}

void ParticleSystemReadOnlyState::CheckConsistency()
{
  // The update divides by the cycle length and wraps time with fmod, so a zero length would
  // produce NaN.
  RaiseToAtLeast(lengthInSec, 0.1f);
  RaiseToAtLeast(startDelay, 0.0f);
  RaiseToAtLeast(speed, 0.0f);
}

// Not playing but needing a restart is the state from which a parent's sub-emitter event may start
// this system.
ParticleSystemState::ParticleSystemState()
  : accumulatedDt(0.0f), delayT(0.0f), playing(false), needRestart(true), stopEmitting(false), isSubEmitter(false),
    emitOverDistance(false), pendingEmitCount(0), localToWorld(Matrix4x4f::identity), emitterVelocity(Vector3f::zero),
    emitterScale(1.0f, 1.0f, 1.0f), bounds(Vector3f::zero, Vector3f::zero), time(0.0f), oldPosition(Vector3f::zero),
    stepsRemaining(0), maxSize(1.0f), numTilesX(1), numTilesY(1), sortMode(0), subEmitterEvents(nullptr),
    subEmitterEventCount(0), subEmitterEventCapacity(0), subEmitterBirthStartDelay(0.0f), subEmitterBirthLength(0.0f),
    subEmitterBirthStartLifetime(0.0f), subEmitterActive{false, false, false}
{
}
