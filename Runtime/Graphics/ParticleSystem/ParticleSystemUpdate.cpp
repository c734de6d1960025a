// The particle systems' frame update. Each frame every system of the update
// list is prepared on the main thread (transform, emitter velocity), then
// simulated in a job of its own on the job scheduler's workers, and finished
// on the main thread in list order (a finished system leaves the list there,
// never inside a job). A job reads only its own system plus the time
// manager's fixed delta time and the physics gravity, which nobody changes
// while the group runs; it writes only its own system, so the results do not
// depend on the number of workers or on the order the jobs run in.
//
// Steps are equal within a frame: dt cut into steps of at most 0.03 s, or
// the fixed delta time for Simulate. An update runs at most
// kMaxStepsPerUpdate steps and Simulate's skipped stretch at most
// kMaxSkippedEmissionSteps emission steps, so no speed, time or lifetime a
// file or a script gives can hold the frame.

#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr float kMinUpdateDeltaTime = 0.0001f;
constexpr float kMinStepDeltaTime = 0.00001f;
constexpr float kMaxStepDeltaTime = 0.03f;
constexpr float kBoundsSizeFactor = 1.42f * 0.5f;
constexpr float kDefaultFixedDeltaTime = 0.02f;
constexpr int64_t kMaxSubEmitterEventsPerSystem = 1024;
constexpr float kLoopingBirthLength = 3.4028235e38f;

float FixedDeltaTime()
{
  const TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? time->GetFixedDeltaTime() : kDefaultFixedDeltaTime;
}

// Moves every system of the list out and back one by one, in order, calling
// visit on each after it is back, so that visit may take it out of the list.
template<class Visit>
void RelinkEach(ParticleSystem::List& list, Visit visit)
{
  ParticleSystem::List pending;
  pending.append(list);
  while (!pending.empty())
  {
    ListNode<ParticleSystem>& node = pending.front();
    list.push_back(node);
    visit(*node.GetData());
  }
}

// Adds len to w until it is not negative; a w too far below 0 for that to
// end soon is wrapped with fmod instead.
float RaiseByWholeCycles(float w, float len)
{
  if (!(w < 0.0f))
    return std::isnan(w) ? 0.0f : w;
  if (-w / len <= float(ParticleSystem::kMaxSkippedEmissionSteps))
  {
    while (w < 0.0f)
      w += len;
    return w;
  }
  const float wrapped = std::fmod(w, len) + len;
  return std::isfinite(wrapped) ? wrapped : 0.0f;
}
}

void ParticleSystem::InitializeClass()
{
  GetPlayerLoopHooks().particleSystemUpdateAll = &ParticleSystem::UpdateAll;
  // The shape module's mesh tells its users when it changes or goes away.
  RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete,
                         &MessageHandlerForMember<ParticleSystem, &ParticleSystem::OnMeshDeleted>,
                         kOnDidModifyMeshDelete.parameterKind);
  RegisterMessageHandler(kClassID, kOnDidModifyMesh,
                         &MessageHandlerForMember<ParticleSystem, &ParticleSystem::OnMeshModified>,
                         kOnDidModifyMesh.parameterKind);
}

void ParticleSystem::CleanupClass()
{
  GetPlayerLoopHooks().particleSystemUpdateAll = nullptr;
}

void ParticleSystem::UpdateAll()
{
  const TimeManager* time = GetTimeManagerPtr();
  if (time == nullptr)
    return;
  const float dt = time->GetDeltaTime();
  if (dt < kMinUpdateDeltaTime)
    return;
  UpdateList(GetUpdateList(), dt, false);
}

void ParticleSystem::UpdateList(List& list, float dt, bool fixedStep)
{
  UpdateList(list, dt, fixedStep, HasJobScheduler() ? &GetJobScheduler() : nullptr);
}

