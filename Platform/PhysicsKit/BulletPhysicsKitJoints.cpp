// The kit's joints over Bullet: the six-axis and revolute joints on Bullet's
// generic six-axis spring constraint (with a cone-and-twist limit of the
// kit's own where the six-axis joint limits both swings, since Bullet's
// swing limits are Euler ranges), the distance joint on a constraint of the
// kit's own, the six-axis drives and soft limits as impulses before each
// step, and the breaking that Bullet's single impulse threshold cannot
// express.
#include "Platform/PhysicsKit/BulletPhysicsKitJoints.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <cfloat>
#include "Platform/PhysicsKit/BulletKitValues.h"

using namespace BulletKit;

namespace
{
// Bullet's angular axes of the six-axis constraint: twist, swing 1, swing 2.
constexpr int kTwistAxis = 3;
// A distance this short has no direction to push along.
constexpr float kShortestDistance = 1e-6f;
constexpr float kStopErp = 0.8f;
// How near (radians) a cone or twist limit has its solver row: always,
// since an impact can turn a joint across its whole range in one step.
constexpr float kLimitMargin = SIMD_2_PI;

bool IsBreakLimit(float limit) { return limit >= 0.0f; }
bool IsFiniteNonNegative(float v) { return IsFinite(v) && v >= 0.0f; }
bool IsMotion(int32_t motion) { return motion >= kPhysicsD6MotionLocked && motion <= kPhysicsD6MotionFree; }
bool IsDirection(const PhysicsVec3& v) { return IsFinite(v) && ToBullet(v).length2() > 1e-12f; }

bool CheckSoftLimit(const PhysicsJointSoftLimitDesc& limit)
{
  return IsFinite(limit.value) && IsFinite(limit.restitution) && IsFiniteNonNegative(limit.spring) &&
         IsFiniteNonNegative(limit.damping);
}

bool CheckLimit(const PhysicsJointLimitDesc& limit)
{
  return IsFinite(limit.value) && IsFinite(limit.restitution) && IsFinite(limit.hardness);
}

bool CheckSpring(const PhysicsSpringDesc& spring)
{
  return IsFiniteNonNegative(spring.spring) && IsFiniteNonNegative(spring.damper) && IsFinite(spring.targetValue);
}

bool CheckDrive(const PhysicsJointDriveDesc& drive)
{
  return IsFiniteNonNegative(drive.spring) && IsFiniteNonNegative(drive.damping) && IsFiniteNonNegative(drive.forceLimit);
}

bool CheckD6(const PhysicsD6JointDesc& d)
{
  const PhysicsJointDriveDesc* drives[] = {&d.xDrive, &d.yDrive, &d.zDrive, &d.swingDrive, &d.twistDrive, &d.slerpDrive};
  bool valid = IsMotion(d.xMotion) && IsMotion(d.yMotion) && IsMotion(d.zMotion) && IsMotion(d.swing1Motion) &&
               IsMotion(d.swing2Motion) && IsMotion(d.twistMotion) && CheckSoftLimit(d.linearLimit) &&
               CheckSoftLimit(d.swing1Limit) && CheckSoftLimit(d.swing2Limit) && CheckSoftLimit(d.twistLimitLow) &&
               CheckSoftLimit(d.twistLimitHigh) && d.twistLimitLow.value <= d.twistLimitHigh.value &&
               IsFinite(d.drivePosition) && IsFinite(d.driveOrientation) && IsFinite(d.driveLinearVelocity) &&
               IsFinite(d.driveAngularVelocity) && IsFinite(d.projectionDistance) && IsFinite(d.projectionAngle) &&
               IsFinite(d.gearRatio);
  for (const PhysicsJointDriveDesc* drive : drives)
    valid = valid && CheckDrive(*drive);
  return valid;
}

// Both swings limited: the swing runs on a cone, the twist on the kit's own
// limit too (Bullet's Euler twist drifts from the swing-twist split).
bool UsesCone(const PhysicsD6JointDesc& d)
{
  return d.swing1Motion == kPhysicsD6MotionLimited && d.swing2Motion == kPhysicsD6MotionLimited;
}

// Normalised; a zero quaternion stands for no rotation.
btQuaternion ToBulletRotation(const PhysicsQuat& q)
{
  const btQuaternion b(q.x, q.y, q.z, q.w);
  return b.length2() > 0.0f ? b.normalized() : btQuaternion::getIdentity();
}

float WrapAngle(float angle) { return btNormalizeAngle(angle); }

// A rotation's split into a swing (moving the x axis, no turn about it) and
// a twist about x: q = swing * twist.
void SplitSwingTwist(const btQuaternion& q, btQuaternion& swing, float& twist)
{
  const btVector3 x(1.0f, 0.0f, 0.0f);
  swing = shortestArcQuat(x, quatRotate(q, x));
  const btQuaternion t = swing.inverse() * q;
  twist = WrapAngle(2.0f * std::atan2(t.x(), t.w()));
}

// The rotation vector (axis times angle, angle within +-pi) of q.
btVector3 RotationVector(btQuaternion q)
{
  if (q.w() < 0.0f)
    q = -q;
  const btVector3 v(q.x(), q.y(), q.z());
  const float s = v.length();
  if (s < 1e-7f)
    return v * 2.0f;
  return v * (2.0f * std::atan2(s, q.w()) / s);
}

float InverseMassAlong(const btRigidBody& body, const btVector3& arm, const btVector3& direction)
{
  const btVector3 turn = arm.cross(direction);
  return body.getInvMass() + turn.dot(body.getInvInertiaTensorWorld() * turn);
}

float InverseInertiaAbout(const btRigidBody& body, const btVector3& axis)
{
  return axis.dot(body.getInvInertiaTensorWorld() * axis);
}

// One spring-damper along a direction, integrated implicitly: the impulse
// on body B (A takes its opposite) that pulls the excess e (B's position
// along the direction past its target) and the rate r towards the target
// rate, for the effective inverse mass w, clamped to the force limit.
float SpringImpulse(float spring, float damping, float excess, float rate, float targetRate, float inverseMass,
                    float timeStep, float forceLimit)
{
  if (inverseMass <= 0.0f)
    return 0.0f;
  const float h = timeStep;
  const float stiff = h * h * spring + h * damping;
  const float impulse = (-h * spring * excess - stiff * rate + h * damping * targetRate) / (1.0f + stiff * inverseMass);
  const float limit = forceLimit * h;
  return std::clamp(impulse, -limit, limit);
}

// The frame an anchor, axis and normal give: x along the axis, y along the
// normal made orthogonal to it, z their cross product.
btTransform FrameFrom(const PhysicsVec3& anchor, const PhysicsVec3& axis, const PhysicsVec3& normal)
{
  const btVector3 x = ToBullet(axis).normalized();
  btVector3 y = ToBullet(normal);
  y -= x * x.dot(y);
  if (y.length2() < 1e-12f)
  {
    btVector3 z;
    btPlaneSpace1(x, y, z);
  }
  y.normalize();
  const btVector3 z = x.cross(y);
  return btTransform(btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()), ToBullet(anchor));
}

