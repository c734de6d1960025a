#pragma once
// WindZone (class 182): blows on trees, either everywhere along the way its
// transform faces (mode 0) or outward from its position within m_Radius
// (any other mode). Every zone that is enabled on an active game object is
// in the wind manager's list; the tree renderers ask the manager for the
// summed wind at a bounding box and hand it to the tree shaders as "_Wind"
// (xyz the push, w the turbulence). All of it runs on the main thread.

#include <cstdint>
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class WindZone : public Behaviour
{
  BRIMO_OBJECT_CLASS(WindZone, Behaviour, 182)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  WindZone(MemLabelId label, ObjectCreationMode mode);
  ~WindZone() override;

  void Reset() override;
  void JoinManagers() override;
  void LeaveManagers() override;

  // The zone's push on a box at time t (seconds since the level loaded).
  // A spherical zone gives nothing to a box it does not reach, and nothing
  // to a box whose sample point is the zone's own position (no direction).
  Vector4f ComputeWindForce(const AABB& bounds, float time) const;

  int32_t m_Mode = 0;
  float m_Radius = 20.0f;
  float m_WindMain = 1.0f;
  float m_WindTurbulence = 1.0f;
  float m_WindPulseMagnitude = 0.5f;
  float m_WindPulseFrequency = 0.01f;

private:
  ListNode<WindZone> m_Node;
};

template<class TransferFunction>
void WindZone::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Mode, "m_Mode");
  transfer.Transfer(m_Radius, "m_Radius");
  transfer.Transfer(m_WindMain, "m_WindMain");
  transfer.Transfer(m_WindTurbulence, "m_WindTurbulence");
  transfer.Transfer(m_WindPulseMagnitude, "m_WindPulseMagnitude");
  transfer.Transfer(m_WindPulseFrequency, "m_WindPulseFrequency");
}

class WindManager
{
public:
  // Made on first use, kept for the life of the process.
  static WindManager& GetInstance();

  // The sum of every listed zone's force at the time since the level
  // loaded; (0, 0, 0, 0) with no zone.
  Vector4f ComputeWindForce(const AABB& bounds) const;
  // The same at a given time.
  Vector4f ComputeWindForce(const AABB& bounds, float time) const;

  void AddZone(ListNode<WindZone>& node) { m_Zones.push_back(node); }
  size_t GetZoneCount() const { return m_Zones.size(); }

private:
  IntrusiveList<WindZone> m_Zones;
};
