/*
 * Computes the wind that acts on a bounding box as a vector whose xyz is direction times strength
 * and whose w is turbulence. Zones enter the manager's list through their own list node, and the
 * manager adds up the force of the zones in it. The result depends only on the box, the time and
 * the current zone settings.
 */
#include "Runtime/Terrain/Wind.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"

WindZone::WindZone(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode), m_Node(this) {}

// The manager's list refers to the zone through this node, so it has to be unlinked before the
// zone is gone.
WindZone::~WindZone() { m_Node.RemoveFromList(); }

void WindZone::Reset()
{
  Behaviour::Reset();
  m_Mode = 0;
  m_Radius = 20.0f;
  m_WindMain = 1.0f;
  m_WindTurbulence = 1.0f;
  m_WindPulseMagnitude = 0.5f;
  m_WindPulseFrequency = 0.01f;
}

void WindZone::JoinManagers() { WindManager::GetInstance().AddZone(m_Node); }

void WindZone::LeaveManagers() { m_Node.RemoveFromList(); }

Vector4f WindZone::ComputeWindForce(const AABB& bounds, float time) const
{
  const Vector3f& c = bounds.GetCenter();
  const Vector3f point(c.x, c.y + 0.5f * bounds.GetExtent().y, c.z);
  // The position shifts the phase, so a pulse reaches different places at different times.
  const float phase = 3.1415927f * time * m_WindPulseFrequency + 0.1f * (point.x + point.z);
  const float pulse = 1.0f + m_WindPulseMagnitude * 0.333f * (std::cos(phase) + std::cos(0.375f * phase) + std::cos(0.05f * phase));
  const Transform* transform = GetGameObject().QueryComponent<Transform>();
  if (m_Mode == 0)
  {
    const Vector3f direction = Normalize(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
    return Vector4f(direction * (m_WindMain * pulse), m_WindTurbulence * pulse);
  }
  const Vector3f center = transform->GetPosition();
  // Falls off with the squared distance to the box: with radius 20 and distance 10 it is 0.75. A
  // radius of 0 gives NaN or minus infinity, and the negated comparison below turns both into no
  // wind.
  const float reach = 1.0f - SqrDistancePointAABB(center, bounds) / (m_Radius * m_Radius);
  const Vector3f away = point - center;
  const float length = Magnitude(away);
  // Not reached, or no way outward from the zone's own position.
  if (!(reach > 0.0f) || !(length > 0.0f))
    return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
  return Vector4f(away / length * (m_WindMain * reach * pulse), m_WindTurbulence * reach * pulse);
}

WindManager& WindManager::GetInstance()
{
  static WindManager manager;
  return manager;
}

Vector4f WindManager::ComputeWindForce(const AABB& bounds) const
{
  const TimeManager* time = GetTimeManagerPtr();
  return ComputeWindForce(bounds, time != nullptr ? time->GetTimeSinceLevelLoad() : 0.0f);
}

Vector4f WindManager::ComputeWindForce(const AABB& bounds, float time) const
{
  Vector4f sum(0.0f, 0.0f, 0.0f, 0.0f);
  for (const ListNode<WindZone>& node : m_Zones)
  {
    const Vector4f force = node->ComputeWindForce(bounds, time);
    sum.x += force.x;
    sum.y += force.y;
    sum.z += force.z;
    // Opposite winds cancel in xyz, but their turbulence adds up.
    sum.w += force.w;
  }
  return sum;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(WindZone)