void ParticleSystem::UpdateList(List& list, float dt, bool fixedStep, JobScheduler* scheduler)
{
  if (!(dt >= kMinUpdateDeltaTime))
  {
    RelinkEach(list, [dt](ParticleSystem& system) {
      if (system.BeginUpdate(dt))
        system.EndUpdate();
    });
    return;
  }

  // Pass 1: each system's event capacity, before any job runs.
  size_t total = 0;
  for (ListNode<ParticleSystem>& node : list)
  {
    ParticleSystem& system = *node;
    ParticleSystemState& state = system.GetState();
    const int64_t wanted = system.CalculateMaxSubEmitterEvents(dt, fixedStep);
    const int32_t capacity = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, kMaxSubEmitterEventsPerSystem));
    state.subEmitterEvents = nullptr;
    state.subEmitterEventCount = 0;
    state.subEmitterEventCapacity = capacity;
    total += static_cast<size_t>(capacity);
  }
  dynamic_array<SubEmitterEvent> events(kMemGeometryTemp);
  events.resize_initialized(total);

  // Pass 2: the jobs, each with its own slice of the event block.
  size_t cursor = 0;
  const JobGroupID group = scheduler != nullptr ? scheduler->BeginGroup(1) : -1;
  for (ListNode<ParticleSystem>& node : list)
  {
    ParticleSystem& system = *node;
    ParticleSystemState& state = system.GetState();
    if (!system.BeginUpdate(dt))
    {
      state.subEmitterEventCapacity = 0;
      continue;
    }
    state.subEmitterEvents = events.data() + cursor;
    cursor += static_cast<size_t>(state.subEmitterEventCapacity);
    system.m_JobDeltaTime = dt;
    system.m_JobFixedTimeStep = fixedStep;
    // Without a group (no scheduler, or every group in use) the job runs here.
    if (group < 0 || !scheduler->SubmitJob(group, &ParticleSystem::UpdateJob, &system))
      UpdateJob(&system);
  }
  if (group >= 0)
    scheduler->WaitForGroup(group);

  // Pass 3: events into the sub-emitter systems, in list order. A system
  // that starts playing here joins the end of the global list; one later in
  // this list may still record (into its own slice) while it is fed.
  for (ListNode<ParticleSystem>& node : list)
  {
    ParticleSystem& system = *node;
    ParticleSystemState& state = system.GetState();
    if (state.subEmitterEventCount > 0)
      system.ProcessSubEmitterEvents(fixedStep);
    state.subEmitterEvents = nullptr;
    state.subEmitterEventCount = 0;
    state.subEmitterEventCapacity = 0;
    for (bool& active : state.subEmitterActive)
      active = false;
    state.subEmitterBirthStartDelay = 0.0f;
    state.subEmitterBirthLength = 0.0f;
    state.subEmitterBirthStartLifetime = 0.0f;
  }

  RelinkEach(list, [](ParticleSystem& system) { system.EndUpdate(); });
}

bool ParticleSystem::BeginUpdate(float dt)
{
  if (!IsActive())
    return false;
  ParticleSystemState& state = *m_State;
  state.emitOverDistance = m_EmissionModule.GetEmissionDataRef().type == kEmissionDistance;
  state.emitterScale = Vector3f::one;
  const Transform* transform = GetGameObject().QueryComponent<Transform>();
  if (transform == nullptr)
    return false;
  state.localToWorld = transform->GetLocalToWorldMatrixNoScale();
  if (state.playing && dt > kMinUpdateDeltaTime)
  {
    const Vector3f position = transform->GetPosition();
    state.emitterVelocity = IsLocalSpace() ? Vector3f::zero : (position - state.oldPosition) / dt;
    state.oldPosition = position;
  }
  if (m_CollisionModule->GetEnabled())
    m_CollisionModule->UpdatePlanes(*m_ReadOnlyState, state);
  if (const ParticleSystemRenderer* renderer = GetGameObject().QueryComponent<ParticleSystemRenderer>())
  {
    state.sortMode = renderer->GetSortMode();
    if (renderer->GetRenderMode() == kParticleRenderMesh)
      PrepareMeshParticles(*this, true);
  }
  if (m_SubModule->GetEnabled() && !m_Particles.UsesEmitAccumulator())
  {
    ParticleSystem* subEmitters[kSubEmitterTypeCount];
    GetUsableSubEmitters(subEmitters);
    if (subEmitters[kSubEmitterBirth] != nullptr)
      m_Particles.SetUsesEmitAccumulator();
  }
  return true;
}

int32_t ParticleSystem::UpdateJob(void* userData)
{
  ParticleSystem& system = *static_cast<ParticleSystem*>(userData);
  system.Update(system.m_JobDeltaTime, system.m_JobFixedTimeStep);
  return 0;
}

