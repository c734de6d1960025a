/*
 * Feeds a spring joint's stored values to the kit's distance joint. CreateJoint fills a whole
 * description, while each setter stores its value first and then edits the existing joint with it,
 * so the fields stay the source for both.
 */
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>

void SpringJoint::Reset()
{
  Joint::Reset();
  m_MinDistance = 0.0f;
  m_MaxDistance = 0.5f;
  m_Spring = 2.0f;
  m_Damper = 0.2f;
}

// Orders the ends only in the description: a minimum of 3 and a maximum of 1 reach the kit as 1
// and 3, while the getters still return 3 and 1.
void SpringJoint::SetBand(PhysicsDistanceJointDesc& desc) const
{
  desc.minDistance = std::min(m_MinDistance, m_MaxDistance);
  desc.maxDistance = std::max(m_MinDistance, m_MaxDistance);
}

void SpringJoint::SetAxis(const Vector3f& axis) { ChangeFrame<PhysicsDistanceJointDesc>(m_Axis, axis, kLocalAxes); }

void SpringJoint::SetAnchor(const Vector3f& anchor) { ChangeFrame<PhysicsDistanceJointDesc>(m_Anchor, anchor, kLocalAnchors); }

void SpringJoint::CreateJoint()
{
  PhysicsDistanceJointDesc desc;
  // Must come before the assignments below, so the stored spring and band have the last word.
  ReadBackIfSimulating(desc);
  desc.spring.spring = m_Spring;
  desc.spring.damper = m_Damper;
  SetBand(desc);
  desc.flags |= kPhysicsDistanceMaxEnabled | kPhysicsDistanceMinEnabled | kPhysicsDistanceSpringEnabled;
  FinishCreateJoint(desc);
}

void SpringJoint::SetSpring(float spring)
{
  m_Spring = spring;
  UpdateKitJoint([this](PhysicsDistanceJointDesc& desc) { desc.spring.spring = m_Spring; });
}

void SpringJoint::SetDamper(float damper)
{
  m_Damper = damper;
  UpdateKitJoint([this](PhysicsDistanceJointDesc& desc) { desc.spring.damper = m_Damper; });
}

// Sends both ends, since moving one past the other swaps their roles.
void SpringJoint::SetMinDistance(float distance)
{
  m_MinDistance = distance;
  UpdateKitJoint([this](PhysicsDistanceJointDesc& desc) { SetBand(desc); });
}

void SpringJoint::SetMaxDistance(float distance)
{
  m_MaxDistance = distance;
  UpdateKitJoint([this](PhysicsDistanceJointDesc& desc) { SetBand(desc); });
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(SpringJoint)