// A locked axis has both limits at 0, a free one a lower limit above the
// upper, which Bullet reads as no limit.
void AxisRange(int32_t motion, float low, float high, float& lower, float& upper)
{
  if (motion == kPhysicsD6MotionLocked)
    lower = upper = 0.0f;
  else if (motion == kPhysicsD6MotionLimited)
  {
    lower = low;
    upper = high;
  }
  else
  {
    lower = 1.0f;
    upper = -1.0f;
  }
}

}  // namespace

// The joint's solver parts sit outside the file-local namespace: KitJoint,
// which the joint set names, holds them.

// A limit the joint is over or near: the direction in which going further
// makes the excess grow (world), the excess (negative: the room left), and
// the limit's restitution, spring and damping.
struct KitLimitRow
{
  btVector3 axis;
  float excess;
  float restitution;
  float spring;
  float damping;
};

// The swing cone and twist range of a six-axis joint whose swings are both
// limited. A hard limit always has a one-sided solver row that lets the
// joint close at most the room left in one step, so a fast turn stops at
// the limit instead of one step past it;
// soft limits get none: the joint pushes them back before the step instead.
class KitConeTwistLimit final : public btTypedConstraint
{
public:
  KitConeTwistLimit(btRigidBody& a, btRigidBody& b, const btTransform& frameA, const btTransform& frameB,
                    const PhysicsD6JointDesc& desc)
      : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_FrameA(frameA), m_FrameB(frameB), m_Desc(desc)
  {
  }

  void SetFrames(const btTransform& frameA, const btTransform& frameB)
  {
    m_FrameA = frameA;
    m_FrameB = frameB;
  }

  // The limits within margin of being reached (or past), hard or soft.
  int NearLimits(KitLimitRow rows[2], float margin) const
  {
    const btTransform a = m_rbA.getCenterOfMassTransform() * m_FrameA;
    const btTransform b = m_rbB.getCenterOfMassTransform() * m_FrameB;
    btQuaternion swing;
    float twist = 0.0f;
    SplitSwingTwist(a.getRotation().inverse() * b.getRotation(), swing, twist);
    int count = 0;
    const btVector3 swingVector = RotationVector(swing);
    const float angle = swingVector.length();
    if (angle > 1e-5f)
    {
      // The cone is an ellipse in the swing's rotation vector: half-angles
      // swing 1 about the normal (y), swing 2 about the third axis (z).
      const float y = swingVector.y() / angle;
      const float z = swingVector.z() / angle;
      const float span1 = std::max(m_Desc.swing1Limit.value, 1e-4f);
      const float span2 = std::max(m_Desc.swing2Limit.value, 1e-4f);
      // Spans too wide to matter leave no cone.
      const float reach = (y / span1) * (y / span1) + (z / span2) * (z / span2);
      const float bound = reach > 0.0f ? 1.0f / std::sqrt(reach) : SIMD_INFINITY;
      if (angle > bound - margin)
      {
        const float w1 = y * y, w2 = z * z;
        const PhysicsJointSoftLimitDesc& s1 = m_Desc.swing1Limit;
        const PhysicsJointSoftLimitDesc& s2 = m_Desc.swing2Limit;
        rows[count++] = KitLimitRow{a.getBasis() * (swingVector / angle), angle - bound, w1 * s1.restitution + w2 * s2.restitution,
                                    w1 * s1.spring + w2 * s2.spring, w1 * s1.damping + w2 * s2.damping};
      }
    }
    if (m_Desc.twistMotion != kPhysicsD6MotionFree)
    {
      const bool locked = m_Desc.twistMotion == kPhysicsD6MotionLocked;
      const PhysicsJointSoftLimitDesc& low = m_Desc.twistLimitLow;
      const PhysicsJointSoftLimitDesc& high = m_Desc.twistLimitHigh;
      const float lowValue = locked ? 0.0f : low.value;
      const float highValue = locked ? 0.0f : high.value;
      const btVector3 twistAxis = b.getBasis().getColumn(0);
      if (twist > highValue - margin && twist - highValue >= lowValue - twist)
        rows[count++] = KitLimitRow{twistAxis, twist - highValue, high.restitution, locked ? 0.0f : high.spring, high.damping};
      else if (twist < lowValue + margin)
        rows[count++] = KitLimitRow{-twistAxis, lowValue - twist, low.restitution, locked ? 0.0f : low.spring, low.damping};
    }
    return count;
  }

  void getInfo1(btConstraintInfo1* info) override
  {
    KitLimitRow rows[2];
    const int over = NearLimits(rows, kLimitMargin);
    m_Rows = 0;
    for (int i = 0; i < over; ++i)
    {
      if (rows[i].spring <= 0.0f)
        m_Hard[m_Rows++] = rows[i];
    }
    info->m_numConstraintRows = m_Rows;
    info->nub = 6 - m_Rows;
  }

  void getInfo2(btConstraintInfo2* info) override
  {
    for (int row = 0; row < m_Rows; ++row)
    {
      const KitLimitRow& limit = m_Hard[row];
      const int at = row * info->rowskip;
      for (int i = 0; i < 3; ++i)
      {
        info->m_J1angularAxis[at + i] = limit.axis[i];
        info->m_J2angularAxis[at + i] = -limit.axis[i];
      }
      // Inside, at most the room left may close in one step; past the
      // limit, back at the error-reduction rate, or bounced off with the
      // restitution when that is faster.
      const float approach = limit.axis.dot(m_rbB.getAngularVelocity() - m_rbA.getAngularVelocity());
      info->m_constraintError[at] = limit.excess < 0.0f ? info->fps * limit.excess
                                                         : std::max(info->fps * kStopErp * limit.excess, limit.restitution * approach);
      info->m_lowerLimit[at] = 0.0f;
      info->m_upperLimit[at] = SIMD_INFINITY;
    }
  }

  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0.0f; }

