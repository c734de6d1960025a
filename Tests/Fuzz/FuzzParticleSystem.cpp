// Reads a particle system from raw bytes (streamed reader native or
// byte-swapped, or the safe reader against its own tree in either byte
// order), then evaluates every curve and gradient of its modules at
// t, r in {0, 0.5, 1}, and runs what it read: a Simulate and 30 frames of
// its update, which must end without a crash or a hang. The first byte picks
// the reader and the cache's block size; the rest edits a stored system with
// every module changed, or stands as it is. The particle cap is held at 5000
// so that a stored cap cannot take the target past its memory limit (a
// growth that fails is the update tests' case), and the speed at 100: a
// faster system runs thousands of steps a frame by design, bounded but
// slower than the target's time per input.
//
// Two more systems read from the same bytes then run 20 linked frames with
// their sub-emitter slots naming each other and themselves: the frame's
// recording and processing passes, driven here as the update list drives
// them (the systems have no game objects to prepare), must end too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/ParticleSystemFixtures.h"
#include "Tests/Support/StreamBytes.h"

namespace
{
volatile float g_Sink;

std::vector<std::vector<uint8_t>> Seeds()
{
  ParticleSystem system(kMemDefault, kCreateObjectDefault);
  ParticleSystemFixtureIds ids;
  MakeEveryModuleNonDefault(system, ids);
  return {WriteStreamBytes<StreamWriteTransfer>(system), WriteStreamBytes<SwappedStreamWriteTransfer>(system)};
}

void EvaluateAll(ParticleSystem& system)
{
  InitialModule& initial = system.GetInitialModule();
  MinMaxCurve* const curves[] = {
    &initial.startLifetime, &initial.startSpeed, &initial.startSize, &initial.startRotation,
    &system.GetEmissionModule().GetEmissionDataRef().rate, &system.GetSizeModule().curve, &system.GetRotationModule().curve,
    &system.GetUVModule().frameOverTime, &system.GetVelocityModule().x, &system.GetVelocityModule().y,
    &system.GetVelocityModule().z, &system.GetForceModule().x, &system.GetForceModule().y, &system.GetForceModule().z,
    &system.GetClampVelocityModule().x, &system.GetClampVelocityModule().y, &system.GetClampVelocityModule().z,
    &system.GetClampVelocityModule().magnitude, &system.GetSizeBySpeedModule().curve, &system.GetRotationBySpeedModule().curve};
  const MinMaxGradient* const gradients[] = {&initial.startColor, &system.GetColorModule().gradient,
                                             &system.GetColorBySpeedModule().gradient};
  for (float t : {0.0f, 0.5f, 1.0f})
  {
    for (float r : {0.0f, 0.5f, 1.0f})
    {
      for (MinMaxCurve* curve : curves)
        g_Sink = curve->Evaluate(t, r);
      for (const MinMaxGradient* gradient : gradients)
        g_Sink = gradient->Evaluate(t, r).a;
    }
  }
}

// The instance-id table, so that the linked systems' references resolve.
void StartParticleClassesOnce()
{
  static const bool kStarted = [] {
    ProvideParticleSystemClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
    return true;
  }();
  (void)kStarted;
}

void HoldToFuzzLimits(ParticleSystem& system)
{
  system.GetInitialModule().maxNumParticles = std::min(system.GetInitialModule().maxNumParticles, 5000);
  system.GetReadOnlyState().speed = std::min(system.GetReadOnlyState().speed, 100.0f);
  system.GetInitialModule().AwakeFromLoad(system.GetReadOnlyState());
}

// a: birth a, death b, collision b; b: birth a, death a, collision b.
void RunLinkedFrames(uint8_t mode, const std::vector<uint8_t>& bytes)
{
  StartParticleClassesOnce();
  ParticleSystem* systems[2];
  for (ParticleSystem*& system : systems)
  {
    system = static_cast<ParticleSystem*>(CreateObjectOfClass(ParticleSystem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectForFuzzing(*system, mode, bytes.data(), bytes.size());
    HoldToFuzzLimits(*system);
    system->GetSubModule().SetEnabled(true);
  }
  const auto name = [](ParticleSystem* system) { return PPtr<ParticleSystem>::FromInstanceID(system->GetInstanceID()); };
  const int links[2][kSubEmitterTypeCount] = {{0, 1, 1}, {0, 0, 1}};
  for (int s = 0; s < 2; ++s)
    for (int slot = 0; slot < kSubEmitterTypeCount; ++slot)
      systems[s]->GetSubModule().subEmitters[slot] = name(systems[links[s][slot]]);
  for (ParticleSystem* system : systems)
    system->GetState().playing = true;
  std::vector<SubEmitterEvent> block;
  for (int frame = 0; frame < 20; ++frame)
  {
    const float dt = 0.02f + 0.01f * float(frame % 3);
    int32_t capacity[2];
    for (int s = 0; s < 2; ++s)
      capacity[s] = int32_t(std::clamp<int64_t>(systems[s]->CalculateMaxSubEmitterEvents(dt, false), 0, 1024));
    block.assign(size_t(capacity[0]) + size_t(capacity[1]), SubEmitterEvent{});
    for (int s = 0; s < 2; ++s)
    {
      ParticleSystemState& state = systems[s]->GetState();
      state.subEmitterEvents = block.data() + (s == 0 ? 0 : capacity[0]);
      state.subEmitterEventCount = 0;
      state.subEmitterEventCapacity = capacity[s];
    }
    for (ParticleSystem* system : systems)
      system->Update(dt, false);
    for (ParticleSystem* system : systems)
    {
      ParticleSystemState& state = system->GetState();
      if (state.subEmitterEventCount > 0)
        system->ProcessSubEmitterEvents(false);
      state.subEmitterEvents = nullptr;
      state.subEmitterEventCount = state.subEmitterEventCapacity = 0;
      for (bool& active : state.subEmitterActive)
        active = false;
    }
    for (ParticleSystem* system : systems)
      system->EndUpdate();
  }
  systems[0]->Simulate(1.0f);
  for (ParticleSystem* system : systems)
    DestroyObjectById(system->GetInstanceID());
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  static const std::vector<std::vector<uint8_t>> kSeeds = Seeds();
  if (size < 2)
    return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes = SeededFuzzInput(kSeeds, data + 1, size - 1);
  if (bytes.empty())
    return 0;
  ParticleSystem system(kMemDefault, kCreateObjectDefault);
  ReadObjectForFuzzing(system, mode, bytes.data(), bytes.size());
  EvaluateAll(system);
  HoldToFuzzLimits(system);
  system.Simulate(1.0f);
  system.Play();
  // The job's part of each frame (the system has no game object to prepare).
  for (int frame = 0; frame < 30; ++frame)
  {
    system.Update(0.02f + 0.01f * float(frame % 3), false);
    system.EndUpdate();
  }
  RunLinkedFrames(mode, bytes);
  return 0;
}
