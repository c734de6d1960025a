/*
 * Lets scripts read and change the settings of physics joints. Most properties are one macro line
 * that pairs a native getter with a native setter, and the class named in that line decides which
 * joint type is addressed. The functions written out by hand and the motion macro turn the managed
 * self object into the native joint through JointOf and call the joint directly. No joint state is
 * kept here, so ranges and side effects are a matter for the joint classes.
 */
#include "Runtime/Export/JointBindings.h"

#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Export/AccessorBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
// Gives the native joint behind a managed object. The converted pointer is dereferenced at once
// and not tested here, so callers rely on the conversion yielding a live object. T may be a base
// class: the connected-body functions use Joint, whatever kind of joint the script holds.
template<class T>
T& JointOf(MonoObject* self)
{
  return *ScriptingObjectToObject<T>(self);
}
}

// One of the configurable joint's six motions, by its index.
#define BRIMO_JOINT_MOTION_PROPERTY(name, which)                                                                       \
  int32_t ConfigurableJoint_get_##name(MonoObject* self) { return JointOf<ConfigurableJoint>(self).GetMotion(which); } \
  void ConfigurableJoint_set_##name(MonoObject* self, int32_t value) { JointOf<ConfigurableJoint>(self).SetMotion(which, value); }

// The joint refers to its body by instance ID, not by a plain pointer, so the body is looked up
// anew on each read and the answer follows whether it still exists.
MonoObject* Joint_get_connectedBody(MonoObject* self)
{
  return ObjectToScriptObject(JointOf<Joint>(self).GetConnectedBody().Dereference());
}
// The id is stored as it comes: a body destroyed meanwhile leaves the joint
// jointed to the world, as null does.
void Joint_set_connectedBody(MonoObject* self, MonoObject* value)
{
  // The reference is built straight from the argument's ID and the body itself is not looked up
  // here; that is left to whoever dereferences it, as the getter above does.
  JointOf<Joint>(self).SetConnectedBody(PPtr<Rigidbody>::FromInstanceID(ScriptingObjectArgumentID(value)));
}
// These four are bound on Joint, so the joint kinds share them and the groups below list only what
// each kind adds. The value form carries structs such as Vector3f, the scalar form a float or an
// int32_t, and the bool form names no type. The type given must match both the native accessors
// and the managed declaration.
BRIMO_VALUE_PROPERTY_BINDING(Joint, axis, Vector3f, GetAxis, SetAxis)
BRIMO_VALUE_PROPERTY_BINDING(Joint, anchor, Vector3f, GetAnchor, SetAnchor)
BRIMO_SCALAR_PROPERTY_BINDING(Joint, breakForce, float, GetBreakForce, SetBreakForce)
BRIMO_SCALAR_PROPERTY_BINDING(Joint, breakTorque, float, GetBreakTorque, SetBreakTorque)

// The records come back as they were set, in degrees, not as the kit holds them.
BRIMO_VALUE_PROPERTY_BINDING(HingeJoint, motor, JointMotor, GetMotor, SetMotor)
BRIMO_VALUE_PROPERTY_BINDING(HingeJoint, limits, JointLimits, GetLimits, SetLimits)
BRIMO_VALUE_PROPERTY_BINDING(HingeJoint, spring, JointSpring, GetSpring, SetSpring)
BRIMO_BOOL_PROPERTY_BINDING(HingeJoint, useMotor, GetUseMotor, SetUseMotor)
BRIMO_BOOL_PROPERTY_BINDING(HingeJoint, useLimits, GetUseLimits, SetUseLimits)
BRIMO_BOOL_PROPERTY_BINDING(HingeJoint, useSpring, GetUseSpring, SetUseSpring)
float HingeJoint_get_velocity(MonoObject* self) { return JointOf<HingeJoint>(self).GetVelocity(); }
// Like the velocity above, the angle can only be read by scripts. Both are written out by hand
// because the property macros take a setter as well as a getter.
float HingeJoint_get_angle(MonoObject* self) { return JointOf<HingeJoint>(self).GetAngle(); }

// spring is a plain float here, while the hinge joint's property of that name is a JointSpring
// record, hence the different macro. Names recur further down too: targetRotation exists on both
// CharacterJoint and ConfigurableJoint, and the class argument keeps the two apart. The six motion
// lines share one native accessor pair and differ in the index: yMotion becomes
// ConfigurableJoint_get_yMotion, which calls GetMotion with kY, and a setter that passes the
// script's integer to SetMotion unchecked. A wrong index there would still compile but move
// another axis's setting. rotationDriveMode and projectionMode likewise travel as int32_t.
BRIMO_SCALAR_PROPERTY_BINDING(SpringJoint, spring, float, GetSpring, SetSpring)
BRIMO_SCALAR_PROPERTY_BINDING(SpringJoint, damper, float, GetDamper, SetDamper)
BRIMO_SCALAR_PROPERTY_BINDING(SpringJoint, minDistance, float, GetMinDistance, SetMinDistance)
BRIMO_SCALAR_PROPERTY_BINDING(SpringJoint, maxDistance, float, GetMaxDistance, SetMaxDistance)

