#pragma once
// ParticleSystem (class 198): the module-based particle component. It owns
// its live particles, its stored settings, its run-time state and fifteen
// modules; once per frame the update advances every system in the global
// update list (the systems that are awake), in list order.
//
// Play state: Play restarts a finished or stopped cycle (or resumes a paused
// one), Stop lets the live particles die out without new emission, Pause
// freezes, Emit queues particles (waking a stopped system), Clear empties.
// A system used as another's sub-emitter ignores Play.
//
// Values read from files are clamped by each module's consistency check;
// scripts' writes are stored as given. Counts from scripts are checked: a
// negative count copies or queues nothing.
//
// Main thread only, outside the frame's update jobs; the frame update
// (ParticleSystemUpdate.cpp) runs one job per system, which touches only its
// own system.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Graphics/ParticleSystem/Modules/ClampVelocityModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/CollisionModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/ColorBySpeedModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/ColorModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/EmissionModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/ForceModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/RotationBySpeedModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/RotationModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/ShapeModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/SizeBySpeedModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/SizeModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/SubModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/UVModule.h"
#include "Runtime/Graphics/ParticleSystem/Modules/VelocityModule.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderData.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class JobScheduler;

class ParticleSystem : public Component
{
  BRIMO_OBJECT_CLASS(ParticleSystem, Component, 198)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  typedef IntrusiveList<ParticleSystem> List;

  ParticleSystem(MemLabelId label, ObjectCreationMode mode);
  ~ParticleSystem() override;

  // Seeds the module generators; on an active game object also plays (when
  // it plays on awake) and joins the update list.
  void PostLoad(PostLoadMode mode) override;
  // Added by code: gives the game object its particle renderer.
  void ResetFromContext() override;
  // Leaves the update list; the particles stay.
  void Deactivate(DeactivateOperation operation) override;

  // --- Play state ---
  void Play(bool prewarmAllowed = true);
  void Stop();
  void Pause();
  void Emit(int32_t count);
  void Clear();
  bool IsAlive() const;
  bool IsPlaying() const { return m_State->playing; }
  // Runs t seconds in fixed steps at once, then stays paused. Only the last
  // stretch (the longest lifetime and one fixed step) is simulated; the time
  // and the emission carry-over skip the rest. A t that is not finite is
  // refused with an error.
  void Simulate(float t);

  // --- What scripts read and write ---
  float GetStartDelay() const { return m_ReadOnlyState->startDelay; }
  void SetStartDelay(float value) { m_ReadOnlyState->startDelay = value; }
  bool GetLoop() const { return m_ReadOnlyState->looping; }
  void SetLoop(bool value) { m_ReadOnlyState->looping = value; }
  bool GetPlayOnAwake() const { return m_ReadOnlyState->playOnAwake; }
  void SetPlayOnAwake(bool value) { m_ReadOnlyState->playOnAwake = value; }
  float GetTime() const { return m_State->time; }
  void SetTime(float value) { m_State->time = value; }
  float GetDuration() const { return m_ReadOnlyState->lengthInSec; }
  float GetPlaybackSpeed() const { return m_ReadOnlyState->speed; }
  void SetPlaybackSpeed(float value) { m_ReadOnlyState->speed = value; }
  int32_t GetParticleCount() const { return static_cast<int32_t>(m_Particles.array_size()); }
  bool GetEnableEmission() const { return m_EmissionModule.GetEnabled(); }
  void SetEnableEmission(bool value) { m_EmissionModule.SetEnabled(value); }
  float GetEmissionRate() const { return m_EmissionModule.GetEmissionDataRef().rate.GetScalar(); }
  void SetEmissionRate(float value) { m_EmissionModule.GetEmissionDataRef().rate.SetScalar(value); }
  float GetStartSpeed() const { return m_InitialModule.startSpeed.GetScalar(); }
  void SetStartSpeed(float value) { m_InitialModule.startSpeed.SetScalar(value); }
  float GetStartSize() const { return m_InitialModule.startSize.GetScalar(); }
  void SetStartSize(float value) { m_InitialModule.startSize.SetScalar(value); }
  float GetStartRotation() const { return m_InitialModule.startRotation.GetScalar(); }
  void SetStartRotation(float value) { m_InitialModule.startRotation.SetScalar(value); }
  float GetStartLifetime() const { return m_InitialModule.startLifetime.GetScalar(); }
  void SetStartLifetime(float value) { m_InitialModule.startLifetime.SetScalar(value); }
  float GetGravityModifier() const { return m_InitialModule.gravityModifier; }
  void SetGravityModifier(float value) { m_InitialModule.gravityModifier = value; }
  // The start colour's maximum colour, each byte over 255; written back
  // clamped to 0..1 and rounded to bytes.
  ColorRGBAf GetStartColor() const { return m_InitialModule.startColor.maxColor.ToColorRGBAf(); }
  void SetStartColor(const ColorRGBAf& color) { m_InitialModule.startColor.maxColor = ColorRGBA32(color); }
  // Copies min(length, particle count) particles out; returns that count.
  // Switches the optional arrays on for good.
  int32_t GetParticles(ParticleSystemParticle* records, int32_t length);
  // The buffer becomes these count particles (not capped by the initial
  // module), less every one whose remaining lifetime is below 0.
  void SetParticles(const ParticleSystemParticle* records, int32_t count);