private:
  btTransform m_FrameA;
  btTransform m_FrameB;
  const PhysicsD6JointDesc& m_Desc;
  KitLimitRow m_Hard[2];
  int m_Rows = 0;
};

// Keeps the distance of two pivots within the band of the description's
// enabled ends. Hard ends are one-sided solver rows; with the spring flag the
// joint set pushes the bodies back instead, before each step.
class KitDistanceConstraint final : public btTypedConstraint
{
public:
  KitDistanceConstraint(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB,
                        const PhysicsDistanceJointDesc& desc)
      : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_PivotA(pivotA), m_PivotB(pivotB), m_Desc(desc)
  {
  }

  void SetPivots(const btVector3& pivotA, const btVector3& pivotB)
  {
    m_PivotA = pivotA;
    m_PivotB = pivotB;
  }
  btVector3 WorldPivotA() const { return m_rbA.getCenterOfMassTransform() * m_PivotA; }
  btVector3 WorldPivotB() const { return m_rbB.getCenterOfMassTransform() * m_PivotB; }
  // The bound the pivots' distance is past (and the distance), or false
  // when it is inside the band.
  bool OutsideBand(float& distance, float& bound) const
  {
    distance = (WorldPivotB() - WorldPivotA()).length();
    if ((m_Desc.flags & kPhysicsDistanceMaxEnabled) != 0 && distance > m_Desc.maxDistance)
    {
      bound = m_Desc.maxDistance;
      return true;
    }
    if ((m_Desc.flags & kPhysicsDistanceMinEnabled) != 0 && distance < m_Desc.minDistance && distance > kShortestDistance)
    {
      bound = m_Desc.minDistance;
      return true;
    }
    return false;
  }
  bool Sprung() const { return (m_Desc.flags & kPhysicsDistanceSpringEnabled) != 0; }

  void getInfo1(btConstraintInfo1* info) override
  {
    float distance = 0.0f;
    m_Row = !Sprung() && OutsideBand(distance, m_Bound);
    info->m_numConstraintRows = m_Row ? 1 : 0;
    info->nub = m_Row ? 0 : 6;
  }

  // One row along the pivots' line: J v is the rate the distance changes.
  void getInfo2(btConstraintInfo2* info) override
  {
    const btVector3 a = WorldPivotA();
    const btVector3 b = WorldPivotB();
    const btVector3 delta = b - a;
    const float distance = delta.length();
    const btVector3 n = delta / distance;
    const btVector3 rA = a - m_rbA.getCenterOfMassPosition();
    const btVector3 rB = b - m_rbB.getCenterOfMassPosition();
    const btVector3 angularA = rA.cross(n);
    const btVector3 angularB = rB.cross(n);
    for (int i = 0; i < 3; ++i)
    {
      info->m_J1linearAxis[i] = -n[i];
      info->m_J1angularAxis[i] = -angularA[i];
      info->m_J2linearAxis[i] = n[i];
      info->m_J2angularAxis[i] = angularB[i];
    }
    info->m_constraintError[0] = info->fps * info->erp * (m_Bound - distance);
    const bool tooFar = distance > m_Bound;
    info->m_lowerLimit[0] = tooFar ? -SIMD_INFINITY : 0.0f;
    info->m_upperLimit[0] = tooFar ? 0.0f : SIMD_INFINITY;
  }

  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0.0f; }

private:
  btVector3 m_PivotA;
  btVector3 m_PivotB;
  const PhysicsDistanceJointDesc& m_Desc;
  bool m_Row = false;
  float m_Bound = 0.0f;
};

class KitJoint final : public PhysicsRevoluteJoint, public PhysicsD6Joint
{
public:
  KitJoint(KitJointSet& set, const PhysicsJointDesc& desc) : m_Set(set), m_Type(desc.GetType())
  {
    Store(desc);
    Build();
  }
  ~KitJoint() { DestroyConstraint(); }

  int32_t GetType() const override { return m_Type; }
  int32_t GetState() const override { return m_State; }
  PhysicsScene& GetScene() const override { return m_Set.Scene(); }
  PhysicsActor* GetActor(int32_t slot) const override { return slot == 0 || slot == 1 ? Common().actors[slot] : nullptr; }
  void* GetUserData() const override { return Common().userData; }
  void SetUserData(void* data) override { Common().userData = data; }
  void SetBreakable(float maxForce, float maxTorque) override
  {
    if (!IsBreakLimit(maxForce) || !IsBreakLimit(maxTorque))
    {
      KIT_REPORT(m_Set.Output(), kPhysicsErrorInvalidParameter, "SetBreakable: break limits may not be negative or NaN");
      return;
    }
    Common().maxForce = maxForce;
    Common().maxTorque = maxTorque;
  }
  void GetBreakable(float& maxForce, float& maxTorque) const override
  {
    maxForce = Common().maxForce;
    maxTorque = Common().maxTorque;
  }
  bool SaveToDesc(PhysicsJointDesc& desc) const override;
  bool LoadFromDesc(const PhysicsJointDesc& desc) override;
  PhysicsRevoluteJoint* IsRevoluteJoint() override { return m_Type == kPhysicsJointRevolute ? this : nullptr; }
  PhysicsD6Joint* IsD6Joint() override { return m_Type == kPhysicsJointD6 ? this : nullptr; }

  void SetDrivePosition(const PhysicsVec3& position) override { SetTarget(m_D6.drivePosition, position, "SetDrivePosition"); }
  void SetDriveLinearVelocity(const PhysicsVec3& velocity) override
  {
    SetTarget(m_D6.driveLinearVelocity, velocity, "SetDriveLinearVelocity");
  }
  void SetDriveAngularVelocity(const PhysicsVec3& velocity) override
  {
    SetTarget(m_D6.driveAngularVelocity, velocity, "SetDriveAngularVelocity");
  }
  void SetDriveOrientation(const PhysicsQuat& orientation) override
  {
    SetTarget(m_D6.driveOrientation, orientation, "SetDriveOrientation");
  }