float ParticleSystem::CalculateStepDeltaTime(float dt, bool fixedStep)
{
  if (fixedStep)
    return FixedDeltaTime();
  if (dt <= kMaxStepDeltaTime)
    return dt;
  return dt / std::ceil(dt / kMaxStepDeltaTime);
}

void ParticleSystem::Update(float dt, bool fixedStep)
{
  const ParticleSystemReadOnlyState& ro = *m_ReadOnlyState;
  ParticleSystemState& state = *m_State;
  const float speed = ro.speed > 0.0f ? ro.speed : 0.0f;
  const float dtScaled = speed * dt;
  const float step = CalculateStepDeltaTime(dtScaled, fixedStep);
  // Also refuses a step that is not a number (an infinite speed).
  if (!(step >= kMinStepDeltaTime))
    return;
  if (state.playing)
  {
    state.accumulatedDt += dtScaled;
    if (state.emitOverDistance)
    {
      float to = state.time + state.accumulatedDt;
      to = ro.looping ? std::fmod(to, ro.lengthInSec) : std::min(to, ro.lengthInSec);
      EmitStep(state.time, to, dtScaled, true);
    }
    UpdateWithSteps(step);
    UpdateSizeFactors(state.time);
  }
  UpdateBounds();
  // The lifetime orders; the distance order is the renderer's, per camera.
  if (state.sortMode != kParticleSortNone && state.sortMode != kParticleSortByDistance)
    SortParticles(Matrix4x4f::identity, m_Particles, state.sortMode);
}

void ParticleSystem::ApplyStartDelay(float& delay, float& accumulated)
{
  if (!(delay > 0.0f))
    return;
  const float v = delay - accumulated;
  accumulated = std::max(-v, 0.0f);
  delay = std::max(v, 0.0f);
}

void ParticleSystemState::AdvanceTime(float dt, float lengthInSec, bool looping)
{
  time += dt;
  for (int32_t i = 0; i < subEmitterEventCount; ++i)
    subEmitterEvents[i].age += dt;
  if (looping)
  {
    if (time > lengthInSec)
      time -= lengthInSec;
  }
  else
    time = std::min(time, lengthInSec);
}

void ParticleSystem::UpdateWithSteps(float step)
{
  const ParticleSystemReadOnlyState& ro = *m_ReadOnlyState;
  ParticleSystemState& state = *m_State;
  ApplyStartDelay(state.delayT, state.accumulatedDt);
  const float steps = std::trunc(state.accumulatedDt / step);
  const int32_t n = steps < float(kMaxStepsPerUpdate) ? static_cast<int32_t>(steps) : kMaxStepsPerUpdate;
  for (int32_t taken = 0; state.accumulatedDt >= step; ++taken)
  {
    if (taken == kMaxStepsPerUpdate)
    {
      char message[160];
      std::snprintf(message, sizeof(message),
                    "Particle system update stopped after %d steps; the remaining %g seconds are skipped",
                    kMaxStepsPerUpdate, double(state.accumulatedDt));
      WarningStringObject(message, GetInstanceID());
      state.accumulatedDt = 0.0f;
      break;
    }
    const float from = state.time;
    state.AdvanceTime(step, ro.lengthInSec, ro.looping);
    const float to = state.time;
    state.stepsRemaining = n - 1;
    if (!ro.looping && ro.lengthInSec <= to)
    {
      state.needRestart = true;
      state.stopEmitting = true;
    }
    UpdateStep(0, step);
    EmitStep(from, to, step, !(state.emitOverDistance || state.stopEmitting));
    state.accumulatedDt -= step;
  }
  state.stepsRemaining = 0;
}

void ParticleSystem::UpdateStep(size_t fromIndex, float dt)
{
  UpdateModulesPreSimulation(fromIndex, m_Particles.array_size(), dt);
  Integrate(fromIndex, dt);
  UpdateModulesPostSimulation(fromIndex, m_Particles.array_size(), dt);
}

