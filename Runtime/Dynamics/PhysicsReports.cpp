/*
 * Records what the kit reports and later sends it to components as messages. The trigger, contact
 * and joint-break callbacks append records to shared queues, naming objects by instance id;
 * contact points go in one common list that each contact record indexes. DispatchPhysicsReports
 * then takes the queues and sends triggers, contacts and joint breaks in that order. Handlers may
 * destroy objects, so ids are looked up again before each send. The view functions turn a record
 * round for the side receiving it.
 */
#include "Runtime/Dynamics/PhysicsReports.h"
#include "Runtime/Dynamics/KitConversions.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
// Id 0 stands for no object throughout the records.
int32_t IDOf(const void* userData)
{
  return userData != nullptr ? static_cast<const Object*>(userData)->GetInstanceID() : 0;
}

// Shapes carry their collider, body actors their rigidbody, static actors nothing.
int32_t ColliderID(const PhysicsShape* shape) { return shape != nullptr ? IDOf(static_cast<Collider*>(shape->GetUserData())) : 0; }
int32_t RigidbodyID(const PhysicsActor& actor) { return IDOf(static_cast<Rigidbody*>(actor.GetUserData())); }


// A static actor counts as standing still, so a contact with one has the moving body's own
// velocity as its relative velocity.
Vector3f VelocityOf(const PhysicsActor& actor)
{
  return actor.IsDynamic() ? FromKit(actor.GetLinearVelocity()) : Vector3f(0.0f, 0.0f, 0.0f);
}

Component* AsComponent(Object* object)
{
  return object != nullptr && object->IsDerivedFrom(Component::kClassID) ? static_cast<Component*>(object) : nullptr;
}

// A live component by id; null once it is gone.
Component* LiveComponent(int32_t id)
{
  return AsComponent(id != 0 ? FindObjectById(id) : nullptr);
}

// Every object the record names that existed when it was queued still does.
bool NamedObjectsLive(const Collision& record)
{
  for (int32_t id : {record.rigidbodyAID, record.rigidbodyBID, record.colliderAID, record.colliderBID})
  {
    // An id of 0 named nothing when queued, so it cannot have gone missing.
    if (id != 0 && LiveComponent(id) == nullptr)
      return false;
  }
  return record.colliderAID != 0 || record.rigidbodyAID != 0;
}

void DispatchTrigger(const TriggerEvent& event)
{
  // Any status other than enter or leave is sent as stay.
  const MessageIdentifier& message =
      event.status == kPhysicsShapeTriggerOnEnter ? kOnTriggerEnter
      : event.status == kPhysicsShapeTriggerOnLeave ? kOnTriggerExit
                                                    : kOnTriggerStay;
  Component* trigger = LiveComponent(event.triggerColliderID);
  Component* other = LiveComponent(event.otherColliderID);
  if (trigger == nullptr || other == nullptr)
    return;
  // Each side is handed the other's collider. The trigger's message goes to the collider itself,
  // the other side's to its rigidbody if it had one.
  MessageData toTrigger = MessageData::FromPointer(other, Collider::kClassID);
  trigger->SendMessage(message, toTrigger);

  // The first handler may have destroyed either collider or the body.
  trigger = LiveComponent(event.triggerColliderID);
  other = LiveComponent(event.otherColliderID);
  // If the body was named but has gone, the message is dropped rather than sent to the collider
  // instead.
  Component* receiver = event.otherRigidbodyID != 0 ? LiveComponent(event.otherRigidbodyID) : other;
  if (trigger == nullptr || other == nullptr || receiver == nullptr)
    return;
  MessageData toOther = MessageData::FromPointer(trigger, Collider::kClassID);
  receiver->SendMessage(message, toOther);
}

void DispatchContact(Collision& record)
{
  static const struct
  {
    int32_t event;
    const MessageIdentifier* message;
  } kOrder[] = {{kPhysicsNotifyOnStartTouch, &kOnCollisionEnter}, {kPhysicsNotifyOnEndTouch, &kOnCollisionExit},
                {kPhysicsNotifyOnTouch, &kOnCollisionStay}};
  // The events are bits, so one record can send several messages: with start and end both set,
  // both sides get enter before either gets exit.
  for (const auto& step : kOrder)
  {
    if ((record.events & step.event) == 0)
      continue;
    for (int32_t side = 0; side < 2; ++side)
    {
      // Checked again before each send, since the previous handler may have destroyed something.
      // One missing object ends the whole record, later events included.
      if (!NamedObjectsLive(record))
        return;
      const int32_t body = side == 0 ? record.rigidbodyAID : record.rigidbodyBID;
      Component* receiver = LiveComponent(body != 0 ? body : side == 0 ? record.colliderAID : record.colliderBID);
      if (receiver == nullptr)
        continue;
      // Must be set before the send: the message carries a pointer to this record, and the view
      // functions read the side from it.
      record.receiverSide = side;
      MessageData data = MessageData::FromPointer(&record, kMessageParameterCollision);
      receiver->SendMessage(*step.message, data);
    }
  }
}

