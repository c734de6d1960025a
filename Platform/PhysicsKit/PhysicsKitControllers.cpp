// The kit's character controllers: upright capsules that sweep and slide
// through a scene (see PhysicsKit.h). Built on the scene's public queries
// only, so the controllers know nothing of Bullet.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitControllers.h"

namespace
{
// A slide that keeps meeting walls gives up after this many turns.
constexpr int32_t kMaxSlideIterations = 8;
// Distinct shapes one move reports; more are dropped.
constexpr uint32_t kMaxMoveHits = 32;
// Candidates one sweep looks at.
constexpr uint32_t kMaxSweepHits = 16;
// Hits whose normal is this close to square with the motion graze.
constexpr float kGrazing = 0.01f;
// Shared by the motion sweeps and the ground probe. SweepMove adds the all-hits flag, while the
// probe asks for one hit.
constexpr uint32_t kSweepFlags = kPhysicsSweepStatics | kPhysicsSweepDynamics;
// Internal to Attempt: the step landed on ground too steep, redo without it.
constexpr uint32_t kRetryWithoutStep = 0x100;
// How far beside and above a down-pass contact the surface probe starts.
constexpr float kProbeInset = 0.05f;
constexpr float kProbeLift = 0.05f;
// Rounding allowed on the height of a step.
constexpr double kStepTolerance = 1e-3;

bool IsFinite(float v) { return std::isfinite(v); }
bool IsFinite(const PhysicsVec3& v) { return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z); }
bool IsFinite(const PhysicsExtendedVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float Dot(const PhysicsVec3& a, const PhysicsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const PhysicsVec3& v) { return std::sqrt(Dot(v, v)); }
PhysicsVec3 Scale(const PhysicsVec3& v, float s) { return PhysicsVec3{v.x * s, v.y * s, v.z * s}; }
PhysicsVec3 ToFloat(const PhysicsExtendedVec3& v) { return PhysicsVec3{float(v.x), float(v.y), float(v.z)}; }

// Zero passes for either size; negative, NaN and infinite values fail. Creation and later resizing
// share this test, so no controller holds a size that breaks it.
bool SizeIsValid(float radius, float height) { return IsFinite(radius) && IsFinite(height) && radius >= 0.0f && height >= 0.0f; }

template<class T, class... Args>
T* AllocatorNew(PhysicsAllocatorInterface& allocator, Args&&... args)
{
  // When the allocator returns null no constructor runs and the caller gets null, so each use must
  // check the result.
  void* memory = allocator.Allocate(sizeof(T), alignof(T));
  return memory != nullptr ? ::new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template<class T>
void AllocatorDelete(PhysicsAllocatorInterface& allocator, T* object)
{
  // T must be the type the object was created as: its destructor is named explicitly, and the
  // address passed to Free has to be the one Allocate returned.
  object->~T();
  allocator.Free(object);
}

class KitControllerManager;

// A capsule that keeps its own position and pushes it to a kinematic actor; the actor's pose is
// never read back. It is created, linked and destroyed by the manager, and it holds plain
// references, so manager, scene and actor must outlive it.
class KitController final : public PhysicsController
{
public:
  // Copies the description unchecked, because CreateController has already validated it. The hit
  // arrays start unset; their counts of zero say that nothing in them may be read.
  KitController(KitControllerManager& manager, PhysicsScene& scene, PhysicsActor& actor, const PhysicsCapsuleControllerDesc& desc)
      : m_Manager(manager), m_Scene(scene), m_Actor(actor), m_Position(desc.position), m_Filtered(desc.position),
        m_SlopeLimit(desc.slopeLimit), m_SkinWidth(desc.skinWidth), m_StepOffset(desc.stepOffset), m_Radius(desc.radius),
        m_Height(desc.height), m_Callback(desc.callback), m_UserData(desc.userData)
  {
  }

  bool Move(const PhysicsVec3& displacement, uint32_t groups, float minDistance, uint32_t& collisionFlags, float sharpness) override;
  bool SetPosition(const PhysicsExtendedVec3& position) override;
  PhysicsExtendedVec3 GetPosition() const override { return m_Position; }
  PhysicsExtendedVec3 GetFilteredPosition() const override { return m_Filtered; }
  PhysicsActor* GetActor() const override { return &m_Actor; }
  void SetStepOffset(float offset) override;
  float GetStepOffset() const override { return m_StepOffset; }
  float GetSlopeLimit() const override { return m_SlopeLimit; }
  void SetCollision(bool enabled) override;
  void ReportSceneChanged() override {}
  bool SetRadius(float radius) override { return Resize(radius, m_Height); }
  float GetRadius() const override { return m_Radius; }
  bool SetHeight(float height) override { return Resize(m_Radius, height); }
  float GetHeight() const override { return m_Height; }
  void* GetUserData() const override { return m_UserData; }

  // The filtered position changes only here, so after Move or SetPosition it keeps the old value
  // until the manager's next UpdateControllers.
  void Update() { m_Filtered = m_Position; }
  // Links of the manager's list. Only the manager writes them, and a null previous marks the head.
  KitController* next = nullptr;
  KitController* previous = nullptr;

private:
  struct SweepResult
  {
    // When this stays false the whole motion was made and query holds nothing meaningful.
    bool hit = false;
    PhysicsSweepQueryHit query;
  };

  // The three passes; flags of the touches, or kRetryWithoutStep.
  uint32_t Attempt(const PhysicsVec3& displacement, uint32_t groups, bool allowStep);
  bool Slide(const PhysicsVec3& motion, uint32_t groups);
  // Moves the capsule along the motion up to the first solid it meets.
  SweepResult SweepMove(const PhysicsVec3& motion, uint32_t groups);
  // The normal's y of the surface under a down-pass contact.
  float GroundNormalY(const PhysicsSweepQueryHit& hit, uint32_t groups) const;
  void RecordHit(const PhysicsSweepQueryHit& hit, const PhysicsVec3& motion, float travelled);
  void DeliverHits();
  bool Resize(float radius, float height);
  void PlaceActor();
  PhysicsCapsule ContactCapsule() const;
  void Refuse(const char* message) const;

  KitControllerManager& m_Manager;
  PhysicsScene& m_Scene;
  PhysicsActor& m_Actor;
  // Centre of the capsule, kept in doubles so that many small moves far from the origin do not
  // pile up float rounding.
  PhysicsExtendedVec3 m_Position;
  PhysicsExtendedVec3 m_Filtered;
  float m_SlopeLimit;
  float m_SkinWidth;
  float m_StepOffset;
  float m_Radius;
  float m_Height;
  bool m_Collision = true;
  PhysicsUserControllerHitReport* m_Callback;
  void* m_UserData;
  // Only the first m_HitCount entries are valid. Both counts restart with each accepted Move, and
  // again when a step is retried.
  PhysicsControllerShapeHit m_Hits[kMaxMoveHits];
  PhysicsController* m_TouchedControllers[kMaxMoveHits];
  uint32_t m_HitCount = 0;
  uint32_t m_TouchedControllerCount = 0;
};

// Owns its controllers through a doubly linked list with the newest first. Controllers use it to
// report errors and to tell whether a touched actor belongs to another controller.
class KitControllerManager final : public PhysicsControllerManager
{
public:
  KitControllerManager(PhysicsAllocatorInterface& allocator, PhysicsOutputStreamInterface& output)
      : m_Allocator(allocator), m_Output(output)
  {
  }
  ~KitControllerManager()
  {
    // Each release unlinks the current head, which is what ends the loop. The release also goes
    // through the actor's scene, so scenes must still exist if controllers remain.
    while (m_First != nullptr)
      ReleaseController(*m_First);
  }

  PhysicsController* CreateController(PhysicsScene& scene, const PhysicsCapsuleControllerDesc& desc) override;
  void ReleaseController(PhysicsController& controller) override;
  size_t GetControllerCount() const override { return m_Count; }
  void UpdateControllers() override
  {
    for (KitController* c = m_First; c != nullptr; c = c->next)
      c->Update();
  }

  // The controller whose capsule the actor carries, or null.
  KitController* FindByActor(const PhysicsActor* actor) const
  {
    // A linear walk, run for each hit that a sweep records as well as for each release, so its
    // cost grows with the number of controllers.
    for (KitController* c = m_First; c != nullptr; c = c->next)
    {
      if (c->GetActor() == actor)
        return c;
    }
    return nullptr;
  }
  PhysicsOutputStreamInterface& Output() const { return m_Output; }
  PhysicsAllocatorInterface& Allocator() const { return m_Allocator; }

private:
  PhysicsAllocatorInterface& m_Allocator;
  PhysicsOutputStreamInterface& m_Output;
  KitController* m_First = nullptr;
  size_t m_Count = 0;
};

void KitController::Refuse(const char* message) const
{
  // File and line here are those of this helper for every caller, so the message text has to
  // identify the refused call.
  m_Manager.Output().ReportError(kPhysicsErrorInvalidParameter, message, __FILE__, __LINE__);
}

PhysicsCapsule KitController::ContactCapsule() const
{
  // The height is the distance between the cap centres, not the full height. With centre y 2,
  // height 1, radius 0.5 and skin 0.1, the segment runs from 1.5 to 2.5 with radius 0.6, so the
  // swept bottom is at 0.9. Sweeping with the skin included keeps the actor's thinner capsule that
  // far from what it meets.
  const PhysicsVec3 centre = ToFloat(m_Position);
  const float half = m_Height * 0.5f;
  return PhysicsCapsule{PhysicsVec3{centre.x, centre.y - half, centre.z}, PhysicsVec3{centre.x, centre.y + half, centre.z},
                        m_Radius + m_SkinWidth};
}

// The only place where the position is narrowed to float for the actor; whatever changes
// m_Position must call this afterwards.
void KitController::PlaceActor() { m_Actor.SetGlobalPose(PhysicsPose{ToFloat(m_Position), PhysicsQuat{}}); }

bool KitController::SetPosition(const PhysicsExtendedVec3& position)
{
  if (!IsFinite(position))
  {
    Refuse("Controller::SetPosition: the position is not finite");
    return false;
  }
  // A teleport: nothing is swept, no hits are reported and the filtered position stays behind
  // until the next update.
  m_Position = position;
  PlaceActor();
  return true;
}

void KitController::SetStepOffset(float offset)
{
  if (!IsFinite(offset) || offset < 0.0f)
    return Refuse("Controller::SetStepOffset: the offset must be finite and not negative");
  // Zero is allowed and turns stepping off, since Attempt then has no extra lift to make.
  m_StepOffset = offset;
}

void KitController::SetCollision(bool enabled)
{
  // The member makes this controller's own moves skip their sweeps; the flag below marks its
  // shape. Both must change together.
  m_Collision = enabled;
  PhysicsShape& shape = *m_Actor.GetShape(0);
  // Clearing the bit first lets the next line set it or leave it off without disturbing the
  // shape's other flags.
  const uint32_t flags = shape.GetFlags() & ~kPhysicsShapeDisableCollision;
  shape.SetFlags(enabled ? flags : flags | kPhysicsShapeDisableCollision);
}

bool KitController::Resize(float radius, float height)
{
  if (!SizeIsValid(radius, height))
  {
    Refuse("Controller: the radius and height must be finite and not negative");
    return false;
  }
  // The centre stays put, so a new size grows or shrinks both ways: height 1 to 2 lowers the
  // bottom by 0.5. Nothing is swept, so a caller who wants the feet to stay in place must also
  // move the centre.
  m_Radius = radius;
  m_Height = height;
  m_Actor.GetShape(0)->SetSize(PhysicsVec3{radius, height, 0.0f});
  return true;
}

void KitController::RecordHit(const PhysicsSweepQueryHit& hit, const PhysicsVec3& motion, float travelled)
{
  // Another controller's capsule is kept apart from ordinary shapes, listed once per move, and
  // delivered through OnControllerHit instead of OnShapeHit.
  if (KitController* other = m_Manager.FindByActor(&hit.hitShape->GetActor()))
  {
    for (uint32_t i = 0; i < m_TouchedControllerCount; ++i)
    {
      if (m_TouchedControllers[i] == other)
        return;
    }
    if (m_TouchedControllerCount < kMaxMoveHits)
      m_TouchedControllers[m_TouchedControllerCount++] = other;
    return;
  }
  for (uint32_t i = 0; i < m_HitCount; ++i)
  {
    // The first contact with a shape wins, so the record describes that one even if a later pass
    // or slide turn meets the shape again.
    if (m_Hits[i].shape == hit.hitShape)
      return;
  }
  if (m_HitCount == kMaxMoveHits)
    return;
  const float length = Length(motion);
  PhysicsControllerShapeHit& record = m_Hits[m_HitCount++];
  record.controller = this;
  record.shape = hit.hitShape;
  record.worldPos = PhysicsExtendedVec3{hit.point.x, hit.point.y, hit.point.z};
  record.worldNormal = hit.normal;
  record.dir = length > 0.0f ? Scale(motion, 1.0f / length) : PhysicsVec3{};
  // Distance covered by the single sweep that made the hit, not by the whole move.
  record.length = travelled;
}

KitController::SweepResult KitController::SweepMove(const PhysicsVec3& motion, uint32_t groups)
{
  SweepResult result;
  const float length = Length(motion);
  // Also guards the division below; a zero motion counts as no hit and leaves the position alone.
  if (length <= 0.0f)
    return result;
  const PhysicsVec3 direction = Scale(motion, 1.0f / length);
  PhysicsSweepQueryHit hits[kMaxSweepHits];
  // All hits are requested because the nearest may be one the loop must ignore, such as the floor
  // underfoot while walking.
  const uint32_t count = m_Scene.LinearCapsuleSweepSolids(ContactCapsule(), motion, kSweepFlags | kPhysicsSweepAllHits,
                                                          kMaxSweepHits, hits, groups, &m_Actor);
  for (uint32_t i = 0; i < count; ++i)
  {
    // A surface the capsule rests against and moves along is no obstacle:
    // only hits that face the motion stop it.
    const float facing = Dot(hits[i].normal, direction);
    // Keeps the nearest hit that is not grazing. Given t 0.2 with facing 0.005, t 0.6 with facing
    // -0.9 and t 0.4 with facing -1, the first is skipped, the second kept and the third replaces
    // it. On equal t the earlier entry stays.
    if (std::fabs(facing) < kGrazing || (result.hit && hits[i].t >= result.query.t))
      continue;
    result.hit = true;
    result.query = hits[i];
    // The normal faces the capsule: against the motion.
    if (facing > 0.0f)
      result.query.normal = Scale(hits[i].normal, -1.0f);
  }
  // t is a fraction of the motion. Only this copy is clamped; the returned query keeps the raw
  // value, which is why callers clamp it again.
  const double t = result.hit ? double(std::clamp(result.query.t, 0.0f, 1.0f)) : 1.0;
  m_Position.x += double(motion.x) * t;
  m_Position.y += double(motion.y) * t;
  m_Position.z += double(motion.z) * t;
  if (result.hit)
    RecordHit(result.query, motion, float(t) * length);
  return result;
}

float KitController::GroundNormalY(const PhysicsSweepQueryHit& hit, uint32_t groups) const
{
  // A rounded bottom meets a step's edge with a slanted contact normal, and
  // shapes with a collision margin round their edges too; the surface a
  // little beyond the contact, away from the capsule's axis, is the ground.
  // The probe starts at the lower cap's centre, which is above whatever the
  // cap touches.
  PhysicsVec3 out{hit.point.x - float(m_Position.x), 0.0f, hit.point.z - float(m_Position.z)};
  // A contact straight below the axis gives no outward direction, so the probe then goes down at
  // the contact itself. Otherwise it shifts by kProbeInset: with the axis at x 0 and a contact at
  // x 0.3, it drops at x 0.35.
  const float outLength = Length(out);
  out = outLength > 1e-6f ? Scale(out, kProbeInset / outLength) : PhysicsVec3{};
  const float top = std::max(float(m_Position.y) - m_Height * 0.5f, hit.point.y + kProbeLift);
  const PhysicsVec3 origin{hit.point.x + out.x, top, hit.point.z + out.z};
  // Reaches kProbeLift below the contact: a top of 1.0 and a contact at 0.6 give a depth of 0.45,
  // ending at 0.55.
  const float depth = top - hit.point.y + kProbeLift;
  PhysicsSweepQueryHit surface;
  // Both ends coincide, so this is a tiny sphere, close to a ray.
  const PhysicsCapsule probe{origin, origin, 1e-4f};
  if (m_Scene.LinearCapsuleSweepSolids(probe, PhysicsVec3{0.0f, -depth, 0.0f}, kSweepFlags, 1, &surface, groups, &m_Actor) != 0)
    return std::fabs(surface.normal.y);
  // The probe found nothing, so the contact's own normal has to serve.
  return std::fabs(hit.normal.y);
}

bool KitController::Slide(const PhysicsVec3& motion, uint32_t groups)
{
  bool touched = false;
  PhysicsVec3 remaining = motion;
  // Each turn uses up the motion before the hit and carries on with what is left along the wall,
  // until nothing is hit, the rest is negligible or the turns run out.
  for (int32_t i = 0; i < kMaxSlideIterations && Length(remaining) > 1e-6f; ++i)
  {
    const SweepResult result = SweepMove(remaining, groups);
    if (!result.hit)
      break;
    touched = true;
    // Sliding stays level: the wall's horizontal normal turns the motion.
    PhysicsVec3 wall{result.query.normal.x, 0.0f, result.query.normal.z};
    const float wallLength = Length(wall);
    // Without a usable horizontal part there is no wall direction, and the division below would
    // blow up.
    if (wallLength < 1e-4f)
      break;
    wall = Scale(wall, 1.0f / wallLength);
    // Removes the part pointing into the wall. With (2, 0, 0) remaining, a hit at t 0.25 and a
    // wall of (-0.6, 0, 0.8), 1.5 is left and into is -0.9, so the next motion is (0.96, 0, 0.72),
    // of length 1.2.
    PhysicsVec3 left = Scale(remaining, 1.0f - std::clamp(result.query.t, 0.0f, 1.0f));
    const float into = Dot(left, wall);
    left = PhysicsVec3{left.x - wall.x * into, 0.0f, left.z - wall.z * into};
    remaining = left;
  }
  return touched;
}

uint32_t KitController::Attempt(const PhysicsVec3& displacement, uint32_t groups, bool allowStep)
{
  // The passes run up, sideways, then down, so that the sideways slide happens at the lifted
  // height and clears low obstacles. Each pass moves m_Position itself.
  const PhysicsVec3 side{displacement.x, 0.0f, displacement.z};
  const bool moving = Length(side) > 0.0f;
  const float rise = std::max(displacement.y, 0.0f);
  // Purely vertical moves get no step lift. A step of zero also disables the check at the end, so
  // the second attempt cannot ask for another retry.
  const float step = allowStep && moving ? m_StepOffset : 0.0f;
  // Taken before the first pass, as the sweeps overwrite m_Position. The bottom includes the skin,
  // matching the swept capsule.
  const double startY = m_Position.y;
  const double startBottom = startY - double(m_Height) * 0.5 - double(m_Radius + m_SkinWidth);
  uint32_t flags = 0;

  float risen = 0.0f;
  if (rise + step > 0.0f)
  {
    const PhysicsVec3 up{0.0f, rise + step, 0.0f};
    const SweepResult result = SweepMove(up, groups);
    risen = result.hit ? std::clamp(result.query.t, 0.0f, 1.0f) * (rise + step) : rise + step;
    // A ceiling met while lifting only for a step is not reported, because the caller asked for no
    // upward motion.
    if (result.hit && rise > 0.0f)
      flags |= kPhysicsControllerCollisionUp;
  }
  if (moving && Slide(side, groups))
    flags |= kPhysicsControllerCollisionSides;

  // Only the step is undone; real upward motion stays.
  const float fall = std::max(-displacement.y, 0.0f) + (risen - std::min(risen, rise));
  // With a displacement y of -0.1 and a free lift of 0.5, fall is 0.6. With rise 0.2 and step 0.5
  // stopped halfway, risen is 0.35 and fall is 0.15, which keeps the requested 0.2.
  if (fall > 0.0f)
  {
    const SweepResult result = SweepMove(PhysicsVec3{0.0f, -fall, 0.0f}, groups);
    if (result.hit)
    {
      flags |= kPhysicsControllerCollisionDown;
      // A step is taken only onto what stands no higher than the step offset
      // above where the capsule's bottom began, and onto walkable ground.
      const bool climbed = m_Position.y > startY + 1e-4;
      // Measured at the contact point, because the rounded bottom can ride up on an edge higher
      // than the lift. From a bottom at 0 with offset 0.5, a contact at 0.4 passes and one at 0.6
      // does not.
      const bool tooHigh = double(result.query.point.y) - startBottom > double(m_StepOffset) + kStepTolerance;
      // The slope limit is compared with the normal's y, the cosine of the slope, so about 0.707
      // means 45 degrees; zero or less turns the test off. The probe comes last, so its extra
      // sweep runs only when the cheaper tests have not settled the matter.
      if (step > 0.0f && climbed &&
          (tooHigh || (m_SlopeLimit > 0.0f && GroundNormalY(result.query, groups) < m_SlopeLimit)))
        return flags | kRetryWithoutStep;
    }
  }
  return flags;
}

void KitController::DeliverHits()
{
  if (m_Callback == nullptr)
    return;
  // Runs after the actor has been placed, so callbacks see the final position. Shapes come first,
  // then controllers, each in order of first contact.
  for (uint32_t i = 0; i < m_HitCount; ++i)
    m_Callback->OnShapeHit(m_Hits[i]);
  for (uint32_t i = 0; i < m_TouchedControllerCount; ++i)
    m_Callback->OnControllerHit(PhysicsControllersHit{this, m_TouchedControllers[i]});
}

bool KitController::Move(const PhysicsVec3& displacement, uint32_t groups, float minDistance, uint32_t& collisionFlags, float)
{
  // Cleared before any exit, so refused, too short and collision-free moves all report no contact.
  // The return value is false only for bad input; a blocked move still returns true.
  collisionFlags = 0;
  if (!IsFinite(displacement) || !IsFinite(minDistance))
  {
    Refuse("Controller::Move: the displacement and minimum distance must be finite");
    return false;
  }
  m_HitCount = m_TouchedControllerCount = 0;
  // A displacement shorter than the minimum is dropped, not saved up for the next call.
  if (Length(displacement) < minDistance)
    return true;
  if (!m_Collision)
  {
    m_Position.x += displacement.x;
    m_Position.y += displacement.y;
    m_Position.z += displacement.z;
    PlaceActor();
    return true;
  }
  const PhysicsExtendedVec3 start = m_Position;
  uint32_t flags = Attempt(displacement, groups, true);
  if ((flags & kRetryWithoutStep) != 0)
  {
    // Position and hits must both go back, or the second attempt would start from the refused step
    // and report shapes touched only there.
    m_Position = start;
    m_HitCount = m_TouchedControllerCount = 0;
    flags = Attempt(displacement, groups, false);
  }
  // Keeps the internal retry bit from reaching the caller.
  collisionFlags = flags & (kPhysicsControllerCollisionSides | kPhysicsControllerCollisionUp | kPhysicsControllerCollisionDown);
  PlaceActor();
  DeliverHits();
  return true;
}

PhysicsController* KitControllerManager::CreateController(PhysicsScene& scene, const PhysicsCapsuleControllerDesc& desc)
{
  // The rest of the class assumes these checks. An up direction of 1 is the only one accepted,
  // since all the passes treat y as up. The slope limit need only be finite, because values of
  // zero or below switch it off.
  if (!IsFinite(desc.position) || !SizeIsValid(desc.radius, desc.height) || !IsFinite(desc.slopeLimit) ||
      !IsFinite(desc.skinWidth) || desc.skinWidth < 0.0f || !IsFinite(desc.stepOffset) || desc.stepOffset < 0.0f ||
      desc.upDirection != 1 || desc.group >= kPhysicsShapeGroupCount)
  {
    m_Output.ReportError(kPhysicsErrorInvalidParameter, "CreateController: invalid capsule controller description", __FILE__,
                         __LINE__);
    return nullptr;
  }
  PhysicsShapeDesc shape;
  shape.type = kPhysicsShapeCapsule;
  shape.size = PhysicsVec3{desc.radius, desc.height, 0.0f};
  shape.group = desc.group;
  PhysicsBodyDesc body;
  // Kinematic, because the controller alone decides where the actor goes.
  body.kinematic = true;
  PhysicsActorDesc actorDesc;
  actorDesc.globalPose.position = ToFloat(desc.position);
  actorDesc.body = &body;
  actorDesc.shapes = &shape;
  actorDesc.shapeCount = 1;
  // The actor comes first because the controller stores a reference to it. If the controller's
  // allocation then fails, the actor must be released again.
  PhysicsActor* actor = scene.CreateActor(actorDesc);
  if (actor == nullptr)
    return nullptr;
  KitController* controller = AllocatorNew<KitController>(m_Allocator, *this, scene, *actor, desc);
  if (controller == nullptr)
  {
    scene.ReleaseActor(*actor);
    m_Output.ReportError(kPhysicsErrorOutOfMemory, "CreateController: out of memory", __FILE__, __LINE__);
    return nullptr;
  }
  // Inserted at the head; the new controller's own previous is already null.
  controller->next = m_First;
  if (m_First != nullptr)
    m_First->previous = controller;
  m_First = controller;
  ++m_Count;
  return controller;
}

void KitControllerManager::ReleaseController(PhysicsController& released)
{
  // Looks the controller up in this manager's own list, so one that is not linked here is ignored.
  KitController* controller = FindByActor(released.GetActor());
  if (controller == nullptr)
    return;
  (controller->previous != nullptr ? controller->previous->next : m_First) = controller->next;
  if (controller->next != nullptr)
    controller->next->previous = controller->previous;
  --m_Count;
  // Fetched before the controller is destroyed, since the pointer is reached through it.
  PhysicsActor* actor = controller->GetActor();
  actor->GetScene().ReleaseActor(*actor);
  AllocatorDelete(m_Allocator, controller);
}
}  // namespace

PhysicsControllerManager* CreatePhysicsControllerManager(PhysicsAllocatorInterface& allocator, PhysicsOutputStreamInterface& output)
{
  // The allocator appears twice: first to provide the manager's own memory, then as the
  // constructor argument the manager keeps for its controllers. The result is null if the
  // allocation fails.
  return AllocatorNew<KitControllerManager>(allocator, allocator, output);
}

void ReleasePhysicsControllerManager(PhysicsControllerManager& manager)
{
  // Valid only for a manager made by CreatePhysicsControllerManager.
  KitControllerManager& kit = static_cast<KitControllerManager&>(manager);
  // Taken out first because the manager's memory, which holds this reference, is about to be
  // freed. The destructor releases the controllers still linked before that happens.
  PhysicsAllocatorInterface& allocator = kit.Allocator();
  AllocatorDelete(allocator, &kit);
}