void ParticleSystem::UpdateModulesPreSimulation(size_t from, size_t to, float dt)
{
  const ParticleSystemReadOnlyState& ro = *m_ReadOnlyState;
  const ParticleSystemState& state = *m_State;
  m_InitialModule.Update(ro, state, m_Particles, from, to, dt);
  if (m_RotationModule->GetEnabled())
    m_RotationModule->Update(ro, state, m_Particles, from, to, dt);
  if (m_VelocityModule->GetEnabled())
    m_VelocityModule->Update(ro, state, m_Particles, from, to, dt);
  if (m_ForceModule->GetEnabled())
    m_ForceModule->Update(ro, state, m_Particles, from, to, dt);
  if (m_ClampVelocityModule->GetEnabled())
    m_ClampVelocityModule->Update(ro, state, m_Particles, from, to, dt);
  if (m_RotationBySpeedModule->GetEnabled())
    m_RotationBySpeedModule->Update(ro, state, m_Particles, from, to, dt);
}

void ParticleSystem::Integrate(size_t from, float dt)
{
  // In passes over whole arrays, which the compiler vectorises: every
  // particle is aged, those whose lifetime ran out are removed (the last
  // one, already aged, takes the slot), and the survivors move. Each
  // particle gets the same operations a single walk would give it.
  ParticleSystemParticles& p = m_Particles;
  size_t count = p.array_size();
  float* const lifetime = p.lifetime.data();
  for (size_t i = from; i < count; ++i)
    lifetime[i] -= dt;
  for (size_t i = from; i < count;)
  {
    if (lifetime[i] < 0.0f)
      KillParticle(i, count);
    else
      ++i;
  }
  Vector3f* const position = p.position.data();
  const Vector3f* const velocity = p.velocity.data();
  const Vector3f* const animatedVelocity = p.animatedVelocity.data();
  for (size_t i = from; i < count; ++i)
    position[i] += (velocity[i] + animatedVelocity[i]) * dt;
  float* const rotation = p.rotation.data();
  const float* const angularVelocity = p.angularVelocity.data();
  for (size_t i = from; i < count; ++i)
    rotation[i] += angularVelocity[i] * dt;
  p.array_resize(count);
}

void ParticleSystem::UpdateModulesPostSimulation(size_t from, size_t to, float dt)
{
  if (m_SubModule->GetEnabled())
    SubModule::EmitBirth(*m_ReadOnlyState, *m_State, m_Particles, from, to, dt);
  if (m_CollisionModule->GetEnabled())
    m_CollisionModule->Update(*m_ReadOnlyState, *m_State, m_Particles, from, to, dt);
}

void ParticleSystem::EmitStep(float from, float to, float dt, bool emissionAllowed)
{
  ParticleSystemState& state = *m_State;
  int64_t rateCount = 0;
  int64_t requested = state.pendingEmitCount;
  if (emissionAllowed && m_EmissionModule.GetEnabled())
    requested += EmissionModule::Emit(state.emissionState, rateCount, m_EmissionModule.GetEmissionDataRef(),
                                      state.emitterVelocity, from, to, dt, m_ReadOnlyState->lengthInSec);
  state.pendingEmitCount = 0;
  if (requested <= 0)
    return;
  const size_t first = AddNewParticles(requested);
  if (first == m_Particles.array_size())
    return;
  const Matrix4x4f& matrix = IsLocalSpace() ? Matrix4x4f::identity : state.localToWorld;
  StartParticles(state.emissionState, state.emitterVelocity, matrix, first, dt, to, rateCount);
}

size_t ParticleSystem::AddNewParticles(int64_t requested)
{
  const size_t count = m_Particles.array_size();
  const size_t cap = static_cast<size_t>(m_InitialModule.GetMaxNumParticles());
  // A buffer that scripts filled past the cap keeps its particles.
  const size_t room = cap > count ? cap - count : 0;
  const size_t added = requested > 0 ? std::min(static_cast<size_t>(requested), room) : 0;
  if (added == 0)
    return count;
  if (!m_Particles.TryGrow(count + added))
  {
    char message[160];
    std::snprintf(message, sizeof(message), "Particle system could not grow to %zu particles; %zu new ones dropped",
                  count + added, added);
    ErrorStringObject(message, GetInstanceID());
    return count;
  }
  return count;
}