  // --- Engine ---
  // The systems that are awake, in the order they are updated.
  static List& GetUpdateList();
  // Appends (moving a system already listed to the end).
  void AddToUpdateList() { GetUpdateList().push_back(m_ListNode); }
  void RemoveFromUpdateList() { m_ListNode.RemoveFromList(); }
  bool IsInUpdateList() const { return m_ListNode.IsInList(); }

  // --- Frame update (ParticleSystemUpdate.cpp) ---
  // The player loop's step: the update list by the frame's delta time.
  static void UpdateAll();
  // Prepares every system of the list on the main thread, simulates each in
  // a job of one priority-1 group of the scheduler (inline without one or
  // without workers), waits, then finishes each in list order. Results
  // depend only on the data, the seeds and the delta times.
  static void UpdateList(List& list, float dt, bool fixedStep);
  static void UpdateList(List& list, float dt, bool fixedStep, JobScheduler* scheduler);
  static void InitializeClass();
  static void CleanupClass();

  // Main thread, before the job: false skips the system this frame (no
  // game object, or an inactive one).
  bool BeginUpdate(float dt);
  // The job: the whole update of this system by its job delta time.
  static int32_t UpdateJob(void* system);
  // Advances by dt (scaled by the speed) in equal steps of at most 0.03 s,
  // or of the fixed delta time, then recomputes the bounds.
  void Update(float dt, bool fixedStep);
  // The steps the accumulated time holds, at most kMaxStepsPerUpdate.
  void UpdateWithSteps(float step);
  void UpdateStep(size_t fromIndex, float dt);
  void UpdateModulesPreSimulation(size_t from, size_t to, float dt);
  // Ages and moves [from, count); particles whose lifetime runs out go.
  void Integrate(size_t from, float dt);
  void UpdateModulesPostSimulation(size_t from, size_t to, float dt);
  // The emission of [from, to) plus the scripts' requests, as far as the
  // initial module's cap leaves room.
  void EmitStep(float from, float to, float dt, bool emissionAllowed);
  // Grows the buffer by requested particles, clamped to the room below the
  // cap; returns the first new index (the old count). A growth the memory
  // cannot hold is refused with an error and adds nothing.
  size_t AddNewParticles(int64_t requested);
  // Starts particles [first, count): start values, start speed, and the age
  // each had at the end of the interval (the rate's particles spread over it).
  void StartParticles(const ParticleSystemEmissionState& emission, const Vector3f& emitterVelocity,
                      const Matrix4x4f& emitMatrix, size_t first, float dt, float t, int64_t rateCount);
  void UpdateSizeFactors(float t);
  void UpdateBounds();
  static float CalculateStepDeltaTime(float dt, bool fixedStep);
  // Adjusts t to the stretch Simulate really runs; false when a
  // non-looping system would be over by then.
  bool PrepareSimulate(float& t);
  // The longest chain of lifetimes through the sub-emitters, from t; each
  // system counts once per walk, so a cycle of sub-emitters ends.
  float GetMaxLifetimeWithSubEmitters(float t) const;