BRIMO_VALUE_PROPERTY_BINDING(CharacterJoint, swingAxis, Vector3f, GetSwingAxis, SetSwingAxis)
BRIMO_VALUE_PROPERTY_BINDING(CharacterJoint, lowTwistLimit, SoftJointLimit, GetLowTwistLimit, SetLowTwistLimit)
BRIMO_VALUE_PROPERTY_BINDING(CharacterJoint, highTwistLimit, SoftJointLimit, GetHighTwistLimit, SetHighTwistLimit)
BRIMO_VALUE_PROPERTY_BINDING(CharacterJoint, swing1Limit, SoftJointLimit, GetSwing1Limit, SetSwing1Limit)
BRIMO_VALUE_PROPERTY_BINDING(CharacterJoint, swing2Limit, SoftJointLimit, GetSwing2Limit, SetSwing2Limit)
BRIMO_VALUE_PROPERTY_BINDING(CharacterJoint, targetRotation, Quaternionf, GetTargetRotation, SetTargetRotation)
BRIMO_VALUE_PROPERTY_BINDING(CharacterJoint, targetAngularVelocity, Vector3f, GetTargetAngularVelocity,
                           SetTargetAngularVelocity)
BRIMO_VALUE_PROPERTY_BINDING(CharacterJoint, rotationDrive, JointDrive, GetRotationDrive, SetRotationDrive)

BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, secondaryAxis, Vector3f, GetSecondaryAxis, SetSecondaryAxis)
BRIMO_JOINT_MOTION_PROPERTY(xMotion, ConfigurableJoint::kX)
BRIMO_JOINT_MOTION_PROPERTY(yMotion, ConfigurableJoint::kY)
BRIMO_JOINT_MOTION_PROPERTY(zMotion, ConfigurableJoint::kZ)
BRIMO_JOINT_MOTION_PROPERTY(angularXMotion, ConfigurableJoint::kAngularX)
BRIMO_JOINT_MOTION_PROPERTY(angularYMotion, ConfigurableJoint::kAngularY)
BRIMO_JOINT_MOTION_PROPERTY(angularZMotion, ConfigurableJoint::kAngularZ)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, linearLimit, SoftJointLimit, GetLinearLimit, SetLinearLimit)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, lowAngularXLimit, SoftJointLimit, GetLowAngularXLimit,
                           SetLowAngularXLimit)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, highAngularXLimit, SoftJointLimit, GetHighAngularXLimit,
                           SetHighAngularXLimit)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, angularYLimit, SoftJointLimit, GetAngularYLimit, SetAngularYLimit)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, angularZLimit, SoftJointLimit, GetAngularZLimit, SetAngularZLimit)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, targetPosition, Vector3f, GetTargetPosition, SetTargetPosition)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, targetVelocity, Vector3f, GetTargetVelocity, SetTargetVelocity)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, xDrive, JointDrive, GetXDrive, SetXDrive)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, yDrive, JointDrive, GetYDrive, SetYDrive)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, zDrive, JointDrive, GetZDrive, SetZDrive)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, targetRotation, Quaternionf, GetTargetRotation, SetTargetRotation)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, targetAngularVelocity, Vector3f, GetTargetAngularVelocity,
                           SetTargetAngularVelocity)
BRIMO_SCALAR_PROPERTY_BINDING(ConfigurableJoint, rotationDriveMode, int32_t, GetRotationDriveMode, SetRotationDriveMode)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, angularXDrive, JointDrive, GetAngularXDrive, SetAngularXDrive)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, angularYZDrive, JointDrive, GetAngularYZDrive, SetAngularYZDrive)
BRIMO_VALUE_PROPERTY_BINDING(ConfigurableJoint, slerpDrive, JointDrive, GetSlerpDrive, SetSlerpDrive)
BRIMO_SCALAR_PROPERTY_BINDING(ConfigurableJoint, projectionMode, int32_t, GetProjectionMode, SetProjectionMode)
BRIMO_SCALAR_PROPERTY_BINDING(ConfigurableJoint, projectionDistance, float, GetProjectionDistance, SetProjectionDistance)
BRIMO_SCALAR_PROPERTY_BINDING(ConfigurableJoint, projectionAngle, float, GetProjectionAngle, SetProjectionAngle)
BRIMO_BOOL_PROPERTY_BINDING(ConfigurableJoint, configuredInWorldSpace, GetConfiguredInWorldSpace, SetConfiguredInWorldSpace)
BRIMO_BOOL_PROPERTY_BINDING(ConfigurableJoint, swapBodies, GetSwapBodies, SetSwapBodies)
