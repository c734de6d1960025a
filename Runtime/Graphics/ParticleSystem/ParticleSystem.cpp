/*
 * Drives a particle system's life around the stepping itself: creation, loading, play state,
 * copying particles for scripts, bounds and draw values. The play calls work through flags in the
 * run-time state, and EndUpdate reads playing and stopEmitting to retire a stopped system once its
 * last particle is gone. needRestart separates a stopped system, which Play starts over, from a
 * paused one, which it resumes. Drawing derives colours, sizes and frames from the particle buffer
 * without changing it.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include <algorithm>
#include <climits>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// These numbers are passed to the component and resource lookups, so they must equal the IDs the
// classes are registered under.
constexpr int32_t kParticleSystemRendererClassID = 199;
constexpr int32_t kMaterialClassID = 21;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ParticleSystem)

ParticleSystem::ParticleSystem(MemLabelId label, ObjectCreationMode mode)
  : Component(label, mode), m_JobDeltaTime(1.0f), m_JobFixedTimeStep(false), m_ListNode(this),
    m_WarnedSelfSubEmitter(false)
{
  m_State = BRIMO_NEW(ParticleSystemState, label)();
  m_ReadOnlyState = BRIMO_NEW(ParticleSystemReadOnlyState, label)();
  m_SizeModule = BRIMO_NEW(SizeModule, label)();
  m_RotationModule = BRIMO_NEW(RotationModule, label)();
  m_ColorModule = BRIMO_NEW(ColorModule, label)();
  m_UVModule = BRIMO_NEW(UVModule, label)();
  m_VelocityModule = BRIMO_NEW(VelocityModule, label)();
  m_ForceModule = BRIMO_NEW(ForceModule, label)();
  m_ClampVelocityModule = BRIMO_NEW(ClampVelocityModule, label)();
  m_SizeBySpeedModule = BRIMO_NEW(SizeBySpeedModule, label)();
  m_RotationBySpeedModule = BRIMO_NEW(RotationBySpeedModule, label)();
  m_ColorBySpeedModule = BRIMO_NEW(ColorBySpeedModule, label)();
  m_CollisionModule = BRIMO_NEW(CollisionModule, label)();
  m_SubModule = BRIMO_NEW(SubModule, label)();
}

ParticleSystem::~ParticleSystem()
{
  const MemLabelId label = GetMemoryLabel();
  BRIMO_DELETE(m_State, label);
  BRIMO_DELETE(m_ReadOnlyState, label);
  BRIMO_DELETE(m_SizeModule, label);
  BRIMO_DELETE(m_RotationModule, label);
  BRIMO_DELETE(m_ColorModule, label);
  BRIMO_DELETE(m_UVModule, label);
  BRIMO_DELETE(m_VelocityModule, label);
  BRIMO_DELETE(m_ForceModule, label);
  BRIMO_DELETE(m_ClampVelocityModule, label);
  BRIMO_DELETE(m_SizeBySpeedModule, label);
  BRIMO_DELETE(m_RotationBySpeedModule, label);
  BRIMO_DELETE(m_ColorBySpeedModule, label);
  BRIMO_DELETE(m_CollisionModule, label);
  BRIMO_DELETE(m_SubModule, label);
  // The update list links to this object's own node, so the node must be out before the memory
  // goes.
  m_ListNode.RemoveFromList();
}

ParticleSystem::List& ParticleSystem::GetUpdateList()
{
  static List list;
  return list;
}

void ParticleSystem::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  // Runs ahead of the activity check, so an inactive system is prepared too, and ahead of Play,
  // which may simulate at once.
  m_InitialModule.AwakeFromLoad(*m_ReadOnlyState);
  m_ShapeModule.AwakeFromLoad(*this, *m_ReadOnlyState);
  if (!IsActive())
    return;
  if (const Transform* transform = GetGameObject().QueryComponent<Transform>())
    m_State->oldPosition = transform->GetPosition();
  if (m_ReadOnlyState->playOnAwake)
    Play(true);
  // Needed even after Play, which returns without listing a sub-emitter or a resumed system; a
  // second call only moves the node to the end.
  AddToUpdateList();
}

void ParticleSystem::ResetFromContext()
{
  Super::ResetFromContext();
  EnsureDefaultRenderer();
}

void ParticleSystem::Deactivate(DeactivateOperation operation)
{
  Super::Deactivate(operation);
  RemoveFromUpdateList();
}

void ParticleSystem::EnsureDefaultRenderer()
{
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject == nullptr || FindComponentOfClass(*gameObject, kParticleSystemRendererClassID) != nullptr)
    return;
  LabeledString error;
  Component* renderer = AddComponent(*gameObject, kParticleSystemRendererClassID, nullptr, &error);
  if (renderer == nullptr)
  {
    if (!error.empty())
      LogMessage(error.c_str(), 0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
    return;
  }
  // Without the built-in resources the slot stays empty.
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  Object* material = hooks.getBuiltinResource != nullptr ? hooks.getBuiltinResource(kMaterialClassID, "Default-Particle.mat") : nullptr;
  if (material != nullptr && hooks.setMaterial != nullptr)
    hooks.setMaterial(renderer, 0, material);
}

void ParticleSystem::Play(bool prewarmAllowed)
{
  ParticleSystemState& state = *m_State;
  if (state.isSubEmitter)
    return;
  state.stopEmitting = false;
  state.playing = true;
  // After Pause the flag is false, so time, delay and emission carry-over continue where they
  // stood.
  if (!state.needRestart)
    return;
  // A prewarm system gets no start delay, even when it does not loop or the caller forbids
  // prewarming.
  if (!m_ReadOnlyState->prewarm)
    state.delayT = m_ReadOnlyState->startDelay;
  else if (prewarmAllowed && m_ReadOnlyState->looping)
    Simulate(0.0f);
  // Simulate ends paused, so playing is set again; the cycle then starts at time 0 with the
  // simulated particles kept.
  state.playing = true;
  state.time = 0.0f;
  state.accumulatedDt = 0.0f;
  state.emissionState = ParticleSystemEmissionState();
  AddToUpdateList();
}

void ParticleSystem::Stop()
{
  // playing stays as it is, so the live particles keep being updated until EndUpdate finds the
  // buffer empty.
  m_State->needRestart = true;
  m_State->stopEmitting = true;
}

void ParticleSystem::Pause()
{
  m_State->playing = false;
  m_State->needRestart = false;
}

// The limit is tested before adding, so the sum cannot overflow: with 2147483000 pending and a
// count of 1000, the pending value exceeds INT32_MAX - 1000 = 2147482647 and becomes INT32_MAX.
void ParticleSystem::Emit(int32_t count)
{
  ParticleSystemState& state = *m_State;
  // Wakes a stopped system with stopEmitting set, so EndUpdate can retire it again. A paused
  // system only queues the count.
  if (!state.playing && state.needRestart)
  {
    state.playing = true;
    state.stopEmitting = true;
    AddToUpdateList();
  }
  // Scripts' counts: a negative one queues nothing, the sum saturates.
  if (count > 0)
    state.pendingEmitCount = state.pendingEmitCount > INT32_MAX - count ? INT32_MAX : state.pendingEmitCount + count;
}

void ParticleSystem::Clear()
{
  m_Particles.array_resize(0);
  if (m_State->stopEmitting)
    m_State->playing = false;
  RemoveFromUpdateList();
  // Must precede EndUpdate, which hands these bounds to the renderer.
  m_State->bounds = MinMaxAABB(Vector3f::zero, Vector3f::zero);
  EndUpdate();
}

bool ParticleSystem::IsAlive() const
{
  // needRestart is false after Pause, so a paused system counts as alive even without particles.
  return m_State->playing || !m_State->needRestart || m_Particles.array_size() != 0;
}

int32_t ParticleSystem::GetParticles(ParticleSystemParticle* records, int32_t length)
{
  if (!m_Particles.UsesAxisOfRotation())
    m_Particles.SetUsesAxisOfRotation();
  if (!m_Particles.UsesEmitAccumulator())
    m_Particles.SetUsesEmitAccumulator();
  if (records == nullptr || length <= 0)
    return 0;
  const size_t n = std::min(static_cast<size_t>(length), m_Particles.array_size());
  m_Particles.CopyToRecords(records, n);
  return static_cast<int32_t>(n);
}

void ParticleSystem::SetParticles(const ParticleSystemParticle* records, int32_t count)
{
  if (!m_Particles.UsesAxisOfRotation())
    m_Particles.SetUsesAxisOfRotation();
  if (!m_Particles.UsesEmitAccumulator())
    m_Particles.SetUsesEmitAccumulator();
  // A null pointer with count 0 is accepted and empties the buffer.
  if (count < 0 || (records == nullptr && count != 0))
    return;
  m_Particles.array_resize(static_cast<size_t>(count));
  m_Particles.CopyFromRecords(records, static_cast<size_t>(count));
  size_t alive = static_cast<size_t>(count);
  // The index stays put after a removal because the last particle has moved into it and needs its
  // own test. Lifetimes 1, -1, -2, 3 become 1, 3, -2 and then 1, 3. A lifetime of exactly 0 is
  // kept.
  for (size_t i = 0; i < alive;)
  {
    if (m_Particles.lifetime[i] < 0.0f)
      KillParticle(i, alive);
    else
      ++i;
  }
  m_Particles.array_resize(alive);
}

void ParticleSystem::EndUpdate()
{
  ParticleSystemState& state = *m_State;
  if (m_Particles.array_size() == 0 && state.playing && state.stopEmitting)
  {
    state.playing = false;
    RemoveFromUpdateList();
  }
  GameObject* gameObject = GetGameObjectPtr();
  ParticleSystemRenderer* renderer = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystemRenderer>() : nullptr;
  if (renderer == nullptr)
    return;
  const MinMaxAABB& box = state.bounds;
  AABB bounds(box);
  // A local system's box is moved and turned by the transform, without its scale; a world-space
  // box passes unchanged.
  if (IsLocalSpace())
  {
    if (const Transform* transform = gameObject->QueryComponent<Transform>())
      bounds = TransformAABBByPosRot(bounds, transform->GetPosition(), transform->GetRotation());
  }
  renderer->SetBounds(bounds);
}

void ParticleSystem::ComputeRenderData(const ParticleSystemParticles& particles, ParticleRenderData& renderData)
{
  const size_t count = particles.array_size();
  // Both arrays are refilled from the start values first, because the modules below modify them in
  // place, each on the result of the one before.
  renderData.color.assign(particles.color.begin(), particles.color.begin() + count);
  renderData.size.assign(particles.size.begin(), particles.size.begin() + count);
  if (m_ColorModule->GetEnabled())
    m_ColorModule->UpdateRenderColors(particles, renderData);
  if (m_ColorBySpeedModule->GetEnabled())
    m_ColorBySpeedModule->UpdateRenderColors(particles, renderData);
  if (m_SizeModule->GetEnabled())
    m_SizeModule->UpdateRenderSizes(particles, renderData.size.data());
  if (m_SizeBySpeedModule->GetEnabled())
    m_SizeBySpeedModule->UpdateRenderSizes(particles, renderData.size.data());
  if (m_UVModule->GetEnabled())
  {
    // Leaving the new elements uninitialized is fine because UpdateRenderFrames writes one value
    // for each particle.
    renderData.frame.resize_uninitialized(count);
    m_UVModule->UpdateRenderFrames(particles, renderData.frame.data());
  }
  else
    renderData.frame.clear();
}

bool ParticleSystem::GetSpaceConversionMatrix(Matrix4x4f& out, bool a, bool b, const Matrix4x4f& matrix)
{
  // Equal flags mean both sides share a space; false lets the caller skip the multiplication,
  // though out still holds a usable matrix.
  if (a == b)
  {
    out = Matrix4x4f::identity;
    return false;
  }
  if (a)
    out = matrix;
  else
    InvertMatrix3D(matrix, out);
  return true;
}
