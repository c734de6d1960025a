/*
 * Bounces particles off the colliders of the physics scene by casting a ray along the path each
 * one covered in the last time step. It expects positions already advanced by that step, since it
 * finds the start of the path by stepping back. Casting and reflecting happen in world space, with
 * ParticleSpace converting from and to the simulation space. A hit replaces velocity and position,
 * may send messages to both game objects, then costs energy and may remove the particle. Survivors
 * of a hit widen the emitter's bounds.
 */
#include "Runtime/Filters/Particles/WorldParticleCollider.h"

#include <cmath>
#include <cstring>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
// Shorter paths are not cast, which also keeps the division by the length well defined.
constexpr float kMinParticleTravel = 0.00001f;
// Just over the particle's radius off the surface.
constexpr float kSurfaceOffset = 0.51f;

bool IsFiniteVector(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The simulation space's placement in the world: identity for world space,
// the transform's rotation and position (no scale) for local space.
struct ParticleSpace
{
  // Read only when local is set.
  Matrix4x4f toWorld = Matrix4x4f::identity;
  bool local = false;

  Vector3f DirectionToWorld(const Vector3f& v) const { return local ? toWorld.MultiplyVector3(v) : v; }
  Vector3f PointToWorld(const Vector3f& p) const { return local ? toWorld.MultiplyPoint3(p) : p; }
  // Rᵀ v: the rotation's inverse.
  Vector3f DirectionFromWorld(const Vector3f& v) const
  {
    // The axes are orthonormal because the matrix carries no scale, so three dot products undo the
    // rotation. A scaled matrix would break this.
    return local ? Vector3f(Dot(toWorld.GetAxisX(), v), Dot(toWorld.GetAxisY(), v), Dot(toWorld.GetAxisZ(), v)) : v;
  }
  Vector3f PointFromWorld(const Vector3f& p) const { return local ? DirectionFromWorld(p - toWorld.GetPosition()) : p; }
};

// Bytewise, so a change to any field counts, and NaN equals itself. The fields leave no padding
// that could differ.
bool SameParticle(const Particle& a, const Particle& b) { return std::memcmp(&a, &b, sizeof(Particle)) == 0; }

// "OnParticleCollision" to this game object with the hit one as argument,
// then the other way round, as long as both still exist.
void SendParticleCollision(int32_t ownID, int32_t hitID)
{
  // Objects are found by ID because a receiver may destroy them, which would leave a kept pointer
  // dangling.
  auto liveGameObject = [](int32_t id) { return dynamic_cast<GameObject*>(FindObjectById(id)); };
  GameObject* own = liveGameObject(ownID);
  GameObject* hit = liveGameObject(hitID);
  if (own == nullptr || hit == nullptr)
    return;
  MessageData toOwn = MessageData::FromPointer(hit, GameObject::kClassID);
  SendToComponents(*own, kOnParticleCollision, toOwn);
  // The handlers of the first message may have destroyed either object.
  own = liveGameObject(ownID);
  hit = liveGameObject(hitID);
  if (own == nullptr || hit == nullptr)
    return;
  MessageData toHit = MessageData::FromPointer(own, GameObject::kClassID);
  SendToComponents(*hit, kOnParticleCollision, toHit);
}
}

WorldParticleCollider::WorldParticleCollider(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}

void WorldParticleCollider::Reset()
{
  Component::Reset();
  // With 0 no particle is removed for being slow, as a squared speed is never below 0.
  m_MinKillVelocity = 0.0f;
  m_BounceFactor = 0.5f;
  m_CollisionEnergyLoss = 0.0f;
  m_CollidesWith.m_Bits = 0xFFFFFFFFu;
  m_SendCollisionMessage = false;
}

void WorldParticleCollider::UpdateParticleCollider(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime)
{
  PhysicsManager* physics = GetPhysicsManagerPtr();
  if (physics == nullptr || particles.empty())
    return;
  ParticleSpace space;
  space.local = !info.useWorldSpace;
  if (space.local)
  {
    const GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    if (transform == nullptr)
      return;
    // Without scale, as the renderer draws local particles and as DirectionFromWorld requires.
    space.toWorld = transform->GetLocalToWorldMatrixNoScale();
  }
  const float killSpeedSquared = m_MinKillVelocity * m_MinKillVelocity;
  const int32_t ownGameObjectID = GetGameObjectPtr() != nullptr ? GetGameObject().GetInstanceID() : 0;
  // Remembered so the previous state returns after the loop. The loop is left only by its
  // condition or break; a return inside it would skip that.
  const bool forbidden = IsImmediateDestroyForbidden();
  if (m_SendCollisionMessage)
    SetImmediateDestroyForbidden(true);

  for (size_t i = 0; i < particles.size();)
  {
    Particle& particle = particles[i];
    // Such particles stay in the array unchanged, without being cast.
    if (!IsFiniteVector(particle.position) || !IsFiniteVector(particle.velocity))
    {
      ++i;
      continue;
    }
    const Vector3f travel = space.DirectionToWorld(particle.velocity * deltaTime);
    // Where the particle was before this step.
    const Vector3f start = space.PointToWorld(particle.position) - travel;
    const float length = Magnitude(travel);
    RaycastHit hit;
    // The negated comparison also rejects a NaN length. The ray reaches half a size past the
    // position, so the particle's edge can hit: a size of 1 and a path of 0.2 cast 0.7.
    if (!(length >= kMinParticleTravel) ||
        !physics->Raycast(Ray(start, travel / length), length + 0.5f * particle.size, hit, m_CollidesWith.m_Bits))
    {
      ++i;
      continue;
    }
    // The factor shrinks the whole velocity, along the surface as well as away from it.
    const Vector3f bounced = ReflectVector(space.DirectionToWorld(particle.velocity) * m_BounceFactor, hit.normal);
    particle.velocity = space.DirectionFromWorld(bounced);
    // A particle of size 2 is placed 1.02 from the surface, with a radius of 1.
    particle.position = space.PointFromWorld(hit.point + hit.normal * (kSurfaceOffset * particle.size));

    if (m_SendCollisionMessage && hit.collider != nullptr && hit.collider->GetGameObjectPtr() != nullptr)
    {
      // A copy, because a receiver may resize the array and invalidate the reference.
      const Particle bouncedParticle = particle;
      SendParticleCollision(ownGameObjectID, hit.collider->GetGameObject().GetInstanceID());
      // A receiver may have changed the particles: only the one bounced here
      // is charged, and a pass over a shorter array goes no further.
      if (i >= particles.size())
        break;
      if (!SameParticle(particles[i], bouncedParticle))
      {
        ++i;
        continue;
      }
    }
    // Fetched again, as the storage may have moved during the messages. Energy is charged after
    // them, so receivers see the value before the loss.
    Particle& survivor = particles[i];
    survivor.energy -= m_CollisionEnergyLoss;
    // Tests the speed after the bounce: arriving at 4 with a factor of 0.5 leaves 2, which a kill
    // velocity of 3 removes (4 < 9). NaN energy counts as dead.
    if (!(survivor.energy > 0.0f) || SqrMagnitude(survivor.velocity) < killSpeedSquared)
    {
      RemoveParticle(particles, i);
      continue;
    }
    // The bounce moved the particle, possibly out of the box the renderer takes its bounds from.
    info.bounds.Encapsulate(survivor.position);
    ++i;
  }
  if (m_SendCollisionMessage)
    SetImmediateDestroyForbidden(forbidden);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(WorldParticleCollider)