void ParticleSystem::StartParticles(const ParticleSystemEmissionState& emission, const Vector3f& emitterVelocity,
                                    const Matrix4x4f& emitMatrix, size_t first, float dt, float t, int64_t rateCount)
{
  const ParticleSystemReadOnlyState& ro = *m_ReadOnlyState;
  ParticleSystemParticles& p = m_Particles;
  m_InitialModule.Start(ro, p, emitMatrix, first, t);
  if (m_ShapeModule.GetEnabled())
    m_ShapeModule.Start(ro, *m_State, p, emitMatrix, first, t);
  size_t end = p.array_size();
  const Vector3f inherited = emitterVelocity * m_InitialModule.inheritVelocity;
  const float steps = static_cast<float>(m_State->stepsRemaining);
  const float nt = t / ro.lengthInSec;
  for (size_t i = first; i < end;)
  {
    const size_t k = i - first;
    // Bursts and scripts' requests are born at the end of the interval.
    const float frac = static_cast<int64_t>(k) < rateCount ? (emission.remainder + static_cast<float>(k)) * emission.spacing : 0.0f;
    const float age = frac * dt;
    p.velocity[i] *= m_InitialModule.startSpeed.Evaluate(nt, p.randomSeed[i]);
    UpdateModulesPreSimulation(i, i + 1, age);
    p.velocity[i] += inherited;
    p.position[i] -= emitterVelocity * (frac + steps) * dt;
    p.lifetime[i] -= age;
    if (p.lifetime[i] < 0.0f)
    {
      KillParticle(i, end);
      continue;
    }
    p.position[i] += (p.velocity[i] + p.animatedVelocity[i]) * age;
    p.rotation[i] += p.angularVelocity[i] * age;
    if (m_SubModule->GetEnabled())
      SubModule::EmitBirth(ro, *m_State, p, i, i + 1, age);
    if (m_CollisionModule->GetEnabled())
    {
      // The collision counts the buffer's particles: the slots a kill
      // above left behind the end go first.
      p.array_resize(end);
      size_t one = i + 1;
      m_CollisionModule->Update(ro, *m_State, p, i, one, age);
      if (p.array_size() < end)
      {
        end = p.array_size();
        continue;
      }
    }
    ++i;
  }
  p.array_resize(end);
}

void ParticleSystem::UpdateSizeFactors(float)
{
  ParticleSystemState& state = *m_State;
  state.maxSize = 1.0f;
  state.numTilesX = 1;
  state.numTilesY = 1;
  m_InitialModule.CalculateMaxSize(state);
  if (m_SizeModule->GetEnabled())
    m_SizeModule->UpdateSystemState(state);
  if (m_UVModule->GetEnabled())
    m_UVModule->UpdateSystemState(state);
  if (m_SizeBySpeedModule->GetEnabled())
    m_SizeBySpeedModule->UpdateSystemState(state);
}

void ParticleSystem::UpdateBounds()
{
  ParticleSystemState& state = *m_State;
  const size_t count = m_Particles.array_size();
  if (count == 0)
  {
    state.bounds = MinMaxAABB(Vector3f::zero, Vector3f::zero);
    return;
  }
  Vector3f lo = m_Particles.position[0], hi = lo;
  for (size_t i = 1; i < count; ++i)
  {
    lo = MinVector3f(lo, m_Particles.position[i]);
    hi = MaxVector3f(hi, m_Particles.position[i]);
  }
  const float grow = state.maxSize * kBoundsSizeFactor;
  const Vector3f margin(grow, grow, grow);
  state.bounds = MinMaxAABB(lo - margin, hi + margin);
}

void ParticleSystem::Simulate(float t)
{
  if (!std::isfinite(t))
  {
    ErrorStringObject("ParticleSystem.Simulate needs a finite time", GetInstanceID());
    return;
  }
  if (!m_State->playing)
    Play(false);
  ApplyStartDelay(m_State->delayT, t);
  if (!PrepareSimulate(t))
    return;
  // Runs alone, then goes back to its place in the update list (unless it
  // finished and left it).
  ListElement* const successor = m_ListNode.IsInList() ? m_ListNode.GetNext() : nullptr;
  List alone;
  alone.push_back(m_ListNode);
  UpdateList(alone, t, true);
  if (successor != nullptr && m_ListNode.IsInList())
    m_ListNode.InsertInList(successor);
  else
    m_ListNode.RemoveFromList();
  m_State->playing = false;
  m_State->needRestart = false;
}