  // Removes particle index of count (the last one takes its place); during
  // an update, an active death slot first records an event for it.
  void KillParticle(size_t index, size_t& count) { KillParticle(*m_ReadOnlyState, *m_State, m_Particles, index, count); }
  static void KillParticle(const ParticleSystemReadOnlyState& ro, ParticleSystemState& state,
                           ParticleSystemParticles& particles, size_t index, size_t& count);

  // --- Sub-emitters (ParticleSystemUpdate.cpp) ---
  // Death and collision events emit what the sub-emitter's emission gives
  // over this interval from time 0 of a cycle of 1 s: its bursts at time 0.
  static constexpr float kDeathAndCollisionInterval = 0.0001f;
  // Pass 1, main thread: marks the sub-emitter systems and copies their
  // emission data into this system's state, and returns an upper bound of
  // the events this frame's update can record (0 without sub-emitters).
  int64_t CalculateMaxSubEmitterEvents(float dt, bool fixedStep);
  // The job: records an event for particle index when the sub-emitter's
  // emission data gives particles over [from, from + interval) of a cycle
  // of length; emission carries over. The caller checks for room.
  static void TriggerSubEmitter(ParticleSystemEmissionState& emission, const ParticleSystemReadOnlyState& ro,
                                ParticleSystemState& state, const ParticleSystemParticles& particles, int slot,
                                size_t index, float from, float interval, float length);
  // Particle index's position and velocity (with its animated velocity) in
  // world space.
  static void GetParticleWorldPositionAndVelocity(const ParticleSystemReadOnlyState& ro, const ParticleSystemState& state,
                                                  const ParticleSystemParticles& particles, size_t index,
                                                  Vector3f& position, Vector3f& velocity);
  // Pass 3, main thread: the recorded events become particles of the
  // sub-emitter systems, aged by the time since each was recorded.
  void ProcessSubEmitterEvents(bool fixedStep);
  // The sub module's systems in slot order; a slot naming this system
  // itself is left out (with one warning per system), since it would feed
  // itself without end.
  void GetUsableSubEmitters(ParticleSystem* out[kSubEmitterTypeCount]);
  // The frame's end: an empty, stopped system stops playing and leaves the list.
  void EndUpdate();
  // A start delay swallows accumulated time before any step runs.
  static void ApplyStartDelay(float& delay, float& accumulated);

  // One update runs at most this many steps; the rest of its time is
  // dropped with a warning (a huge speed or Simulate time would otherwise
  // hold the frame).
  static constexpr int32_t kMaxStepsPerUpdate = 100000;
  // Simulate's skipped stretch advances the emission in at most this many
  // fixed steps; whole cycles are dropped before that.
  static constexpr int32_t kMaxSkippedEmissionSteps = 1000000;

  // Draw time: every particle's colour and size into the render data, then
  // the enabled colour, colour-by-speed, size and size-by-speed modules
  // change them, and the texture sheet module (while enabled) fills the
  // frames; without it the frames are empty. The particles keep their start
  // values. Main thread, outside the update jobs.
  void ComputeRenderData(const ParticleSystemParticles& particles, ParticleRenderData& renderData);

  bool IsLocalSpace() const { return m_ReadOnlyState->moveWithTransform; }
  // a == b: identity, false. a: the matrix; otherwise its inverse; true.
  static bool GetSpaceConversionMatrix(Matrix4x4f& out, bool a, bool b, const Matrix4x4f& matrix);
  // Adds a particle renderer with the default particle material unless the
  // game object has one.
  void EnsureDefaultRenderer();