  void SetLimits(const PhysicsJointLimitPairDesc& pair) override
  {
    if (!CheckLimit(pair.low) || !CheckLimit(pair.high))
    {
      KIT_REPORT(m_Set.Output(), kPhysicsErrorInvalidParameter, "SetLimits: limits must be finite");
      return;
    }
    m_Revolute.limit = pair;
    ApplyRevolute();
  }
  PhysicsJointLimitPairDesc GetLimits() const override { return m_Revolute.limit; }
  void SetMotor(const PhysicsMotorDesc& motor) override
  {
    if (!IsFinite(motor.velTarget) || !IsFiniteNonNegative(motor.maxForce))
    {
      KIT_REPORT(m_Set.Output(), kPhysicsErrorInvalidParameter, "SetMotor: a finite target and a force not below 0");
      return;
    }
    m_Revolute.motor = motor;
    ApplyRevolute();
  }
  PhysicsMotorDesc GetMotor() const override { return m_Revolute.motor; }
  void SetSpring(const PhysicsSpringDesc& spring) override
  {
    if (!CheckSpring(spring))
    {
      KIT_REPORT(m_Set.Output(), kPhysicsErrorInvalidParameter, "SetSpring: spring and damper must be finite and not below 0");
      return;
    }
    m_Revolute.spring = spring;
    ApplyRevolute();
  }
  PhysicsSpringDesc GetSpring() const override { return m_Revolute.spring; }
  uint32_t GetFlags() const override { return m_Revolute.flags; }
  void SetFlags(uint32_t flags) override
  {
    m_Revolute.flags = flags;
    ApplyRevolute();
  }
  float GetAngle() const override
  {
    if (m_Six == nullptr)
      return 0.0f;
    m_Six->calculateTransforms();
    return -m_Six->getAngle(0);
  }
  float GetVelocity() const override
  {
    if (m_Six == nullptr)
      return 0.0f;
    m_Six->calculateTransforms();
    return (m_Six->getRigidBodyB().getAngularVelocity() - m_Six->getRigidBodyA().getAngularVelocity()).dot(m_Six->getAxis(0));
  }

  bool Uses(const PhysicsActor& actor) const { return Common().actors[0] == &actor || Common().actors[1] == &actor; }
  // Out of the solver; the actor, when given, is forgotten.
  void Detach(const PhysicsActor* released)
  {
    DestroyConstraint();
    m_State = kPhysicsJointBroken;
    for (PhysicsActor*& actor : Common().actors)
      actor = actor == released ? nullptr : actor;
  }
  void BeforeTick(float timeStep);
  // The impulse of the step when the joint is over a break limit.
  bool Overloaded(float timeStep, float& impulse) const;

private:
  const PhysicsJointDesc& Common() const
  {
    return m_Type == kPhysicsJointD6 ? static_cast<const PhysicsJointDesc&>(m_D6)
           : m_Type == kPhysicsJointRevolute ? static_cast<const PhysicsJointDesc&>(m_Revolute)
                                              : static_cast<const PhysicsJointDesc&>(m_Distance);
  }
  PhysicsJointDesc& Common() { return const_cast<PhysicsJointDesc&>(static_cast<const KitJoint*>(this)->Common()); }
  void Store(const PhysicsJointDesc& desc)
  {
    if (m_Type == kPhysicsJointD6)
      m_D6 = static_cast<const PhysicsD6JointDesc&>(desc);
    else if (m_Type == kPhysicsJointRevolute)
      m_Revolute = static_cast<const PhysicsRevoluteJointDesc&>(desc);
    else
      m_Distance = static_cast<const PhysicsDistanceJointDesc&>(desc);
  }
  // The slot's frame in its Bullet body's space (the world's for no body).
  btTransform BulletFrame(int slot) const
  {
    const PhysicsJointDesc& desc = Common();
    const btTransform frame = FrameFrom(desc.localAnchor[slot], desc.localAxis[slot], desc.localNormal[slot]);
    if (m_Bodies[slot] != nullptr)
      return m_MassFrames[slot].inverse() * frame;
    return desc.actors[slot] != nullptr ? ToBullet(desc.actors[slot]->GetGlobalPose()) * frame : frame;
  }
  btRigidBody& BodyOrWorld(int slot) const { return m_Bodies[slot] != nullptr ? *m_Bodies[slot] : m_Set.WorldBody(); }
  template<class T>
  void SetTarget(T& field, const T& value, const char* what)
  {
    if (!IsFinite(value))
    {
      KIT_REPORT(m_Set.Output(), kPhysicsErrorInvalidParameter, what);
      return;
    }
    field = value;
    WakeBodies();
  }
  void WakeBodies()
  {
    for (btRigidBody* body : m_Bodies)
    {
      if (body != nullptr)
        body->activate(true);
    }
  }
  void Build();
  void BuildSixAxis();
  void DriveSixAxis(float timeStep);
  void PushSoftLinearLimit(float timeStep);
  void PushSoftConeLimits(float timeStep);
  // Impulses on B along a world direction (A takes the opposite), at the
  // given points or, with no points, as turns.
  void ApplyLinear(const btVector3& direction, float impulse, const btVector3& point);
  void ApplyAngular(const btVector3& axis, float impulse);
  float LinearRate(const btVector3& direction, const btVector3& point) const;
  float AngularRate(const btVector3& axis) const;
  float LinearInverseMass(const btVector3& direction, const btVector3& point) const;
  float AngularInverseMass(const btVector3& axis) const;
  void ApplyRevolute();
  void RefreshFrames();
  void PushDistanceSpring(float timeStep);
  void DestroyConstraint()
  {
    if (m_Cone != nullptr)
    {
      m_Set.World().removeConstraint(m_Cone);
      KitDelete(m_Cone);
      m_Cone = nullptr;
    }
    if (m_Constraint == nullptr)
      return;
    m_Set.World().removeConstraint(m_Constraint);
    KitDelete(m_Constraint);
    m_Constraint = nullptr;
    m_Six = nullptr;
    m_DistanceConstraint = nullptr;
  }