void DispatchJointBreak(const JointBreakEvent& event)
{
  Object* joint = FindObjectById(event.jointID);
  if (joint == nullptr)
    joint = LoadObjectById(event.jointID);
  Component* component = AsComponent(joint);
  // An inactive object gets no message, but its joint is still destroyed below.
  if (component != nullptr && component->GetGameObjectPtr() != nullptr && component->GetGameObject().IsActive())
  {
    MessageData data = MessageData::FromFloat(event.impulse);
    SendToComponents(component->GetGameObject(), kOnJointBreak, data);
  }
  // A handler may have destroyed the joint already.
  component = LiveComponent(event.jointID);
  if (component == nullptr || component->GetGameObjectPtr() == nullptr)
    return;
  // Lifts the ban on immediate destruction for this one call, then restores whatever value was set
  // before.
  const bool forbidden = IsImmediateDestroyForbidden();
  SetImmediateDestroyForbidden(false);
  DestroyObjectImmediate(component);
  SetImmediateDestroyForbidden(forbidden);
}
}

CollisionView GetCollisionView(const Collision& collision)
{
  CollisionView view;
  const bool sideA = collision.receiverSide == 0;
  view.rigidbodyID = sideA ? collision.rigidbodyBID : collision.rigidbodyAID;
  view.colliderID = sideA ? collision.colliderBID : collision.colliderAID;
  // The stored velocity is A minus B, and each side sees the other's motion relative to itself.
  // With A at (3, 0, 0) and B at rest, A sees (-3, 0, 0) and B sees (3, 0, 0).
  view.relativeVelocity = sideA ? -collision.relativeVelocity : collision.relativeVelocity;
  return view;
}

ContactPoint GetContactView(const Collision& collision, uint32_t index)
{
  ContactPoint view;
  if (collision.contacts == nullptr || index >= collision.contactCount)
    return view;
  view = collision.contacts[index];
  if (collision.receiverSide != 0)
  {
    // Read from the stored point, not the view, since the view's ids are being overwritten. The
    // stored point stays in side A's terms.
    view.thisColliderID = collision.contacts[index].otherColliderID;
    view.otherColliderID = collision.contacts[index].thisColliderID;
    view.normal = -view.normal;
  }
  return view;
}

void TriggerReport::OnTrigger(PhysicsShape& triggerShape, PhysicsShape& otherShape, uint32_t status)
{
  m_Queues.triggers.push_back(
      TriggerEvent{int32_t(status), ColliderID(&triggerShape), ColliderID(&otherShape), RigidbodyID(otherShape.GetActor())});
}

bool JointBreakNotify::OnJointBreak(float breakingImpulse, PhysicsJoint& joint)
{
  Joint* component = static_cast<Joint*>(joint.GetUserData());
  if (component != nullptr)
  {
    // The component is told at once; only the message and the destruction wait for the dispatch.
    component->KitJointBroken();
    m_Queues.jointBreaks.push_back(JointBreakEvent{breakingImpulse, component->GetInstanceID()});
  }
  return true;
}

Collision MakeCollisionRecord(const PhysicsContactPair& pair, uint32_t events, std::vector<ContactPoint>& points)
{
  const PhysicsActor& a = *pair.actors[0];
  const PhysicsActor& b = *pair.actors[1];
  Collision record;
  record.events = int32_t(events);
  record.rigidbodyAID = RigidbodyID(a);
  record.rigidbodyBID = RigidbodyID(b);
  // The record names only the collider of each actor's first shape; the contact points below name
  // the colliders that really touched.
  record.colliderAID = ColliderID(a.GetShape(0));
  record.colliderBID = ColliderID(b.GetShape(0));
  record.normalForce = FromKit(pair.sumNormalForce);
  record.frictionForce = FromKit(pair.sumFrictionForce);
  record.relativeVelocity = VelocityOf(a) - VelocityOf(b);
  // An index, not a pointer, because the list may move as it grows. With 5 points already queued
  // and 3 in this pair, the record covers indices 5 to 7.
  record.firstContact = uint32_t(points.size());
  record.contactCount = uint32_t(pair.pointCount);
  for (size_t i = 0; i < pair.pointCount; ++i)
  {
    const PhysicsContactPoint& point = pair.points[i];
    points.push_back(ContactPoint{ColliderID(point.shapes[0]), ColliderID(point.shapes[1]), FromKit(point.point), FromKit(point.normal)});
  }
  return record;
}

void ContactReport::OnContactNotify(const PhysicsContactPair& pair, uint32_t events)
{
  m_Queues.contacts.push_back(MakeCollisionRecord(pair, events, m_Queues.contactPoints));
}

void DispatchPhysicsReports(PhysicsReportQueues& queues)
{
  // Taken out first: nothing a handler does can touch the lists being walked.
  PhysicsReportQueues taken;
  std::swap(taken, queues);
  for (const TriggerEvent& event : taken.triggers)
    DispatchTrigger(event);
  for (Collision& record : taken.contacts)
  {
    // The taken list no longer grows, so pointers into it hold for the whole walk.
    record.contacts = record.contactCount != 0 ? taken.contactPoints.data() + record.firstContact : nullptr;
    DispatchContact(record);
  }
  for (const JointBreakEvent& event : taken.jointBreaks)
    DispatchJointBreak(event);
  // The lists keep their storage for the next step's records.
  taken.triggers.clear();
  taken.contacts.clear();
  taken.contactPoints.clear();
  taken.jointBreaks.clear();
  // Storage goes back only if no handler queued anything new; otherwise the new records stay
  // queued for the next dispatch.
  if (queues.Empty())
    std::swap(taken, queues);
}
