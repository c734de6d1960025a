#pragma once
// The physics kit's character controllers: capsules moved by sweep and slide
// through a kit scene (the kit itself is in PhysicsKit.h).
#include "Platform/PhysicsKit/PhysicsKit.h"

// --- Character controllers ----------------------------------------------------------
// Bullet's own character controller reports no side, above or below contacts
// and calls nothing for the shapes it touches, so the kit has its own
// sweep-and-slide capsule over its scene's sweeps. A controller stands upright
// (up is +y) and keeps its centre in double precision. A move runs three
// passes: up by the step offset (and any upward motion), sideways, sliding
// along what it meets, and down by the step taken (and any downward motion).
// A down pass that lands higher than the move began on ground steeper than
// the slope limit (the touched surface's normal, found by a short ray beside
// the contact, so a step's edge counts as its tread) undoes the step and the
// move runs again without one: steep ramps block like walls.
//
// The swept shape is the capsule grown by the skin width, so a controller
// rests a skin width away from what it touches. Each controller has a
// kinematic actor with one capsule shape of its size in the scene, placed
// after every move, so bodies and other controllers meet it.
//
// Outside values: a non-finite or negative size, a non-finite position,
// displacement or setting is refused through the scene's output stream and
// the controller keeps its state.

// Collision flags of a move.
constexpr uint32_t kPhysicsControllerCollisionSides = 1;
constexpr uint32_t kPhysicsControllerCollisionUp = 2;
constexpr uint32_t kPhysicsControllerCollisionDown = 4;

struct PhysicsExtendedVec3
{
  double x = 0.0, y = 0.0, z = 0.0;
};

class PhysicsController;

// A touched shape, in the order of the passes; each shape once per move.
struct PhysicsControllerShapeHit
{
  PhysicsController* controller = nullptr;
  PhysicsShape* shape = nullptr;
  PhysicsExtendedVec3 worldPos;
  PhysicsVec3 worldNormal;
  // The direction and length of the pass that touched it.
  PhysicsVec3 dir;
  float length = 0.0f;
};

struct PhysicsControllersHit
{
  PhysicsController* controller = nullptr;
  PhysicsController* other = nullptr;
};

// Called from inside a move; the answer (0: no action) is not used.
class PhysicsUserControllerHitReport
{
public:
  virtual int32_t OnShapeHit(const PhysicsControllerShapeHit& hit) = 0;
  virtual int32_t OnControllerHit(const PhysicsControllersHit& hit) = 0;

protected:
  ~PhysicsUserControllerHitReport() = default;
};

struct PhysicsCapsuleControllerDesc
{
  PhysicsExtendedVec3 position;
  int32_t upDirection = 1;
  // A cosine: ground whose normal's y is below it is too steep; 0: none.
  float slopeLimit = 0.707f;
  float skinWidth = 0.1f;
  float stepOffset = 0.5f;
  PhysicsUserControllerHitReport* callback = nullptr;
  int32_t interactionFlag = 2;
  void* userData = nullptr;
  float radius = 0.5f;
  float height = 1.0f;
  int32_t climbingMode = 1;
  // The shape group (layer) of the controller's capsule.
  uint16_t group = 0;
};

class PhysicsController
{
public:
  // groups: the shape groups met; minDistance: shorter displacements do not
  // move; sharpness is accepted for the interface and not used (no
  // smoothing). False, with nothing moved and flags 0, for a refused move.
  virtual bool Move(const PhysicsVec3& displacement, uint32_t groups, float minDistance, uint32_t& collisionFlags,
                    float sharpness) = 0;
  virtual bool SetPosition(const PhysicsExtendedVec3& position) = 0;
  virtual PhysicsExtendedVec3 GetPosition() const = 0;
  // The position the manager's last update placed the actor at.
  virtual PhysicsExtendedVec3 GetFilteredPosition() const = 0;
  virtual PhysicsActor* GetActor() const = 0;
  virtual void SetStepOffset(float offset) = 0;
  virtual float GetStepOffset() const = 0;
  // The cosine the controller was made with.
  virtual float GetSlopeLimit() const = 0;
  // Off: moves pass through everything and others pass through the capsule.
  virtual void SetCollision(bool enabled) = 0;
  virtual void ReportSceneChanged() = 0;
  virtual bool SetRadius(float radius) = 0;
  virtual float GetRadius() const = 0;
  virtual bool SetHeight(float height) = 0;
  virtual float GetHeight() const = 0;
  virtual void* GetUserData() const = 0;

protected:
  ~PhysicsController() = default;
};

class PhysicsControllerManager
{
public:
  // Null, with an error report, for a refused description.
  virtual PhysicsController* CreateController(PhysicsScene& scene, const PhysicsCapsuleControllerDesc& desc) = 0;
  // Releases the controller and its actor.
  virtual void ReleaseController(PhysicsController& controller) = 0;
  virtual size_t GetControllerCount() const = 0;
  // Places every controller's actor at its position and refreshes the
  // filtered positions.
  virtual void UpdateControllers() = 0;

protected:
  ~PhysicsControllerManager() = default;
};

// The manager allocates its controllers from the allocator and reports on
// the stream, both of which must outlive it; releasing it releases the
// controllers still held.
PhysicsControllerManager* CreatePhysicsControllerManager(PhysicsAllocatorInterface& allocator,
                                                         PhysicsOutputStreamInterface& output);
void ReleasePhysicsControllerManager(PhysicsControllerManager& manager);