bool ParticleSystem::PrepareSimulate(float& t)
{
  const ParticleSystemReadOnlyState& ro = *m_ReadOnlyState;
  ParticleSystemState& state = *m_State;
  const float fixed = FixedDeltaTime();
  float life = m_InitialModule.startLifetime.scalar;
  const float len = ro.lengthInSec;
  if (!ro.looping && t > len + life)
    return false;
  if (m_SubModule->GetEnabled())
    life = std::max(life, GetMaxLifetimeWithSubEmitters(life));
  const float r = std::fmod(t, fixed);
  float skip = t - life - r;
  float adjusted = life + r;
  if (!ro.prewarm)
  {
    skip = std::max(skip, 0.0f);
    adjusted = std::min(life + r, t);
  }
  const float sign = skip < 0.0f ? -1.0f : 1.0f;
  float a = std::fabs(skip);
  const float w = RaiseByWholeCycles(skip, len);
  state.time = std::fmod(w, len);

  // Whole cycles go first when the stretch holds too many steps.
  const float maxSpan = float(kMaxSkippedEmissionSteps) * fixed;
  if (!(a <= maxSpan))
  {
    a -= std::ceil((a - maxSpan) / len) * len;
    if (!(a >= 0.0f))
      a = std::isfinite(a) ? 0.0f : maxSpan;
  }
  ParticleSystemEmissionState local;
  float x = w;
  for (int32_t i = 0; i < kMaxSkippedEmissionSteps && x + 0.0001f < w + a; ++i)
  {
    if (m_EmissionModule.GetEnabled())
    {
      int64_t rateCount = 0;
      EmissionModule::Emit(local, rateCount, m_EmissionModule.GetEmissionDataRef(), Vector3f::zero, std::fmod(x, len),
                           std::fmod(x + fixed, len), fixed, len);
    }
    x += fixed;
  }
  state.emissionState.remainder = (sign > 0.0f ? local.remainder : 1.0f - local.remainder) + 0.0001f;
  t = adjusted;
  return true;
}

float ParticleSystem::GetMaxLifetimeWithSubEmitters(float t) const
{
  // Depth first in slot order, as a recursion would walk; a system reached
  // before is not walked again.
  struct Visit
  {
    const ParticleSystem* parent;
    const ParticleSystem* system;
    float t;  // the parent's value
  };
  std::vector<const ParticleSystem*> seen{this};
  std::vector<Visit> stack;
  const auto pushSubEmitters = [&stack](const ParticleSystem& parent, float value) {
    for (int slot = kSubEmitterTypeCount - 1; slot >= 0; --slot)
      if (const ParticleSystem* sub = parent.m_SubModule->subEmitters[slot])
        stack.push_back({&parent, sub, value});
  };
  pushSubEmitters(*this, t);
  float result = 0.0f;
  while (!stack.empty())
  {
    const Visit visit = stack.back();
    stack.pop_back();
    if (std::find(seen.begin(), seen.end(), visit.system) != seen.end())
      continue;
    seen.push_back(visit.system);
    const float value = visit.system->m_InitialModule.startLifetime.scalar + visit.t;
    result = std::max(result, value);
    pushSubEmitters(*visit.system, value);
  }
  return result;
}

void ParticleSystem::GetUsableSubEmitters(ParticleSystem* out[kSubEmitterTypeCount])
{
  m_SubModule->GetSubEmitters(out);
  for (int slot = 0; slot < kSubEmitterTypeCount; ++slot)
  {
    if (out[slot] != this)
      continue;
    out[slot] = nullptr;
    if (!m_WarnedSelfSubEmitter)
    {
      m_WarnedSelfSubEmitter = true;
      WarningStringObject("Particle system names itself as a sub-emitter; that slot is ignored", GetInstanceID());
    }
  }
}

