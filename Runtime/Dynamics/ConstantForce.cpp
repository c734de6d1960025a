/*
 * Applies four constant vectors to the rigidbody on the same game object at each fixed step, while
 * its list node is linked into the fixed-update list.
 */
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Rigidbody.h"

ConstantForce::ConstantForce(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode), m_FixedUpdateNode(this) {}

// The node is a member, so it must leave the list before its memory goes.
ConstantForce::~ConstantForce() { m_FixedUpdateNode.RemoveFromList(); }

void ConstantForce::Reset()
{
  Behaviour::Reset();
  m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f(0.0f, 0.0f, 0.0f);
}

void ConstantForce::FixedUpdate()
{
  GameObject* gameObject = GetGameObjectPtr();
  // Looked up anew in each step, so no body pointer is kept between steps.
  Rigidbody* body = gameObject != nullptr ? gameObject->QueryComponent<Rigidbody>() : nullptr;
  if (body == nullptr)
    return;
  body->AddForce(m_Force, kPhysicsForce);
  body->AddRelativeForce(m_RelativeForce, kPhysicsForce);
  body->AddTorque(m_Torque, kPhysicsForce);
  body->AddRelativeTorque(m_RelativeTorque, kPhysicsForce);
}

void ConstantForce::JoinManagers() { GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, kExecutionOrder); }

void ConstantForce::LeaveManagers() { BehaviourUpdateList::Remove(m_FixedUpdateNode); }

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ConstantForce)
