#pragma once
// Collision: the record of one touching actor pair in one step, and the
// argument of "OnCollisionEnter", "OnCollisionExit" and "OnCollisionStay".
// It names bodies and colliders by instance id, never by pointer: a handler
// may destroy any of them before the record's last send, and the script
// bindings resolve the ids when they build the script's view.

#include <cstdint>
#include "Runtime/Math/Vector3.h"

struct ContactPoint
{
  // The colliders of this point's shapes on side A and side B (0: gone).
  int32_t thisColliderID = 0;
  int32_t otherColliderID = 0;
  Vector3f point{0.0f, 0.0f, 0.0f};
  // As the kit gives it for the pair (A, B): from B's shape towards A's.
  Vector3f normal{0.0f, 0.0f, 0.0f};
};

struct Collision
{
  // Contact-pair events: 2 start touch, 4 end touch, 8 touch.
  int32_t events = 0;
  // Which side the message being sent is for: 0 side A, 1 side B.
  int32_t receiverSide = 0;
  // 0 for a static side.
  int32_t rigidbodyAID = 0;
  int32_t rigidbodyBID = 0;
  // The first collider of each side's actor (0 when it has none).
  int32_t colliderAID = 0;
  int32_t colliderBID = 0;
  Vector3f normalForce{0.0f, 0.0f, 0.0f};
  Vector3f frictionForce{0.0f, 0.0f, 0.0f};
  // Velocity of A minus velocity of B; a side that is not dynamic counts as still.
  Vector3f relativeVelocity{0.0f, 0.0f, 0.0f};
  // The record's points in the queue's shared point list: set while the
  // record is dispatched, so a handler's view is valid for its call only.
  const ContactPoint* contacts = nullptr;
  uint32_t firstContact = 0;
  uint32_t contactCount = 0;
};

// The script's view of a record: the other side, its velocity relative to
// the receiver's and the points with the receiver's collider first and the
// normals as the kit gives them for the receiver first.
struct CollisionView
{
  int32_t rigidbodyID = 0;
  int32_t colliderID = 0;
  Vector3f relativeVelocity{0.0f, 0.0f, 0.0f};
};
CollisionView GetCollisionView(const Collision& collision);
// Contact i of the record as the receiver sees it.
ContactPoint GetContactView(const Collision& collision, uint32_t index);
