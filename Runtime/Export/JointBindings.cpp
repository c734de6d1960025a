#include "Runtime/Export/JointBindings.h"

#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
template<class T>
T& JointOf(MonoObject* self)
{
  return *ScriptingObjectToObject<T>(self);
}
}

// A property that crosses by reference: Class_INTERNAL_get_name and
// Class_INTERNAL_set_name over the joint's getter and setter.
#define BRIMO_JOINT_VALUE_PROPERTY(Class, name, Type, Getter, Setter)                                            \
  void Class##_INTERNAL_get_##name(MonoObject* self, Type* value) { *value = JointOf<Class>(self).Getter(); }    \
  void Class##_INTERNAL_set_##name(MonoObject* self, const Type* value) { JointOf<Class>(self).Setter(*value); }

// A scalar property: Class_get_name and Class_set_name.
#define BRIMO_JOINT_SCALAR_PROPERTY(Class, name, Type, Getter, Setter)                         \
  Type Class##_get_##name(MonoObject* self) { return JointOf<Class>(self).Getter(); }         \
  void Class##_set_##name(MonoObject* self, Type value) { JointOf<Class>(self).Setter(value); }

// One of the configurable joint's six motions, by its index.
#define BRIMO_JOINT_MOTION_PROPERTY(name, which)                                                                       \
  int32_t ConfigurableJoint_get_##name(MonoObject* self) { return JointOf<ConfigurableJoint>(self).GetMotion(which); } \
  void ConfigurableJoint_set_##name(MonoObject* self, int32_t value) { JointOf<ConfigurableJoint>(self).SetMotion(which, value); }

// A managed bool arrives as a byte: any nonzero value is true.
#define BRIMO_JOINT_BOOL_PROPERTY(name, Getter, Setter)                                                               \
  uint8_t ConfigurableJoint_get_##name(MonoObject* self) { return JointOf<ConfigurableJoint>(self).Getter() ? 1 : 0; } \
  void ConfigurableJoint_set_##name(MonoObject* self, uint8_t value) { JointOf<ConfigurableJoint>(self).Setter(value != 0); }

MonoObject* Joint_get_connectedBody(MonoObject* self)
{
  return ObjectToScriptObject(JointOf<Joint>(self).GetConnectedBody().Dereference());
}
// The id is stored as it comes: a body destroyed meanwhile leaves the joint
// jointed to the world, as null does.
void Joint_set_connectedBody(MonoObject* self, MonoObject* value)
{
  JointOf<Joint>(self).SetConnectedBody(PPtr<Rigidbody>::FromInstanceID(ScriptingObjectArgumentID(value)));
}
BRIMO_JOINT_VALUE_PROPERTY(Joint, axis, Vector3f, GetAxis, SetAxis)
BRIMO_JOINT_VALUE_PROPERTY(Joint, anchor, Vector3f, GetAnchor, SetAnchor)
BRIMO_JOINT_SCALAR_PROPERTY(Joint, breakForce, float, GetBreakForce, SetBreakForce)
BRIMO_JOINT_SCALAR_PROPERTY(Joint, breakTorque, float, GetBreakTorque, SetBreakTorque)

BRIMO_JOINT_VALUE_PROPERTY(CharacterJoint, swingAxis, Vector3f, GetSwingAxis, SetSwingAxis)
BRIMO_JOINT_VALUE_PROPERTY(CharacterJoint, lowTwistLimit, SoftJointLimit, GetLowTwistLimit, SetLowTwistLimit)
BRIMO_JOINT_VALUE_PROPERTY(CharacterJoint, highTwistLimit, SoftJointLimit, GetHighTwistLimit, SetHighTwistLimit)
BRIMO_JOINT_VALUE_PROPERTY(CharacterJoint, swing1Limit, SoftJointLimit, GetSwing1Limit, SetSwing1Limit)
BRIMO_JOINT_VALUE_PROPERTY(CharacterJoint, swing2Limit, SoftJointLimit, GetSwing2Limit, SetSwing2Limit)
BRIMO_JOINT_VALUE_PROPERTY(CharacterJoint, targetRotation, Quaternionf, GetTargetRotation, SetTargetRotation)
BRIMO_JOINT_VALUE_PROPERTY(CharacterJoint, targetAngularVelocity, Vector3f, GetTargetAngularVelocity,
                           SetTargetAngularVelocity)
BRIMO_JOINT_VALUE_PROPERTY(CharacterJoint, rotationDrive, JointDrive, GetRotationDrive, SetRotationDrive)

BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, secondaryAxis, Vector3f, GetSecondaryAxis, SetSecondaryAxis)
BRIMO_JOINT_MOTION_PROPERTY(xMotion, ConfigurableJoint::kX)
BRIMO_JOINT_MOTION_PROPERTY(yMotion, ConfigurableJoint::kY)
BRIMO_JOINT_MOTION_PROPERTY(zMotion, ConfigurableJoint::kZ)
BRIMO_JOINT_MOTION_PROPERTY(angularXMotion, ConfigurableJoint::kAngularX)
BRIMO_JOINT_MOTION_PROPERTY(angularYMotion, ConfigurableJoint::kAngularY)
BRIMO_JOINT_MOTION_PROPERTY(angularZMotion, ConfigurableJoint::kAngularZ)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, linearLimit, SoftJointLimit, GetLinearLimit, SetLinearLimit)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, lowAngularXLimit, SoftJointLimit, GetLowAngularXLimit,
                           SetLowAngularXLimit)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, highAngularXLimit, SoftJointLimit, GetHighAngularXLimit,
                           SetHighAngularXLimit)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, angularYLimit, SoftJointLimit, GetAngularYLimit, SetAngularYLimit)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, angularZLimit, SoftJointLimit, GetAngularZLimit, SetAngularZLimit)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, targetPosition, Vector3f, GetTargetPosition, SetTargetPosition)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, targetVelocity, Vector3f, GetTargetVelocity, SetTargetVelocity)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, xDrive, JointDrive, GetXDrive, SetXDrive)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, yDrive, JointDrive, GetYDrive, SetYDrive)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, zDrive, JointDrive, GetZDrive, SetZDrive)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, targetRotation, Quaternionf, GetTargetRotation, SetTargetRotation)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, targetAngularVelocity, Vector3f, GetTargetAngularVelocity,
                           SetTargetAngularVelocity)
BRIMO_JOINT_SCALAR_PROPERTY(ConfigurableJoint, rotationDriveMode, int32_t, GetRotationDriveMode, SetRotationDriveMode)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, angularXDrive, JointDrive, GetAngularXDrive, SetAngularXDrive)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, angularYZDrive, JointDrive, GetAngularYZDrive, SetAngularYZDrive)
BRIMO_JOINT_VALUE_PROPERTY(ConfigurableJoint, slerpDrive, JointDrive, GetSlerpDrive, SetSlerpDrive)
BRIMO_JOINT_SCALAR_PROPERTY(ConfigurableJoint, projectionMode, int32_t, GetProjectionMode, SetProjectionMode)
BRIMO_JOINT_SCALAR_PROPERTY(ConfigurableJoint, projectionDistance, float, GetProjectionDistance, SetProjectionDistance)
BRIMO_JOINT_SCALAR_PROPERTY(ConfigurableJoint, projectionAngle, float, GetProjectionAngle, SetProjectionAngle)
BRIMO_JOINT_BOOL_PROPERTY(configuredInWorldSpace, GetConfiguredInWorldSpace, SetConfiguredInWorldSpace)
BRIMO_JOINT_BOOL_PROPERTY(swapBodies, GetSwapBodies, SetSwapBodies)