  ParticleSystemParticles& GetParticles() { return m_Particles; }
  const ParticleSystemParticles& GetParticles() const { return m_Particles; }
  ParticleSystemReadOnlyState& GetReadOnlyState() { return *m_ReadOnlyState; }
  const ParticleSystemReadOnlyState& GetReadOnlyState() const { return *m_ReadOnlyState; }
  ParticleSystemState& GetState() { return *m_State; }
  const ParticleSystemState& GetState() const { return *m_State; }
  InitialModule& GetInitialModule() { return m_InitialModule; }
  ShapeModule& GetShapeModule() { return m_ShapeModule; }
  EmissionModule& GetEmissionModule() { return m_EmissionModule; }
  SizeModule& GetSizeModule() { return *m_SizeModule; }
  RotationModule& GetRotationModule() { return *m_RotationModule; }
  ColorModule& GetColorModule() { return *m_ColorModule; }
  UVModule& GetUVModule() { return *m_UVModule; }
  VelocityModule& GetVelocityModule() { return *m_VelocityModule; }
  ForceModule& GetForceModule() { return *m_ForceModule; }
  ClampVelocityModule& GetClampVelocityModule() { return *m_ClampVelocityModule; }
  SizeBySpeedModule& GetSizeBySpeedModule() { return *m_SizeBySpeedModule; }
  RotationBySpeedModule& GetRotationBySpeedModule() { return *m_RotationBySpeedModule; }
  ColorBySpeedModule& GetColorBySpeedModule() { return *m_ColorBySpeedModule; }
  CollisionModule& GetCollisionModule() { return *m_CollisionModule; }
  SubModule& GetSubModule() { return *m_SubModule; }

  float m_JobDeltaTime;
  bool m_JobFixedTimeStep;

private:
  // The shape module's mesh went away, or changed.
  void OnMeshDeleted(int32_t, MessageData&) { m_ShapeModule.OnMeshDeleted(); }
  void OnMeshModified(int32_t, MessageData&) { m_ShapeModule.OnMeshModified(); }

  template<class TransferFunction, class Module>
  void TransferModule(TransferFunction& transfer, Module& module);

  ParticleSystemParticles m_Particles;
  ParticleSystemReadOnlyState* m_ReadOnlyState;
  ParticleSystemState* m_State;
  InitialModule m_InitialModule;
  ShapeModule m_ShapeModule;
  EmissionModule m_EmissionModule;
  SizeModule* m_SizeModule;
  RotationModule* m_RotationModule;
  ColorModule* m_ColorModule;
  UVModule* m_UVModule;
  VelocityModule* m_VelocityModule;
  ForceModule* m_ForceModule;
  ClampVelocityModule* m_ClampVelocityModule;
  SizeBySpeedModule* m_SizeBySpeedModule;
  RotationBySpeedModule* m_RotationBySpeedModule;
  ColorBySpeedModule* m_ColorBySpeedModule;
  CollisionModule* m_CollisionModule;
  SubModule* m_SubModule;
  ListNode<ParticleSystem> m_ListNode;
  bool m_WarnedSelfSubEmitter;
};

template<class TransferFunction, class Module>
void ParticleSystem::TransferModule(TransferFunction& transfer, Module& module)
{
  transfer.TransferWithTypeString(module, module.GetName(), module.GetName());
  module.CheckConsistency();
}

template<class TransferFunction>
void ParticleSystem::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  m_ReadOnlyState->Transfer(transfer);
  m_ReadOnlyState->CheckConsistency();
  TransferModule(transfer, m_InitialModule);
  TransferModule(transfer, m_ShapeModule);
  TransferModule(transfer, m_EmissionModule);
  TransferModule(transfer, *m_SizeModule);
  TransferModule(transfer, *m_RotationModule);
  TransferModule(transfer, *m_ColorModule);
  TransferModule(transfer, *m_UVModule);
  TransferModule(transfer, *m_VelocityModule);
  TransferModule(transfer, *m_ForceModule);
  TransferModule(transfer, *m_ClampVelocityModule);
  TransferModule(transfer, *m_SizeBySpeedModule);
  TransferModule(transfer, *m_RotationBySpeedModule);
  TransferModule(transfer, *m_ColorBySpeedModule);
  TransferModule(transfer, *m_CollisionModule);
  TransferModule(transfer, *m_SubModule);
}