  KitJointSet& m_Set;
  int32_t m_Type;
  int32_t m_State = kPhysicsJointUnbound;
  PhysicsD6JointDesc m_D6;
  PhysicsRevoluteJointDesc m_Revolute;
  PhysicsDistanceJointDesc m_Distance;
  btRigidBody* m_Bodies[2] = {nullptr, nullptr};
  btTransform m_MassFrames[2];
  btTransform m_Frames[2];
  btTypedConstraint* m_Constraint = nullptr;
  btGeneric6DofSpring2Constraint* m_Six = nullptr;
  KitDistanceConstraint* m_DistanceConstraint = nullptr;
  KitConeTwistLimit* m_Cone = nullptr;
  btJointFeedback m_Feedback;
  btJointFeedback m_ConeFeedback;
};

bool KitJoint::SaveToDesc(PhysicsJointDesc& desc) const
{
  if (desc.GetType() != m_Type)
    return false;
  if (m_Type == kPhysicsJointD6)
    static_cast<PhysicsD6JointDesc&>(desc) = m_D6;
  else if (m_Type == kPhysicsJointRevolute)
    static_cast<PhysicsRevoluteJointDesc&>(desc) = m_Revolute;
  else
    static_cast<PhysicsDistanceJointDesc&>(desc) = m_Distance;
  return true;
}

bool KitJoint::LoadFromDesc(const PhysicsJointDesc& desc)
{
  if (desc.GetType() != m_Type || !m_Set.CheckDesc(desc))
  {
    if (desc.GetType() != m_Type)
      KIT_REPORT(m_Set.Output(), kPhysicsErrorInvalidParameter, "LoadFromDesc: the description is of another joint type");
    return false;
  }
  const bool broken = m_State == kPhysicsJointBroken;
  DestroyConstraint();
  Store(desc);
  if (!broken)
    Build();
  return true;
}

void KitJoint::Build()
{
  const PhysicsJointDesc& desc = Common();
  for (int slot = 0; slot < 2; ++slot)
  {
    m_Set.ResolveBody(desc.actors[slot], m_Bodies[slot]);
    m_MassFrames[slot] = m_Bodies[slot] != nullptr ? ToBullet(desc.actors[slot]->GetCMassLocalPose()) : btTransform::getIdentity();
    m_Frames[slot] = BulletFrame(slot);
  }
  // Bullet's body A is slot 1, so its angles read slot 0's turn against slot 1.
  btRigidBody& a = BodyOrWorld(1);
  btRigidBody& b = BodyOrWorld(0);
  if (m_Type == kPhysicsJointDistance)
  {
    m_DistanceConstraint = KitNew<KitDistanceConstraint>(a, b, m_Frames[1].getOrigin(), m_Frames[0].getOrigin(), m_Distance);
    m_Constraint = m_DistanceConstraint;
  }
  else
  {
    m_Six = KitNew<btGeneric6DofSpring2Constraint>(a, b, m_Frames[1], m_Frames[0], RO_XYZ);
    m_Constraint = m_Six;
    // Locked axes and limits pull back firmly: Bullet's default lets a
    // hanging body stretch its joint visibly.
    for (int axis = 0; axis < 6; ++axis)
      m_Six->setParam(BT_CONSTRAINT_STOP_ERP, kStopErp, axis);
    BuildSixAxis();
  }
  m_Feedback = btJointFeedback();
  m_Constraint->setJointFeedback(&m_Feedback);
  m_Constraint->enableFeedback(true);
  const bool disableCollisions = (desc.jointFlags & kPhysicsJointCollisionEnabled) == 0;
  m_Set.World().addConstraint(m_Constraint, disableCollisions);
  if (m_Type == kPhysicsJointD6 && UsesCone(m_D6))
  {
    m_Cone = KitNew<KitConeTwistLimit>(a, b, m_Frames[1], m_Frames[0], m_D6);
    m_ConeFeedback = btJointFeedback();
    m_Cone->setJointFeedback(&m_ConeFeedback);
    m_Cone->enableFeedback(true);
    m_Set.World().addConstraint(m_Cone, disableCollisions);
  }
  WakeBodies();
  m_State = kPhysicsJointSimulating;
}

void KitJoint::BuildSixAxis()
{
  if (m_Type == kPhysicsJointRevolute)
  {
    m_Six->setLinearLowerLimit(btVector3(0.0f, 0.0f, 0.0f));
    m_Six->setLinearUpperLimit(btVector3(0.0f, 0.0f, 0.0f));
    ApplyRevolute();
    return;
  }
  const PhysicsD6JointDesc& d = m_D6;
  const float linear = d.linearLimit.value;
  const int32_t linearMotions[3] = {d.xMotion, d.yMotion, d.zMotion};
  // A soft linear limit is pushed back before the step: free in Bullet.
  const bool softLinear = d.linearLimit.spring > 0.0f;
  btVector3 lower, upper;
  for (int i = 0; i < 3; ++i)
  {
    const int32_t motion = softLinear && linearMotions[i] == kPhysicsD6MotionLimited ? kPhysicsD6MotionFree : linearMotions[i];
    AxisRange(motion, -linear, linear, lower[i], upper[i]);
  }
  m_Six->setLinearLowerLimit(lower);
  m_Six->setLinearUpperLimit(upper);
  if (UsesCone(d))
  {
    // The cone-and-twist limit holds all three turns.
    m_Six->setAngularLowerLimit(btVector3(1.0f, 1.0f, 1.0f));
    m_Six->setAngularUpperLimit(btVector3(-1.0f, -1.0f, -1.0f));
    return;
  }
  // Bullet measures the twist the other way round (as for the revolute
  // joint): the range changes sign and ends.
  AxisRange(d.twistMotion, -d.twistLimitHigh.value, -d.twistLimitLow.value, lower[0], upper[0]);
  AxisRange(d.swing1Motion, -d.swing1Limit.value, d.swing1Limit.value, lower[1], upper[1]);
  AxisRange(d.swing2Motion, -d.swing2Limit.value, d.swing2Limit.value, lower[2], upper[2]);
  m_Six->setAngularLowerLimit(lower);
  m_Six->setAngularUpperLimit(upper);
  m_Six->setBounce(kTwistAxis, std::max(d.twistLimitLow.restitution, d.twistLimitHigh.restitution));
  m_Six->setBounce(kTwistAxis + 1, d.swing1Limit.restitution);
  m_Six->setBounce(kTwistAxis + 2, d.swing2Limit.restitution);
}

