/*
 * Declares the free functions through which managed joint objects read and write their native
 * components, mostly as a getter and setter per script property. Every function takes the managed
 * wrapper as self, so the header itself holds no state. Numbers, flags, enum values and the
 * connected body are passed and returned directly; structs go through a pointer that the getter
 * fills and the setter only reads. The prefix of a name tells which joint class self has to wrap,
 * with the Joint_ functions serving what the joints have in common.
 */
#pragma once
// The native side of the joints' script properties: the base's, and the
// hinge, spring, character and configurable joints'. Getters give back what was stored (degrees, unclamped);
// setters go through the joints' own setters, which update or rebuild the
// kit joint when there is one.

#include <cstdint>
#include "Runtime/Dynamics/JointRecords.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

// The only property here whose value is itself a managed object; the others carry numbers or
// structs. Its getter therefore has to hand back a wrapper, not a native pointer.
MonoObject* Joint_get_connectedBody(MonoObject* self);
void Joint_set_connectedBody(MonoObject* self, MonoObject* value);
// Vectors use the INTERNAL form: the getter writes its result into storage the caller provides,
// and the setter's const pointer leaves the caller's vector untouched.
void Joint_INTERNAL_get_axis(MonoObject* self, Vector3f* value);
void Joint_INTERNAL_set_axis(MonoObject* self, const Vector3f* value);
void Joint_INTERNAL_get_anchor(MonoObject* self, Vector3f* value);
void Joint_INTERNAL_set_anchor(MonoObject* self, const Vector3f* value);
float Joint_get_breakForce(MonoObject* self);
void Joint_set_breakForce(MonoObject* self, float value);
float Joint_get_breakTorque(MonoObject* self);
void Joint_set_breakTorque(MonoObject* self, float value);
// The motor is read and written as one record. A script that wants to change one field reads the
// record, edits its copy and sets the whole back; editing the copy alone does not reach the joint.
void HingeJoint_INTERNAL_get_motor(MonoObject* self, JointMotor* value);
void HingeJoint_INTERNAL_set_motor(MonoObject* self, const JointMotor* value);
// The limits cross as one record too, so one set call replaces them together and no call can see a
// mix of old and new fields from two separate setters.
void HingeJoint_INTERNAL_get_limits(MonoObject* self, JointLimits* value);
void HingeJoint_INTERNAL_set_limits(MonoObject* self, const JointLimits* value);
void HingeJoint_INTERNAL_get_spring(MonoObject* self, JointSpring* value);
void HingeJoint_INTERNAL_set_spring(MonoObject* self, const JointSpring* value);
// Each use flag is a property apart from the record it goes with: the motor, limits and spring
// setters take no flag. Flags cross as one byte, the size of a Mono boolean.
uint8_t HingeJoint_get_useMotor(MonoObject* self);
void HingeJoint_set_useMotor(MonoObject* self, uint8_t value);
uint8_t HingeJoint_get_useLimits(MonoObject* self);
void HingeJoint_set_useLimits(MonoObject* self, uint8_t value);
uint8_t HingeJoint_get_useSpring(MonoObject* self);
void HingeJoint_set_useSpring(MonoObject* self, uint8_t value);
// Velocity and angle have no setters, so scripts can read them but not assign them.
float HingeJoint_get_velocity(MonoObject* self);
float HingeJoint_get_angle(MonoObject* self);
// Here the spring is a bare float, while the hinge's property of the same name is a JointSpring
// record. The two are not interchangeable, so mind the prefix.
float SpringJoint_get_spring(MonoObject* self);
void SpringJoint_set_spring(MonoObject* self, float value);
float SpringJoint_get_damper(MonoObject* self);
void SpringJoint_set_damper(MonoObject* self, float value);
// The two distances are set by separate calls, so a script that changes both passes through a
// mixed state. Going from 1 and 2 to 3 and 4 with the minimum first leaves 3 and 2 until the
// maximum follows.
float SpringJoint_get_minDistance(MonoObject* self);
void SpringJoint_set_minDistance(MonoObject* self, float value);
float SpringJoint_get_maxDistance(MonoObject* self);
void SpringJoint_set_maxDistance(MonoObject* self, float value);
void CharacterJoint_INTERNAL_get_swingAxis(MonoObject* self, Vector3f* value);
void CharacterJoint_INTERNAL_set_swingAxis(MonoObject* self, const Vector3f* value);
// The four limit pairs have identical signatures, so binding one of them to the wrong script
// property still compiles; only the names keep them apart.
void CharacterJoint_INTERNAL_get_lowTwistLimit(MonoObject* self, SoftJointLimit* value);
void CharacterJoint_INTERNAL_set_lowTwistLimit(MonoObject* self, const SoftJointLimit* value);
void CharacterJoint_INTERNAL_get_highTwistLimit(MonoObject* self, SoftJointLimit* value);
void CharacterJoint_INTERNAL_set_highTwistLimit(MonoObject* self, const SoftJointLimit* value);
void CharacterJoint_INTERNAL_get_swing1Limit(MonoObject* self, SoftJointLimit* value);
void CharacterJoint_INTERNAL_set_swing1Limit(MonoObject* self, const SoftJointLimit* value);
void CharacterJoint_INTERNAL_get_swing2Limit(MonoObject* self, SoftJointLimit* value);
void CharacterJoint_INTERNAL_set_swing2Limit(MonoObject* self, const SoftJointLimit* value);
// The target rotation is a quaternion but the target angular velocity is a vector. The
// configurable joint has properties of the same names and types under its own prefix.
void CharacterJoint_INTERNAL_get_targetRotation(MonoObject* self, Quaternionf* value);
void CharacterJoint_INTERNAL_set_targetRotation(MonoObject* self, const Quaternionf* value);
void CharacterJoint_INTERNAL_get_targetAngularVelocity(MonoObject* self, Vector3f* value);
void CharacterJoint_INTERNAL_set_targetAngularVelocity(MonoObject* self, const Vector3f* value);
void CharacterJoint_INTERNAL_get_rotationDrive(MonoObject* self, JointDrive* value);
void CharacterJoint_INTERNAL_set_rotationDrive(MonoObject* self, const JointDrive* value);
void ConfigurableJoint_INTERNAL_get_secondaryAxis(MonoObject* self, Vector3f* value);
void ConfigurableJoint_INTERNAL_set_secondaryAxis(MonoObject* self, const Vector3f* value);
// The six motions cross as the number of a managed enum. An int32_t does not hold the caller to
// the enum's named values, as a script can cast any integer to an enum.
int32_t ConfigurableJoint_get_xMotion(MonoObject* self);
void ConfigurableJoint_set_xMotion(MonoObject* self, int32_t value);
int32_t ConfigurableJoint_get_yMotion(MonoObject* self);
void ConfigurableJoint_set_yMotion(MonoObject* self, int32_t value);
int32_t ConfigurableJoint_get_zMotion(MonoObject* self);
void ConfigurableJoint_set_zMotion(MonoObject* self, int32_t value);
int32_t ConfigurableJoint_get_angularXMotion(MonoObject* self);
void ConfigurableJoint_set_angularXMotion(MonoObject* self, int32_t value);
int32_t ConfigurableJoint_get_angularYMotion(MonoObject* self);
void ConfigurableJoint_set_angularYMotion(MonoObject* self, int32_t value);
int32_t ConfigurableJoint_get_angularZMotion(MonoObject* self);
void ConfigurableJoint_set_angularZMotion(MonoObject* self, int32_t value);
// There is one linear limit although there are three linear motions. The angular side is uneven as
// well: x has a low and a high record, while y and z have one each.
void ConfigurableJoint_INTERNAL_get_linearLimit(MonoObject* self, SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_set_linearLimit(MonoObject* self, const SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_get_lowAngularXLimit(MonoObject* self, SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_set_lowAngularXLimit(MonoObject* self, const SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_get_highAngularXLimit(MonoObject* self, SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_set_highAngularXLimit(MonoObject* self, const SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_get_angularYLimit(MonoObject* self, SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_set_angularYLimit(MonoObject* self, const SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_get_angularZLimit(MonoObject* self, SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_set_angularZLimit(MonoObject* self, const SoftJointLimit* value);
void ConfigurableJoint_INTERNAL_get_targetPosition(MonoObject* self, Vector3f* value);
void ConfigurableJoint_INTERNAL_set_targetPosition(MonoObject* self, const Vector3f* value);
void ConfigurableJoint_INTERNAL_get_targetVelocity(MonoObject* self, Vector3f* value);
void ConfigurableJoint_INTERNAL_set_targetVelocity(MonoObject* self, const Vector3f* value);
// Linear drives are split by axis into three records, while the target position and velocity above
// are single vectors covering the axes together.
void ConfigurableJoint_INTERNAL_get_xDrive(MonoObject* self, JointDrive* value);
void ConfigurableJoint_INTERNAL_set_xDrive(MonoObject* self, const JointDrive* value);
void ConfigurableJoint_INTERNAL_get_yDrive(MonoObject* self, JointDrive* value);
void ConfigurableJoint_INTERNAL_set_yDrive(MonoObject* self, const JointDrive* value);
void ConfigurableJoint_INTERNAL_get_zDrive(MonoObject* self, JointDrive* value);
void ConfigurableJoint_INTERNAL_set_zDrive(MonoObject* self, const JointDrive* value);
void ConfigurableJoint_INTERNAL_get_targetRotation(MonoObject* self, Quaternionf* value);
void ConfigurableJoint_INTERNAL_set_targetRotation(MonoObject* self, const Quaternionf* value);
void ConfigurableJoint_INTERNAL_get_targetAngularVelocity(MonoObject* self, Vector3f* value);
void ConfigurableJoint_INTERNAL_set_targetAngularVelocity(MonoObject* self, const Vector3f* value);
// The mode is a property of its own, and the three angular drive records below can each be read
// and set without passing it.
int32_t ConfigurableJoint_get_rotationDriveMode(MonoObject* self);
void ConfigurableJoint_set_rotationDriveMode(MonoObject* self, int32_t value);
void ConfigurableJoint_INTERNAL_get_angularXDrive(MonoObject* self, JointDrive* value);
void ConfigurableJoint_INTERNAL_set_angularXDrive(MonoObject* self, const JointDrive* value);
void ConfigurableJoint_INTERNAL_get_angularYZDrive(MonoObject* self, JointDrive* value);
void ConfigurableJoint_INTERNAL_set_angularYZDrive(MonoObject* self, const JointDrive* value);
void ConfigurableJoint_INTERNAL_get_slerpDrive(MonoObject* self, JointDrive* value);
void ConfigurableJoint_INTERNAL_set_slerpDrive(MonoObject* self, const JointDrive* value);
int32_t ConfigurableJoint_get_projectionMode(MonoObject* self);
void ConfigurableJoint_set_projectionMode(MonoObject* self, int32_t value);
float ConfigurableJoint_get_projectionDistance(MonoObject* self);
void ConfigurableJoint_set_projectionDistance(MonoObject* self, float value);
float ConfigurableJoint_get_projectionAngle(MonoObject* self);
void ConfigurableJoint_set_projectionAngle(MonoObject* self, float value);
uint8_t ConfigurableJoint_get_configuredInWorldSpace(MonoObject* self);
void ConfigurableJoint_set_configuredInWorldSpace(MonoObject* self, uint8_t value);
uint8_t ConfigurableJoint_get_swapBodies(MonoObject* self);
void ConfigurableJoint_set_swapBodies(MonoObject* self, uint8_t value);
