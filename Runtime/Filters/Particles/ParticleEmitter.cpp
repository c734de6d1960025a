/*
 * Runs the legacy emitters: UpdateAll walks the active list and has each emitter refresh its info
 * record, emit, and hand its particles to the companion components. TimedEmit turns the rate
 * settings into a count, and EmitParticles grows the array and lets the subclass fill the new
 * slots. Script calls enter further down: Emit skips the rate logic, while EmitParticle and
 * SetParticles write particles directly. The current and previous emitter positions are shared
 * state that must be up to date before new particles are placed, because start points and
 * inherited velocity come from their difference.
 */
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr float kMinEmitterDeltaTime = 0.0001f;
constexpr float kMaxParticleEnergy = 1e20f;
constexpr int32_t kEmissionRandomState = 5;

// Settings read from files may be NaN; the counts made from them take 0.
float EmitterNaNToZero(float x) { return std::isnan(x) ? 0.0f : x; }

// NaN is tested first because std::clamp would hand it back unchanged.
float ClampParticleEnergy(float e) { return std::isnan(e) ? 0.0f : std::clamp(e, 0.0f, kMaxParticleEnergy); }

// A step too small to divide by gives 1, not a huge or infinite factor on the emitter's movement.
float SafeInverseDeltaTime(float x) { return x > 0.00001f ? 1.0f / x : 1.0f; }

// A whole count from x, 0 for anything not above 0, at most limit.
uint32_t ClampedParticleCount(double x, uint32_t limit)
{
  // Written as a negation so that NaN also ends here. The limit is compared before the cast below,
  // since converting a double too large for uint32_t is undefined.
  if (!(x > 0.0))
    return 0;
  return x >= double(limit) ? limit : uint32_t(x);
}