float KitJoint::LinearRate(const btVector3& direction, const btVector3& point) const
{
  const btRigidBody& a = BodyOrWorld(1);
  const btRigidBody& b = BodyOrWorld(0);
  return direction.dot(b.getVelocityInLocalPoint(point - b.getCenterOfMassPosition()) -
                       a.getVelocityInLocalPoint(point - a.getCenterOfMassPosition()));
}

float KitJoint::AngularRate(const btVector3& axis) const
{
  return axis.dot(BodyOrWorld(0).getAngularVelocity() - BodyOrWorld(1).getAngularVelocity());
}

float KitJoint::LinearInverseMass(const btVector3& direction, const btVector3& point) const
{
  const btRigidBody& a = BodyOrWorld(1);
  const btRigidBody& b = BodyOrWorld(0);
  return InverseMassAlong(a, point - a.getCenterOfMassPosition(), direction) +
         InverseMassAlong(b, point - b.getCenterOfMassPosition(), direction);
}

float KitJoint::AngularInverseMass(const btVector3& axis) const
{
  return InverseInertiaAbout(BodyOrWorld(0), axis) + InverseInertiaAbout(BodyOrWorld(1), axis);
}

void KitJoint::ApplyLinear(const btVector3& direction, float impulse, const btVector3& point)
{
  if (impulse == 0.0f)
    return;
  for (int slot = 0; slot < 2; ++slot)
  {
    btRigidBody* body = m_Bodies[slot];
    if (body == nullptr || body->isStaticOrKinematicObject())
      continue;
    body->activate(true);
    body->applyImpulse(direction * (slot == 0 ? impulse : -impulse), point - body->getCenterOfMassPosition());
  }
}

void KitJoint::ApplyAngular(const btVector3& axis, float impulse)
{
  if (impulse == 0.0f)
    return;
  for (int slot = 0; slot < 2; ++slot)
  {
    btRigidBody* body = m_Bodies[slot];
    if (body == nullptr || body->isStaticOrKinematicObject())
      continue;
    body->activate(true);
    body->applyTorqueImpulse(axis * (slot == 0 ? impulse : -impulse));
  }
}

// The drives, each axis a spring-damper of its own (see PhysicsKit.h).
void KitJoint::DriveSixAxis(float timeStep)
{
  const PhysicsD6JointDesc& d = m_D6;
  const btTransform a = BodyOrWorld(1).getCenterOfMassTransform() * m_Frames[1];
  const btTransform b = BodyOrWorld(0).getCenterOfMassTransform() * m_Frames[0];
  const btMatrix3x3& basis = a.getBasis();
  auto drive = [&](const PhysicsJointDriveDesc& desc, float excess, float rate, float targetRate, float inverseMass) {
    const float spring = (desc.driveType & kPhysicsD6DrivePosition) != 0 ? desc.spring : 0.0f;
    const float target = (desc.driveType & kPhysicsD6DriveVelocity) != 0 ? targetRate : 0.0f;
    return SpringImpulse(spring, desc.damping, excess, rate, target, inverseMass, timeStep, desc.forceLimit);
  };

  const PhysicsJointDriveDesc* linear[3] = {&d.xDrive, &d.yDrive, &d.zDrive};
  const btVector3 position = a.invXform(b.getOrigin());
  const btVector3 targetPosition = ToBullet(d.drivePosition);
  const btVector3 targetVelocity = ToBullet(d.driveLinearVelocity);
  for (int i = 0; i < 3; ++i)
  {
    if (linear[i]->driveType == 0)
      continue;
    const btVector3 direction = basis.getColumn(i);
    const float impulse = drive(*linear[i], position[i] - targetPosition[i], LinearRate(direction, b.getOrigin()),
                                targetVelocity[i], LinearInverseMass(direction, b.getOrigin()));
    ApplyLinear(direction, impulse, b.getOrigin());
  }

  const bool slerp = (d.flags & kPhysicsD6SlerpDrive) != 0;
  if (slerp ? d.slerpDrive.driveType == 0 : d.twistDrive.driveType == 0 && d.swingDrive.driveType == 0)
    return;
  const btQuaternion relative = a.getRotation().inverse() * b.getRotation();
  const btQuaternion target = ToBulletRotation(d.driveOrientation);
  const btVector3 targetSpin = ToBullet(d.driveAngularVelocity);
  // Per joint-frame axis: the turn still to go (in slot 1's joint frame),
  // which axes it drives, and with which drive.
  btVector3 error;
  const PhysicsJointDriveDesc* angular[3];
  if (slerp)
  {
    error = RotationVector(relative * target.inverse());
    angular[0] = angular[1] = angular[2] = &d.slerpDrive;
  }
  else
  {
    btQuaternion swing, targetSwing;
    float twist = 0.0f, targetTwist = 0.0f;
    SplitSwingTwist(relative, swing, twist);
    SplitSwingTwist(target, targetSwing, targetTwist);
    error = RotationVector(swing * targetSwing.inverse());
    error.setX(WrapAngle(twist - targetTwist));
    angular[0] = &d.twistDrive;
    angular[1] = angular[2] = &d.swingDrive;
  }
  for (int i = 0; i < 3; ++i)
  {
    if (angular[i]->driveType == 0)
      continue;
    const btVector3 axis = basis.getColumn(i);
    const float impulse = drive(*angular[i], error[i], AngularRate(axis), targetSpin[i], AngularInverseMass(axis));
    ApplyAngular(axis, impulse);
  }
}

// A soft limit pushes back only: never pulls towards the limit.
void KitJoint::PushSoftLinearLimit(float timeStep)
{
  const PhysicsD6JointDesc& d = m_D6;
  const btTransform a = BodyOrWorld(1).getCenterOfMassTransform() * m_Frames[1];
  const btTransform b = BodyOrWorld(0).getCenterOfMassTransform() * m_Frames[0];
  const btVector3 position = a.invXform(b.getOrigin());
  const int32_t motions[3] = {d.xMotion, d.yMotion, d.zMotion};
  const float bound = d.linearLimit.value;
  for (int i = 0; i < 3; ++i)
  {
    if (motions[i] != kPhysicsD6MotionLimited || std::abs(position[i]) <= bound)
      continue;
    const btVector3 direction = a.getBasis().getColumn(i) * (position[i] > 0.0f ? 1.0f : -1.0f);
    const float impulse = SpringImpulse(d.linearLimit.spring, d.linearLimit.damping, std::abs(position[i]) - bound,
                                        LinearRate(direction, b.getOrigin()), 0.0f, LinearInverseMass(direction, b.getOrigin()),
                                        timeStep, FLT_MAX);
    ApplyLinear(direction, std::min(impulse, 0.0f), b.getOrigin());
  }
}

