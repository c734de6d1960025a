/*
 * Builds particle systems and fills them with fixed, recognisable values.
 * MakeEveryModuleNonDefault goes through the read-only state and the modules and hands each curve
 * and gradient to one of two helpers, which derive the contents from a small seed. The seeds
 * differ from place to place, except that the three axis modules share 10, 11 and 12, so a start
 * size stored as a start speed shows up. Nothing here is random: the same ids give the same
 * settings. The system is changed in place.
 */
#pragma once
// A particle system whose settings and fifteen modules all differ from their
// constructor values (and pass their consistency checks unchanged), for the
// layout tests and the fuzz target's seeds. References are given as instance
// ids; no test framework is used.

#include "Runtime/Graphics/ParticleSystem/Modules/ClampVelocityModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/CollisionModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/ColorBySpeedModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/ColorModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/ForceModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/RotationBySpeedModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/RotationModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/SizeBySpeedModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/SizeModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/SubModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/UVModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/VelocityModule.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Tests/Support/ObjectDeleter.h"
#include <memory>

// A fresh system with its constructor values, owned like any engine object.
inline std::unique_ptr<ParticleSystem, ObjectDeleter> NewParticleSystem()
{
  return std::unique_ptr<ParticleSystem, ObjectDeleter>(
    static_cast<ParticleSystem*>(CreateObjectOfClass(ParticleSystem::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
}

// The ids the references of MakeEveryModuleNonDefault hold.
struct ParticleSystemFixtureIds
{
  int32_t mesh = 0;
  // One id per primitive slot of the collision module, so the fill loop can index both arrays with
  // the same i.
  int32_t planes[CollisionModule::kMaxNumPrimitives] = {};
  int32_t subEmitters[kSubEmitterTypeCount] = {};
};

// A curve unlike the default one: its state, scalar and keys all differ.
inline void MakeCurveNonDefault(MinMaxCurve& curve, float seed)
{
  curve.minMaxState = kMMCTwoCurves;
  curve.scalar = 2.0f + seed;
  // With seed 1 the upper keys are 1, 2 and 0.25 and the lower ones 0.125 and 0.5. The two curves
  // also differ in key count, three against two, so a swap is noticeable.
  Keyframe maxKeys[3] = {Keyframe(0.0f, seed), Keyframe(0.5f, 1.0f + seed), Keyframe(1.0f, 0.25f)};
  maxKeys[1].inSlope = maxKeys[1].outSlope = 0.5f;
  curve.maxCurve.Assign(maxKeys, maxKeys + 3);
  const Keyframe minKeys[2] = {Keyframe(0.0f, 0.125f), Keyframe(1.0f, seed * 0.5f)};
  curve.minCurve.Assign(minKeys, minKeys + 2);
  // Comes last because what it builds is derived from the state, scalar and keys; a later change
  // to one of them needs another call, as for frameOverTime below.
  curve.BuildOptimized();
}

inline void MakeGradientNonDefault(MinMaxGradient& gradient, uint8_t seed)
{
  gradient.minMaxState = kMMGTwoGradients;
  gradient.minColor = ColorRGBA32(seed, 20, 30, 40);
  gradient.maxColor = ColorRGBA32(200, seed, 100, 50);
  // Both gradients get the same keys; only minColor and maxColor tell the two ends apart.
  for (GradientNEW* g : {&gradient.minGradient, &gradient.maxGradient})
  {
    g->m_NumColorKeys = 3;
    g->m_NumAlphaKeys = 4;
    // Fills all key slots, also those past the counts of 3 and 4, so the unused ones hold known
    // values too.
    for (int i = 0; i < GradientNEW::kMaxNumKeys; ++i)
    {
      g->m_Keys[i] = ColorRGBA32(uint8_t(seed + i), uint8_t(2 * i), uint8_t(255 - i), uint8_t(100 + i));
      // Times rise with i: seed 3 gives color times 3, 9003, 18003 and alpha times 3, 8003, 16003,
      // 24003. At i = 7 the largest is 63000 plus the seed, still within 16 bits.
      g->m_ColorTimes[i] = uint16_t(i * 9000 + seed);
      g->m_AlphaTimes[i] = uint16_t(i * 8000 + seed);
    }
  }
}

inline void MakeEveryModuleNonDefault(ParticleSystem& system, const ParticleSystemFixtureIds& ids)
{
  ParticleSystemReadOnlyState& ro = system.GetReadOnlyState();
  ro.lengthInSec = 2.5f;
  ro.startDelay = 0.75f;
  ro.speed = 1.5f;
  ro.randomSeed = 7;
  ro.looping = false;
  ro.prewarm = true;
  ro.playOnAwake = false;
  ro.moveWithTransform = false;

  InitialModule& initial = system.GetInitialModule();
  MakeCurveNonDefault(initial.startLifetime, 1.0f);
  MakeCurveNonDefault(initial.startSpeed, 2.0f);
  MakeGradientNonDefault(initial.startColor, 3);
  MakeCurveNonDefault(initial.startSize, 4.0f);
  MakeCurveNonDefault(initial.startRotation, 5.0f);
  initial.gravityModifier = 0.5f;
  initial.inheritVelocity = 0.25f;
  initial.maxNumParticles = 77;

  ShapeModule& shape = system.GetShapeModule();
  // Shape and emission are switched off where the other modules are switched on, since those two
  // start enabled.
  shape.SetEnabled(false);
  shape.type = kShapeMesh;
  shape.radius = 3.0f;
  shape.angle = 45.0f;
  shape.boxX = 2.0f;
  shape.boxY = 3.0f;
  shape.boxZ = 4.0f;
  shape.placementMode = kPlacementTriangle;
  shape.m_Mesh = PPtr<Mesh>::FromInstanceID(ids.mesh);
  shape.randomDirection = true;

  EmissionModule& emission = system.GetEmissionModule();
  emission.SetEnabled(false);
  ParticleSystemEmissionData& data = emission.GetEmissionDataRef();
  data.type = kEmissionDistance;
  MakeCurveNonDefault(data.rate, 6.0f);
  for (int i = 0; i < ParticleSystemEmissionData::kMaxBurstCount; ++i)
  {
    // The first three bursts come at 0.5, 1.0 and 1.5 with 10, 11 and 12 particles; any later
    // slots are filled too but lie past burstCount.
    data.burstTime[i] = 0.5f * float(i + 1);
    data.burstParticleCount[i] = uint16_t(10 + i);
  }
  data.burstCount = 3;

  system.GetSizeModule().SetEnabled(true);
  MakeCurveNonDefault(system.GetSizeModule().curve, 7.0f);
  system.GetRotationModule().SetEnabled(true);
  MakeCurveNonDefault(system.GetRotationModule().curve, 8.0f);
  system.GetColorModule().SetEnabled(true);
  MakeGradientNonDefault(system.GetColorModule().gradient, 9);

  UVModule& uv = system.GetUVModule();
  uv.SetEnabled(true);
  // Seed 0 keeps the keys within 0 to 1 (0, 1, 0.25 and 0.125, 0). The helper leaves the scalar at
  // 2.0, so it is set to 0.75 and the curve is built again.
  MakeCurveNonDefault(uv.frameOverTime, 0.0f);
  uv.frameOverTime.scalar = 0.75f;
  uv.frameOverTime.BuildOptimized();
  uv.tilesX = 4;
  uv.tilesY = 3;
  uv.animationType = kUVAnimationSingleRow;
  // Stays below tilesY: 2 is the last of the three rows, counting from 0.
  uv.rowIndex = 2;
  uv.cycles = 2.0f;
  uv.randomRow = false;

  // The list type is written out because the three pointers have different types, which a plain
  // braced list could not deduce; each converts to the AxisCurves base.
  for (AxisCurves* axes : std::initializer_list<AxisCurves*>{&system.GetVelocityModule(), &system.GetForceModule(),
                                                            &system.GetClampVelocityModule()})
  {
    MakeCurveNonDefault(axes->x, 10.0f);
    MakeCurveNonDefault(axes->y, 11.0f);
    MakeCurveNonDefault(axes->z, 12.0f);
  }
  system.GetVelocityModule().SetEnabled(true);
  system.GetVelocityModule().inWorldSpace = true;
  system.GetForceModule().SetEnabled(true);
  system.GetForceModule().inWorldSpace = true;
  system.GetForceModule().randomizePerFrame = true;
  ClampVelocityModule& clamp = system.GetClampVelocityModule();
  clamp.SetEnabled(true);
  MakeCurveNonDefault(clamp.magnitude, 13.0f);
  clamp.separateAxis = true;
  clamp.dampen = 0.5f;

  system.GetSizeBySpeedModule().SetEnabled(true);
  MakeCurveNonDefault(system.GetSizeBySpeedModule().curve, 14.0f);
  system.GetSizeBySpeedModule().range = Vector2f(1.0f, 3.0f);
  system.GetRotationBySpeedModule().SetEnabled(true);
  MakeCurveNonDefault(system.GetRotationBySpeedModule().curve, 15.0f);
  system.GetRotationBySpeedModule().range = Vector2f(2.0f, 5.0f);
  system.GetColorBySpeedModule().SetEnabled(true);
  MakeGradientNonDefault(system.GetColorBySpeedModule().gradient, 16);
  system.GetColorBySpeedModule().range = Vector2f(0.5f, 4.0f);

  CollisionModule& collision = system.GetCollisionModule();
  collision.SetEnabled(true);
  collision.type = 1;
  for (int i = 0; i < CollisionModule::kMaxNumPrimitives; ++i)
    collision.primitives[i] = PPtr<Transform>::FromInstanceID(ids.planes[i]);
  collision.dampen = 0.25f;
  collision.bounce = 1.5f;
  collision.energyLossOnCollision = 0.125f;
  collision.minKillSpeed = 0.5f;

  SubModule& sub = system.GetSubModule();
  sub.SetEnabled(true);
  for (int i = 0; i < kSubEmitterTypeCount; ++i)
    sub.subEmitters[i] = PPtr<ParticleSystem>::FromInstanceID(ids.subEmitters[i]);
}
