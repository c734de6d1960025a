#pragma once
// The particle system's settings that are stored (read-only while it runs)
// and its run-time state, which is not.

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/ParticleSystem/Modules/EmissionModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/SubModule.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

struct ParticleSystemReadOnlyState
{
  ParticleSystemReadOnlyState();

  // Cycle at least 0.1 s, delay and speed at least 0 (NaN takes the bound).
  // Only data read from files is clamped; scripts store what they give.
  void CheckConsistency();

  float lengthInSec;       // one cycle; scripts' duration
  float startDelay;
  float speed;             // multiplies the frame's delta time
  uint32_t randomSeed;     // 0: the modules' counters choose
  bool looping;
  bool prewarm;
  bool playOnAwake;
  bool moveWithTransform;  // particles live in the transform's space

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(lengthInSec, "lengthInSec");
    transfer.Transfer(startDelay, "startDelay");
    transfer.Transfer(speed, "speed");
    transfer.TransferWithTypeString(randomSeed, "randomSeed", "UInt32");
    transfer.Transfer(looping, "looping");
    transfer.Transfer(prewarm, "prewarm");
    transfer.Transfer(playOnAwake, "playOnAwake");
    transfer.Transfer(moveWithTransform, "moveWithTransform");
  }
};

// The emission module's carry-over from one interval to the next.
struct ParticleSystemEmissionState
{
  float spacing = 0.0f;    // 1 / the last interval's rate count
  float remainder = 0.0f;  // fractional particle carried on
};

// A request to emit into a sub-emitter system, recorded during a system's
// update and turned into particles afterwards on the main thread.
struct SubEmitterEvent
{
  float spacing;
  float remainder;
  Vector3f position;   // world space
  Vector3f velocity;   // world space
  int32_t slot;        // SubEmitterSlot
  int32_t count;
  int32_t rateCount;
  float interval;
  float fromTime;
  float age;
};

struct ParticleSystemState
{
  ParticleSystemState();

  // One step: the time and every recorded event's age advance by dt; a
  // looping cycle wraps once, a finished one stays at its end.
  void AdvanceTime(float dt, float lengthInSec, bool looping);

  float accumulatedDt;
  float delayT;
  bool playing;
  bool needRestart;
  bool stopEmitting;
  bool isSubEmitter;
  bool emitOverDistance;
  int32_t pendingEmitCount;
  Matrix4x4f localToWorld;   // without scale
  Vector3f emitterVelocity;
  Vector3f emitterScale;
  MinMaxAABB bounds;         // simulation space
  float time;                // in [0, lengthInSec] while the cycle runs
  Vector3f oldPosition;
  int32_t stepsRemaining;
  float maxSize;
  int32_t numTilesX;
  int32_t numTilesY;
  int32_t sortMode;

  // This frame's slice of the event block.
  SubEmitterEvent* subEmitterEvents;
  int32_t subEmitterEventCount;
  int32_t subEmitterEventCapacity;
  ParticleSystemEmissionData subEmitterEmission[kSubEmitterTypeCount];
  float subEmitterBirthStartDelay;
  float subEmitterBirthLength;
  float subEmitterBirthStartLifetime;
  bool subEmitterActive[kSubEmitterTypeCount];

  ParticleSystemEmissionState emissionState;
};
