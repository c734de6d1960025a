#pragma once
// The contact, trigger and joint-break reports of the main scene. The kit
// calls them while it fetches a step's results; they only queue
// records. After the step, with immediate destruction forbidden, the fixed
// step hands the queues to DispatchPhysicsReports, which sends the messages.
//
// Records keep instance ids, not pointers: a handler may destroy any object
// a later record names. A record whose named objects are gone is dropped,
// and so is a send whose receiver is gone, and the rest of the dispatch goes
// on. Records queued by a step of no time wait for the next fixed step.

#include <cstdint>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Dynamics/Collision.h"

struct TriggerEvent
{
  // The kit's trigger status: 1 enter, 2 leave, 4 stay.
  int32_t status = 0;
  int32_t triggerColliderID = 0;
  int32_t otherColliderID = 0;
  // The body the other collider's shape belongs to (0: a static collider).
  int32_t otherRigidbodyID = 0;
};

struct JointBreakEvent
{
  float impulse = 0.0f;
  int32_t jointID = 0;
};

struct PhysicsReportQueues
{
  std::vector<TriggerEvent> triggers;
  std::vector<Collision> contacts;
  std::vector<ContactPoint> contactPoints;
  std::vector<JointBreakEvent> jointBreaks;

  bool Empty() const { return triggers.empty() && contacts.empty() && jointBreaks.empty(); }
};

class TriggerReport final : public PhysicsUserTriggerReport
{
public:
  explicit TriggerReport(PhysicsReportQueues& queues) : m_Queues(queues) {}
  void OnTrigger(PhysicsShape& triggerShape, PhysicsShape& otherShape, uint32_t status) override;

private:
  PhysicsReportQueues& m_Queues;
};

class ContactReport final : public PhysicsUserContactReport
{
public:
  explicit ContactReport(PhysicsReportQueues& queues) : m_Queues(queues) {}
  void OnContactNotify(const PhysicsContactPair& pair, uint32_t events) override;

private:
  PhysicsReportQueues& m_Queues;
};

// The kit's joint-break news: the joint's user data is its component, which
// forgets the kit joint (the kit frees it); the break is queued for after
// the step.
class JointBreakNotify final : public PhysicsUserNotify
{
public:
  explicit JointBreakNotify(PhysicsReportQueues& queues) : m_Queues(queues) {}
  bool OnJointBreak(float breakingImpulse, PhysicsJoint& joint) override;

private:
  PhysicsReportQueues& m_Queues;
};

// Builds a record from a kit pair the way the contact report queues it.
Collision MakeCollisionRecord(const PhysicsContactPair& pair, uint32_t events, std::vector<ContactPoint>& points);

// Sends the queued trigger, contact and joint-break messages, in that order,
// and empties the queues. The caller forbids immediate destruction.
void DispatchPhysicsReports(PhysicsReportQueues& queues);