void KitJoint::PushSoftConeLimits(float timeStep)
{
  KitLimitRow rows[2];
  const int near = m_Cone->NearLimits(rows, 0.0f);
  for (int i = 0; i < near; ++i)
  {
    const KitLimitRow& row = rows[i];
    if (row.spring <= 0.0f || row.excess <= 0.0f)
      continue;
    const float impulse = SpringImpulse(row.spring, row.damping, row.excess, AngularRate(row.axis), 0.0f,
                                        AngularInverseMass(row.axis), timeStep, FLT_MAX);
    ApplyAngular(row.axis, std::min(impulse, 0.0f));
  }
}

// The revolute joint's limits, motor and spring on the twist axis; the two
// swing axes stay locked.
void KitJoint::ApplyRevolute()
{
  if (m_Six == nullptr || m_Type != kPhysicsJointRevolute)
    return;
  const PhysicsRevoluteJointDesc& r = m_Revolute;
  // Bullet measures the twist the other way round: angles, targets and
  // limits change sign on the way in (and the limits places).
  const bool limited = (r.flags & kPhysicsRevoluteLimitEnabled) != 0;
  m_Six->setAngularLowerLimit(btVector3(limited ? -r.limit.high.value : 1.0f, 0.0f, 0.0f));
  m_Six->setAngularUpperLimit(btVector3(limited ? -r.limit.low.value : -1.0f, 0.0f, 0.0f));
  m_Six->setBounce(kTwistAxis, std::max(r.limit.low.restitution, r.limit.high.restitution));
  m_Six->enableMotor(kTwistAxis, (r.flags & kPhysicsRevoluteMotorEnabled) != 0);
  m_Six->setTargetVelocity(kTwistAxis, -r.motor.velTarget);
  m_Six->setMaxMotorForce(kTwistAxis, r.motor.maxForce);
  m_Six->enableSpring(kTwistAxis, (r.flags & kPhysicsRevoluteSpringEnabled) != 0);
  m_Six->setStiffness(kTwistAxis, r.spring.spring);
  m_Six->setDamping(kTwistAxis, r.spring.damper);
  m_Six->setEquilibriumPoint(kTwistAxis, -r.spring.targetValue);
  for (btRigidBody* body : m_Bodies)
  {
    if (body != nullptr)
      body->activate(true);
  }
}

void KitJoint::RefreshFrames()
{
  bool moved = false;
  for (int slot = 0; slot < 2; ++slot)
  {
    if (m_Bodies[slot] == nullptr)
      continue;
    const btTransform massFrame = ToBullet(Common().actors[slot]->GetCMassLocalPose());
    if (massFrame == m_MassFrames[slot])
      continue;
    m_MassFrames[slot] = massFrame;
    m_Frames[slot] = BulletFrame(slot);
    moved = true;
  }
  if (!moved)
    return;
  if (m_Cone != nullptr)
    m_Cone->SetFrames(m_Frames[1], m_Frames[0]);
  if (m_Six != nullptr)
    m_Six->setFrames(m_Frames[1], m_Frames[0]);
  else
    m_DistanceConstraint->SetPivots(m_Frames[1].getOrigin(), m_Frames[0].getOrigin());
}

// Outside the band the spring and damper push along the pivots' line, as an
// impulse of the step: forces would pile up over Bullet's sub-steps.
void KitJoint::PushDistanceSpring(float timeStep)
{
  float distance = 0.0f, bound = 0.0f;
  if (!m_DistanceConstraint->Sprung() || !m_DistanceConstraint->OutsideBand(distance, bound) || distance <= kShortestDistance)
    return;
  btRigidBody& a = BodyOrWorld(1);
  btRigidBody& b = BodyOrWorld(0);
  const btVector3 pa = m_DistanceConstraint->WorldPivotA();
  const btVector3 pb = m_DistanceConstraint->WorldPivotB();
  const btVector3 n = (pb - pa) / distance;
  const btVector3 rA = pa - a.getCenterOfMassPosition();
  const btVector3 rB = pb - b.getCenterOfMassPosition();
  const float rate = n.dot(b.getVelocityInLocalPoint(rB) - a.getVelocityInLocalPoint(rA));
  const float force = -m_Distance.spring.spring * (distance - bound) - m_Distance.spring.damper * rate;
  const btVector3 impulse = n * (force * timeStep);
  if (!b.isStaticOrKinematicObject())
  {
    b.activate(true);
    b.applyImpulse(impulse, rB);
  }
  if (!a.isStaticOrKinematicObject())
  {
    a.activate(true);
    a.applyImpulse(-impulse, rA);
  }
}

void KitJoint::BeforeTick(float timeStep)
{
  if (m_Constraint == nullptr)
    return;
  RefreshFrames();
  m_Feedback = btJointFeedback();
  m_ConeFeedback = btJointFeedback();
  if (m_DistanceConstraint != nullptr)
    PushDistanceSpring(timeStep);
  if (m_Six != nullptr && m_Type == kPhysicsJointD6)
  {
    if (m_D6.linearLimit.spring > 0.0f)
      PushSoftLinearLimit(timeStep);
    if (m_Cone != nullptr)
      PushSoftConeLimits(timeStep);
    DriveSixAxis(timeStep);
  }
  const PhysicsRevoluteJointDesc& r = m_Revolute;
  if (m_Six != nullptr && m_Type == kPhysicsJointRevolute && (r.flags & kPhysicsRevoluteMotorEnabled) != 0)
  {
    // A free-spinning motor lets go while the joint outruns its target.
    const float velocity = GetVelocity();
    const bool outrunning = r.motor.velTarget >= 0.0f ? velocity > r.motor.velTarget : velocity < r.motor.velTarget;
    m_Six->enableMotor(kTwistAxis, r.motor.freeSpin == 0 || !outrunning);
  }
}