Transform* EmitterTransform(const ParticleEmitter& emitter)
{
  GameObject* gameObject = emitter.GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

Vector3f EmitterWorldPosition(const ParticleEmitter& emitter)
{
  Transform* transform = EmitterTransform(emitter);
  return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

float DegreesToRadiansLegacy(float degrees) { return degrees / 360.0f * 2.0f * kPI; }
float RadiansToDegreesLegacy(float radians) { return radians * 0.5f / kPI * 360.0f; }
}

ParticleEmitter::ParticleEmitter(MemLabelId label, ObjectCreationMode mode)
    : Component(label, mode), m_Particles(kMemParticles), m_ListNode(this)
{
}

ParticleEmitter::~ParticleEmitter()
{
  // The list links to the node inside this object, so the node has to leave before the memory
  // goes.
  m_ListNode.RemoveFromList();
}

void ParticleEmitter::InitializeClass()
{
  GetPlayerLoopHooks().particleEmitterUpdateAll = &ParticleEmitter::UpdateAll;
}

void ParticleEmitter::CleanupClass()
{
  GetPlayerLoopHooks().particleEmitterUpdateAll = nullptr;
}

ParticleEmitter::List& ParticleEmitter::GetActiveEmitters()
{
  static List list;
  return list;
}

float ParticleEmitter::FrameDeltaTime()
{
  const TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

void ParticleEmitter::UpdateAll()
{
  const float deltaTime = FrameDeltaTime();
  if (!(deltaTime >= kMinEmitterDeltaTime))
    return;
  // Each emitter goes back into the list before its update, so an update
  // that takes any emitter out of the list (its own or another) is safe.
  List& list = GetActiveEmitters();
  List pending;
  pending.append(list);
  // The loop ends because push_back takes the node out of pending. An emitter that joins the
  // active list during the pass is not in pending and waits for the next frame.
  while (!pending.empty())
  {
    ListNode<ParticleEmitter>& node = pending.front();
    list.push_back(node);
    node->UpdateParticles(deltaTime);
  }
}

void ParticleEmitter::UpdateManagerState()
{
  if (IsActive())
  {
    // An emitter already listed keeps its place, so repeated calls do not change the update order.
    if (!m_ListNode.IsInList())
      GetActiveEmitters().push_back(m_ListNode);
  }
  else
    m_ListNode.RemoveFromList();
}

void ParticleEmitter::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  if (IsActive())
    ResetEmitterPos();
  // TimedEmit starts a one-shot burst only on an empty array, so leftover particles would hold it
  // back.
  if (oneShot)
    ClearParticles();
  UpdateManagerState();
}

void ParticleEmitter::Deactivate(DeactivateOperation operation)
{
  Super::Deactivate(operation);
  // An armed animator reads this flag; left set, emission from before the deactivation would count
  // towards autodestruct.
  m_PrivateInfo.hadEverEmitted = false;
  m_ListNode.RemoveFromList();
}

void ParticleEmitter::UpdateParticles(float deltaTime)
{
  if (!IsActive() || !m_Enabled)
    return;
  // Both sizes are set anew each frame: the animator overwrites maxParticleSize with its growth
  // bound, and without an animator maxSize stands.
  m_PrivateInfo.maxEmitterParticleSize = maxSize;
  m_PrivateInfo.maxParticleSize = maxSize;
  m_PrivateInfo.maxEnergy = ClampParticleEnergy(maxEnergy);
  m_PrivateInfo.useWorldSpace = useWorldSpace;
  if (m_Emit)
    m_PrivateInfo.hadEverEmitted = true;
  m_PrivateInfo.isEmitting = m_Emit;

  const GameObject& gameObject = GetGameObject();
  ParticleAnimator* animator = gameObject.QueryComponent<ParticleAnimator>();
  if (m_Emit)
  {
    // A one-shot burst whose animator is about to end the game object is
    // not repeated.
    const bool burstIsOver = animator != nullptr && oneShot && m_Particles.empty() &&
                             animator->WillAutodestruct(m_PrivateInfo);
    // The first burst gets through: an armed animator does not autodestruct while isEmitting is
    // set. Once it has seen particles and they have all died, the burst counts as over.
    if (!burstIsOver)
      TimedEmit(deltaTime);
  }
  // Runs after emission, so new particles are aged in the same frame; InitParticleEnergy allows
  // for that.
  if (animator != nullptr)
    animator->UpdateAnimator(m_Particles, m_PrivateInfo, deltaTime);
  // The lookup goes by class ID and the cast reaches the collision interface; a null result of
  // either skips the step.
  if (auto* collider = dynamic_cast<LegacyParticleCollision*>(FindComponentOfClass(gameObject, WorldParticleCollider::kClassID)))
    collider->UpdateParticleCollider(m_Particles, m_PrivateInfo, deltaTime);
  if (auto* renderer = gameObject.QueryComponent<ParticleRenderer>())
    renderer->SetDirty(true);
}

void ParticleEmitter::TimedEmit(float deltaTime)
{
  const float energy = EmitterNaNToZero(maxEnergy);
  const float emission = EmitterNaNToZero(maxEmission);
  // The expected population: a one-shot's count rounded to nearest, otherwise lifetime times rate
  // rounded up. Energy 3 at 50 per second gives 150; energy 0.3 at 5 gives 1.5, so 2.
  double target;
  if (oneShot)
    target = std::trunc(double(std::min(emission, float(kMaxLegacyParticles))) + 0.5);
  else
    target = std::trunc(double(std::min(EmitterNaNToZero(energy * emission), float(kMaxLegacyParticles))) +
                        0.99999994);
  const uint32_t cap = ClampedParticleCount(target, kMaxLegacyParticles);
  m_Particles.reserve(cap);

  // Drawn on every call, even when a one-shot emits nothing, so the shared random state advances
  // regardless.
  float rate = GetSharedRandomState(kEmissionRandomState).RangedFloat(EmitterNaNToZero(minEmission), emission);
  rate = std::min(rate, float(cap));

  uint32_t count = 0;
  if (!oneShot)
  {
    float accumulated = rate * deltaTime + m_EmissionAccumulator;
    // A NaN or infinity would otherwise stay in the accumulator and spoil every later frame.
    if (!std::isfinite(accumulated))
      accumulated = 0.0f;
    // The fraction is carried over: 50 per second at 0.016 s gives 0.8, so none now, then 1.6, so
    // one particle with 0.6 left.
    const float whole = std::trunc(accumulated);
    m_EmissionAccumulator = accumulated - whole;
    count = ClampedParticleCount(whole, kMaxLegacyParticles);
  }
  else if (m_Particles.empty())
    count = ClampedParticleCount(std::trunc(double(rate) + 0.5), kMaxLegacyParticles);
  // The comparison keeps the unsigned subtraction from wrapping. Particles cut for lack of room
  // are dropped, not owed to a later frame.
  const size_t room = m_Particles.capacity() > m_Particles.size() ? m_Particles.capacity() - m_Particles.size() : 0;
  count = uint32_t(std::min<size_t>(count, room));

  if (useWorldSpace)
  {
    // Shifted even when nothing is emitted, so the next emission covers just one update's
    // movement.
    m_PreviousEmitterPosition = m_EmitterPosition;
    m_EmitterPosition = EmitterWorldPosition(*this);
  }
  else
  {
    // Local-space particles move with the emitter, so equal positions take its path out of the
    // start points.
    m_PreviousEmitterPosition = Vector3f::zero;
    m_EmitterPosition = Vector3f::zero;
  }
  if (count > 0)
    EmitParticles(count, SafeInverseDeltaTime(deltaTime));
}

void ParticleEmitter::EmitParticles(uint32_t count, float inverseDeltaTime)
{
  if (count == 0)
    return;
  if (m_FirstEmissionPending)
  {
    // Before the first emission the previous position may still be the origin, which would smear
    // the particles from there to the emitter.
    ResetEmitterPos();
    m_FirstEmissionPending = false;
  }
  const size_t oldSize = m_Particles.size();
  // Summed in 64 bits so that a huge count is clamped instead of wrapping round.
  const size_t newSize = size_t(std::min<uint64_t>(uint64_t(oldSize) + count, kMaxLegacyParticles));
  if (newSize <= oldSize)
    return;
  // The new slots hold garbage until SetupParticles fills or removes them, so nothing may read
  // them in between.
  m_Particles.resize_uninitialized(newSize);
  Vector3f baseVelocity;
  Matrix3x3f emitterRotation;
  // Must come before SetupParticles, since it also refreshes m_EmitterPosition.
  CalcOffsets(baseVelocity, emitterRotation, inverseDeltaTime);
  SetupParticles(m_Particles, baseVelocity, emitterRotation, uint32_t(oldSize));
}

void ParticleEmitter::CalcOffsets(Vector3f& baseVelocity, Matrix3x3f& emitterRotation, float inverseDeltaTime)
{
  Transform* transform = EmitterTransform(*this);
  if (useWorldSpace)
  {
    m_EmitterPosition = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    if (transform != nullptr)
      QuaternionToMatrix3x3(transform->GetRotation(), emitterRotation);
    else
      emitterRotation.SetIdentity();
    // The movement becomes a speed and only a share is inherited: 0.5 units in 0.02 s is 25 per
    // second, and a scale of 0.05 passes on 1.25.
    baseVelocity = emitterRotation.MultiplyVector3(localVelocity) + worldVelocity +
                   (m_EmitterPosition - m_PreviousEmitterPosition) * inverseDeltaTime * emitterVelocityScale;
  }
  else
  {
    emitterRotation.SetIdentity();
    // The velocity is wanted in emitter space, so the local part is used as it is and the world
    // part is turned inwards.
    baseVelocity = localVelocity + (transform != nullptr ? transform->InverseTransformDirection(worldVelocity) : worldVelocity);
  }
}

void ParticleEmitter::ResetEmitterPos()
{
  const Vector3f position = useWorldSpace ? EmitterWorldPosition(*this) : Vector3f::zero;
  m_EmitterPosition = position;
  m_PreviousEmitterPosition = position;
}

void ParticleEmitter::InitParticleEnergy(Xorshift128& random, Particle& particle, float deltaTime) const
{
  const float energy = ClampParticleEnergy(random.RangedFloat(minEnergy, maxEnergy));
  particle.startEnergy = energy;
  // The animator takes off a step right after emission. With the same step of 0.02, a life of 3
  // starts at 3.021 and drops to 3.001, and even a life of 0 survives that first pass.
  particle.energy = energy + deltaTime + 0.001f;
}

Vector3f ParticleEmitter::SpreadStartPosition(Xorshift128& random, const Vector3f& baseVelocity, float deltaTime) const
{
  Vector3f position = m_PreviousEmitterPosition + baseVelocity * random.RangedFloat(0.0f, deltaTime);
  position += (m_EmitterPosition - m_PreviousEmitterPosition) * random.NextUnitFloat();
  return position;
}

void ParticleEmitter::InitParticleLook(Xorshift128& random, Particle& particle) const
{
  // No number is drawn when rndRotation is off, so the setting shifts the values that follow.
  particle.rotation = rndRotation ? random.RangedFloat(0.0f, 2.0f * kPI) : 0.0f;
  particle.angularVelocity =
    DegreesToRadiansLegacy(angularVelocity + random.RangedFloat(-rndAngularVelocity, rndAngularVelocity));
  particle.color = ColorRGBA32(255, 255, 255, 255);
  particle.size = random.RangedFloat(minSize, maxSize);
}

void ParticleEmitter::Emit(uint32_t count)
{
  ResetEmitterPos();
  // A factor of 0 removes the emitter's movement from the velocity.
  EmitParticles(count, 0.0f);
}

void ParticleEmitter::SetEmit(bool emit)
{
  // A repeated call must not reach the reset below, which would discard the movement of a running
  // emitter.
  if (emit == m_Emit)
    return;
  m_Emit = emit;
  UpdateManagerState();
  // A switched-on emitter must not give its particles the way it moved while off.
  if (emit)
    ResetEmitterPos();
}

void ParticleEmitter::EmitParticle(const Vector3f& position, const Vector3f& velocity, float size, float energy,
                                   const ColorRGBA32& color, float rotationDegrees, float angularVelocityDegrees)
{
  if (m_Particles.size() >= kMaxLegacyParticles)
    return;
  Particle& particle = m_Particles.emplace_back();
  particle.position = position;
  particle.velocity = velocity;
  particle.size = size;
  particle.rotation = DegreesToRadiansLegacy(rotationDegrees);
  particle.angularVelocity = DegreesToRadiansLegacy(angularVelocityDegrees);
  // Stored as given, without the extra step that InitParticleEnergy adds.
  particle.energy = energy;
  particle.startEnergy = energy;
  particle.color = color;
  m_PrivateInfo.bounds.Encapsulate(position);
  UpdateManagerState();
}

void ParticleEmitter::ClearParticles()
{
  m_Particles.resize_uninitialized(0);
  UpdateManagerState();
}

bool ParticleEmitter::GetParticles(ScriptingParticle* destination, int32_t first, int32_t count) const
{
  // The sum is taken in 64 bits, as first and count together could overflow int32_t.
  if (first < 0 || count < 0 || int64_t(first) + int64_t(count) > int64_t(m_Particles.size()))
  {
    ErrorStringObject("Reading out of bounds particles", GetInstanceID());
    return false;
  }
  for (int32_t i = 0; i < count; ++i)
  {
    const Particle& p = m_Particles[size_t(first) + size_t(i)];
    ScriptingParticle& out = destination[i];
    out.position = p.position;
    out.velocity = p.velocity;
    out.size = p.size;
    out.rotation = RadiansToDegreesLegacy(p.rotation);
    out.angularVelocity = RadiansToDegreesLegacy(p.angularVelocity);
    out.energy = p.energy;
    out.startEnergy = p.startEnergy;
    out.color = p.color.ToColorRGBAf();
  }
  return true;
}

void ParticleEmitter::SetParticles(const ScriptingParticle* source, int32_t count)
{
  if (count > int32_t(kMaxLegacyParticles))
  {
    ErrorStringObject(FormatString("You are assigning more than %d particles", int32_t(kMaxLegacyParticles)).c_str(),
                      GetInstanceID());
    count = int32_t(kMaxLegacyParticles);
  }
  count = std::max(count, 0);
  m_PrivateInfo.bounds.Init();
  m_Particles.resize_uninitialized(size_t(count));
  size_t written = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    const ScriptingParticle& in = source[i];
    // A dropped particle leaves written unchanged, so the next one overwrites its slot: energies
    // 1, 0, 2 fill slots 0 and 1.
    Particle& p = m_Particles[written];
    p.position = in.position;
    p.velocity = in.velocity;
    p.size = in.size;
    p.rotation = DegreesToRadiansLegacy(in.rotation);
    p.angularVelocity = DegreesToRadiansLegacy(in.angularVelocity);
    p.energy = in.energy;
    // Keeps the remaining share of life at 1 or below, which the animator's colour keys are
    // indexed by.
    p.startEnergy = std::max(in.startEnergy, in.energy);
    p.color = ColorRGBA32(in.color);
    m_PrivateInfo.bounds.Encapsulate(in.position);
    if (in.energy > 0.0f)
      ++written;
  }
  // Cuts off the slots that the dropped particles left unused at the end.
  m_Particles.resize_uninitialized(written);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ParticleEmitter)