int64_t ParticleSystem::CalculateMaxSubEmitterEvents(float dt, bool fixedStep)
{
  if (!m_SubModule->GetEnabled())
    return 0;
  const ParticleSystemReadOnlyState& ro = *m_ReadOnlyState;
  ParticleSystemState& state = *m_State;
  ParticleSystem* subEmitters[kSubEmitterTypeCount];
  GetUsableSubEmitters(subEmitters);
  int64_t slots = 0;
  for (int slot = 0; slot < kSubEmitterTypeCount; ++slot)
  {
    ParticleSystem* sub = subEmitters[slot];
    if (sub == nullptr)
      continue;
    state.subEmitterActive[slot] = true;
    state.subEmitterEmission[slot] = sub->m_EmissionModule.GetEmissionDataRef();
    sub->m_State->stopEmitting = true;
    sub->m_State->isSubEmitter = true;
    ++slots;
  }
  if (const ParticleSystem* birth = subEmitters[kSubEmitterBirth])
  {
    state.subEmitterBirthStartDelay = birth->m_ReadOnlyState->startDelay;
    state.subEmitterBirthLength = birth->m_ReadOnlyState->looping ? kLoopingBirthLength : birth->m_ReadOnlyState->lengthInSec;
    state.subEmitterBirthStartLifetime = birth->m_InitialModule.startLifetime.scalar;
  }
  if (slots == 0)
    return 0;

  // The particles alive after each step of the frame, summed: every one can
  // trigger once per step. Once the bound passes the cap the rest of the
  // walk cannot lower it, which also keeps the sum far from overflowing.
  const float step = CalculateStepDeltaTime(dt, fixedStep);
  if (!(step >= kMinStepDeltaTime))
    return (static_cast<int64_t>(m_Particles.array_size()) + 5) * slots;
  ParticleSystemEmissionState estimate;
  ParticleSystemEmissionData& emission = m_EmissionModule.GetEmissionDataRef();
  int64_t n = static_cast<int64_t>(m_Particles.array_size());
  int64_t sum = 0;
  float t = state.time;
  float remaining = dt;
  for (int32_t taken = 0; remaining >= step && taken < kMaxStepsPerUpdate; ++taken)
  {
    if (sum + n + 5 > kMaxSubEmitterEventsPerSystem)
      return kMaxSubEmitterEventsPerSystem;
    remaining -= step;
    float to = t + step;
    float interval = step;
    if (ro.looping)
      to = std::fmod(to, ro.lengthInSec);
    else
    {
      to = std::min(to, ro.lengthInSec);
      interval = to - t;
    }
    int64_t rateCount = 0;
    const int64_t c = m_EmissionModule.GetEnabled()
                        ? EmissionModule::Emit(estimate, rateCount, emission, state.emitterVelocity, t, to, interval,
                                               ro.lengthInSec)
                        : 0;
    t = to;
    n += std::min<int64_t>(std::max<int64_t>(c, 0), kMaxSubEmitterEventsPerSystem);
    sum += n;
  }
  return std::min<int64_t>(sum + n + 5, kMaxSubEmitterEventsPerSystem) * slots;
}

void ParticleSystem::GetParticleWorldPositionAndVelocity(const ParticleSystemReadOnlyState& ro,
                                                         const ParticleSystemState& state,
                                                         const ParticleSystemParticles& particles, size_t index,
                                                         Vector3f& position, Vector3f& velocity)
{
  position = particles.position[index];
  velocity = particles.velocity[index] + particles.animatedVelocity[index];
  if (ro.moveWithTransform)
  {
    position = state.localToWorld.MultiplyPoint3(position);
    velocity = state.localToWorld.MultiplyVector3(velocity);
  }
}

void ParticleSystem::TriggerSubEmitter(ParticleSystemEmissionState& emission, const ParticleSystemReadOnlyState& ro,
                                       ParticleSystemState& state, const ParticleSystemParticles& particles, int slot,
                                       size_t index, float from, float interval, float length)
{
  Vector3f position, velocity;
  GetParticleWorldPositionAndVelocity(ro, state, particles, index, position, velocity);
  int64_t rateCount = 0;
  const int64_t count = EmissionModule::Emit(emission, rateCount, state.subEmitterEmission[slot], velocity, from,
                                             from + interval, interval, length);
  if (count <= 0 || state.subEmitterEventCount >= state.subEmitterEventCapacity)
    return;
  // The receiver cannot hold more than its cap anyway; int32 keeps the record small.
  const int64_t kMaxCount = INT32_MAX;
  SubEmitterEvent& event = state.subEmitterEvents[state.subEmitterEventCount++];
  event.spacing = emission.spacing;
  event.remainder = emission.remainder;
  event.position = position;
  event.velocity = velocity;
  event.slot = slot;
  event.count = static_cast<int32_t>(std::min(count, kMaxCount));
  event.rateCount = static_cast<int32_t>(std::clamp<int64_t>(rateCount, 0, kMaxCount));
  event.interval = interval;
  event.fromTime = from;
  event.age = 0.0f;
}