bool KitJoint::Overloaded(float timeStep, float& impulse) const
{
  const PhysicsJointDesc& desc = Common();
  if (m_Constraint == nullptr || (desc.maxForce >= FLT_MAX && desc.maxTorque >= FLT_MAX))
    return false;
  // The side with a body carries the joint's force; the torque is taken
  // about the anchor, not the centre of mass.
  const bool onB = m_Bodies[0] != nullptr;
  const btRigidBody& body = onB ? *m_Bodies[0] : *m_Bodies[1];
  const btVector3 force = onB ? m_Feedback.m_appliedForceBodyB : m_Feedback.m_appliedForceBodyA;
  const btVector3 torque = (onB ? m_Feedback.m_appliedTorqueBodyB : m_Feedback.m_appliedTorqueBodyA) +
                           (onB ? m_ConeFeedback.m_appliedTorqueBodyB : m_ConeFeedback.m_appliedTorqueBodyA);
  const btVector3 anchor = body.getCenterOfMassTransform() * m_Frames[onB ? 0 : 1].getOrigin();
  const btVector3 anchorTorque = torque - (anchor - body.getCenterOfMassPosition()).cross(force);
  const float forceSize = force.length();
  const float torqueSize = anchorTorque.length();
  if (forceSize > desc.maxForce)
  {
    impulse = forceSize * timeStep;
    return true;
  }
  if (torqueSize > desc.maxTorque)
  {
    impulse = torqueSize * timeStep;
    return true;
  }
  return false;
}

// --- The set ----------------------------------------------------------------------

KitJointSet::KitJointSet(PhysicsScene& scene, btDiscreteDynamicsWorld& world, PhysicsOutputStreamInterface& output)
    : m_Scene(scene), m_World(world), m_Output(output)
{
  // Bullet's shared fixed body would keep blocks of the kit's allocator for
  // the life of the process; each set has its own.
  m_WorldBody = KitNew<btRigidBody>(0.0f, nullptr, nullptr);
  m_WorldBody->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
}

KitJointSet::~KitJointSet()
{
  for (int i = 0; i < m_Joints.size(); ++i)
    KitDelete(m_Joints[i]);
  KitDelete(m_WorldBody);
}

bool KitJointSet::CheckDesc(const PhysicsJointDesc& desc) const
{
  btRigidBody* bodies[2] = {nullptr, nullptr};
  bool valid = ResolveBody(desc.actors[0], bodies[0]) && ResolveBody(desc.actors[1], bodies[1]) &&
               (bodies[0] != nullptr || bodies[1] != nullptr) && desc.actors[0] != desc.actors[1] &&
               IsBreakLimit(desc.maxForce) && IsBreakLimit(desc.maxTorque);
  for (int slot = 0; valid && slot < 2; ++slot)
    valid = IsFinite(desc.localAnchor[slot]) && IsDirection(desc.localAxis[slot]) && IsDirection(desc.localNormal[slot]);
  if (valid && desc.GetType() == kPhysicsJointD6)
    valid = CheckD6(static_cast<const PhysicsD6JointDesc&>(desc));
  else if (valid && desc.GetType() == kPhysicsJointRevolute)
  {
    const PhysicsRevoluteJointDesc& r = static_cast<const PhysicsRevoluteJointDesc&>(desc);
    valid = CheckLimit(r.limit.low) && CheckLimit(r.limit.high) && r.limit.low.value <= r.limit.high.value &&
            IsFinite(r.motor.velTarget) && IsFiniteNonNegative(r.motor.maxForce) && CheckSpring(r.spring);
  }
  else if (valid && desc.GetType() == kPhysicsJointDistance)
  {
    const PhysicsDistanceJointDesc& d = static_cast<const PhysicsDistanceJointDesc&>(desc);
    valid = IsFiniteNonNegative(d.minDistance) && IsFiniteNonNegative(d.maxDistance) && CheckSpring(d.spring);
  }
  else
    valid = false;
  if (!valid)
    KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter,
               "CreateJoint: invalid joint description (actors of this scene, at least one with a body, finite frames, "
               "limits, targets and drives, motions 0 to 2, break limits not below 0)");
  return valid;
}

PhysicsJoint* KitJointSet::Create(const PhysicsJointDesc& desc)
{
  if (!CheckDesc(desc))
    return nullptr;
  KitJoint* joint = KitNew<KitJoint>(*this, desc);
  m_Joints.push_back(joint);
  return joint;
}

void KitJointSet::Release(PhysicsJoint& joint)
{
  KitJoint* kit = static_cast<KitJoint*>(&joint);
  if (m_Joints.findLinearSearch(kit) == m_Joints.size())
  {
    KIT_REPORT(m_Output, kPhysicsErrorInvalidOperation, "ReleaseJoint: the joint is not in this scene");
    return;
  }
  int kept = 0;
  for (int i = 0; i < m_Breaks.size(); ++i)
  {
    if (m_Breaks[i].joint != kit)
      m_Breaks[kept++] = m_Breaks[i];
  }
  m_Breaks.resize(kept);
  m_Joints.remove(kit);
  KitDelete(kit);
}

void KitJointSet::ActorReleased(const PhysicsActor& actor)
{
  for (int i = 0; i < m_Joints.size(); ++i)
  {
    if (m_Joints[i]->Uses(actor))
      m_Joints[i]->Detach(&actor);
  }
}

void KitJointSet::BeforeTick(float timeStep)
{
  for (int i = 0; i < m_Joints.size(); ++i)
    m_Joints[i]->BeforeTick(timeStep);
}

void KitJointSet::AfterTick(float timeStep)
{
  for (int i = 0; i < m_Joints.size(); ++i)
  {
    float impulse = 0.0f;
    if (m_Joints[i]->Overloaded(timeStep, impulse))
    {
      m_Joints[i]->Detach(nullptr);
      QueueBreak(*m_Joints[i], impulse);
    }
  }
}

void KitJointSet::QueueBreak(KitJoint& joint, float impulse) { m_Breaks.push_back(PendingBreak{&joint, impulse}); }

void KitJointSet::ReportBreaks(PhysicsUserNotify* notify)
{
  btAlignedObjectArray<PendingBreak> breaks;
  breaks.copyFromArray(m_Breaks);
  m_Breaks.clear();
  for (int i = 0; i < breaks.size(); ++i)
  {
    // An earlier report may have had a joint of this list released.
    if (m_Joints.findLinearSearch(breaks[i].joint) == m_Joints.size())
      continue;
    if (notify != nullptr && notify->OnJointBreak(breaks[i].impulse, *breaks[i].joint))
      Release(*breaks[i].joint);
  }
}