void ParticleSystem::KillParticle(const ParticleSystemReadOnlyState& ro, ParticleSystemState& state,
                                  ParticleSystemParticles& particles, size_t index, size_t& count)
{
  if (state.subEmitterActive[kSubEmitterDeath] && state.subEmitterEventCount < state.subEmitterEventCapacity)
  {
    ParticleSystemEmissionState emission;
    TriggerSubEmitter(emission, ro, state, particles, kSubEmitterDeath, index, 0.0f, kDeathAndCollisionInterval, 1.0f);
  }
  particles.element_remove(index, count);
}

void ParticleSystem::ProcessSubEmitterEvents(bool fixedStep)
{
  ParticleSystemState& state = *m_State;
  ParticleSystem* subEmitters[kSubEmitterTypeCount];
  GetUsableSubEmitters(subEmitters);
  const Vector3f forward(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f);
  // The sub-emitters' own kills and triggers while they are fed go into
  // their own slices, never into this one.
  for (int32_t e = 0; e < state.subEmitterEventCount; ++e)
  {
    const SubEmitterEvent event = state.subEmitterEvents[e];
    if (event.slot < 0 || event.slot >= kSubEmitterTypeCount)
      continue;
    ParticleSystem* sub = subEmitters[event.slot];
    if (sub == nullptr || event.count <= 0)
      continue;
    ParticleSystemState& subState = *sub->m_State;
    const ParticleSystemReadOnlyState& subRo = *sub->m_ReadOnlyState;

    // Facing the particle's motion: z along the velocity, y as up as the
    // motion allows.
    const Vector3f dir = NormalizeSafe(event.velocity);
    const float d = std::fabs(Dot(dir, forward));
    Matrix3x3f rotation;
    Matrix4x4f emitMatrix = Matrix4x4f::identity;
    if (LookRotationToMatrix(dir, forward * (1.0f - d) + up * d, &rotation))
      emitMatrix = Matrix4x4f(rotation);
    emitMatrix.Get(0, 3) = event.position.x;
    emitMatrix.Get(1, 3) = event.position.y;
    emitMatrix.Get(2, 3) = event.position.z;
    Vector3f velocity = event.velocity;
    if (sub->IsLocalSpace())
    {
      // A sub-emitter outside the update list was never prepared: its
      // space is read from its transform, as its preparation would.
      const GameObject* gameObject = sub->GetGameObjectPtr();
      if (const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr)
        subState.localToWorld = transform->GetLocalToWorldMatrixNoScale();
      Matrix4x4f worldToLocal;
      InvertMatrix3D(subState.localToWorld, worldToLocal);
      Matrix4x4f world = emitMatrix;
      MultiplyMatrices3x4(worldToLocal, world, emitMatrix);
      velocity = worldToLocal.MultiplyVector3(velocity);
    }
    const float step = CalculateStepDeltaTime(event.age, fixedStep);
    const float from = subRo.looping ? std::fmod(event.fromTime, subRo.lengthInSec) : event.fromTime;

    // A count past the room below the sub-emitter's cap is clamped here.
    const size_t start = sub->AddNewParticles(event.count);
    const bool added = start < sub->m_Particles.array_size();
    if (added)
    {
      ParticleSystemEmissionState emission;
      emission.spacing = event.spacing;
      emission.remainder = event.remainder;
      sub->StartParticles(emission, velocity, emitMatrix, start, event.interval, from, event.rateCount);
    }
    if (start == 0 && !subState.playing && subState.needRestart)
    {
      subState.playing = true;
      subState.stopEmitting = true;
      if (!sub->IsInUpdateList())
        sub->AddToUpdateList();
    }
    // The new particles catch up with the time that passed since the event.
    if (added && step > kMinUpdateDeltaTime)
    {
      float remaining = event.age;
      for (int32_t taken = 0; remaining >= step && taken < kMaxStepsPerUpdate; ++taken)
      {
        remaining -= step;
        sub->UpdateStep(start, step);
      }
    }
  }
  state.subEmitterEventCount = 0;
}
