#pragma once
// The records joints (and the wheel's suspension) share, and the angle
// conversion between the engine's degrees and the kit's radians: in double
// precision with the float value of pi, stored as float, so a value reaches
// the kit the same on every machine.

#include <cstdint>
#include "Runtime/Serialize/SerializeTraits.h"

constexpr double kJointPi = 3.1415927410125732;

inline float DegreesToKit(float degrees) { return float(double(degrees) / 360.0 * 2.0 * kJointPi); }
inline float KitToDegrees(float radians) { return float(double(radians) * 0.5 / kJointPi * 360.0); }

struct JointSpring
{
  BRIMO_DECLARE_SERIALIZE(JointSpring)
  float spring = 0.0f;
  float damper = 0.0f;
  // Degrees (the wheel's suspension reads it as a rest position).
  float targetPosition = 0.0f;

  bool operator==(const JointSpring&) const = default;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(spring, "spring", 0x800);
    transfer.Transfer(damper, "damper", 0x800);
    transfer.Transfer(targetPosition, "targetPosition", 0x800);
  }
};

struct JointMotor
{
  BRIMO_DECLARE_SERIALIZE(JointMotor)
  // Degrees per second.
  float targetVelocity = 0.0f;
  float force = 0.0f;
  int32_t freeSpin = 0;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(targetVelocity, "targetVelocity", 0x800);
    transfer.Transfer(force, "force");
    transfer.Transfer(freeSpin, "freeSpin", 0x100);
  }
};

// Degrees; the hardness values are never stored.
struct JointLimits
{
  BRIMO_DECLARE_SERIALIZE(JointLimits)
  float min = 0.0f;
  float minBounce = 0.0f;
  float minHardness = 0.0f;
  float max = 0.0f;
  float maxBounce = 0.0f;
  float maxHardness = 0.0f;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(min, "min", 0x800);
    transfer.Transfer(max, "max", 0x800);
    transfer.Transfer(minBounce, "minBounce", 0x800);
    transfer.Transfer(maxBounce, "maxBounce", 0x800);
  }
};

// A limit of the six-axis joints: an angle in degrees (or the linear limit's
// distance), bounciness, and a spring and damper that make it soft (spring
// 0: a hard limit).
struct SoftJointLimit
{
  BRIMO_DECLARE_SERIALIZE(SoftJointLimit)
  float limit = 0.0f;
  float bounciness = 0.0f;
  float spring = 0.0f;
  float damper = 0.0f;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(limit, "limit", 0x800);
    transfer.Transfer(bounciness, "bounciness", 0x800);
    transfer.Transfer(spring, "spring", 0x800);
    transfer.Transfer(damper, "damper", 0x800);
  }
};

// A drive of the six-axis joints: the kit's drive type bits (0 none,
// 1 position, 2 velocity, 3 both), spring, damper and force limit.
struct JointDrive
{
  BRIMO_DECLARE_SERIALIZE(JointDrive)
  int32_t mode = 0;
  float positionSpring = 0.0f;
  float positionDamper = 0.0f;
  float maximumForce = 3.4028235e38f;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(2);
    transfer.Transfer(mode, "mode", 0x800);
    transfer.Transfer(positionSpring, "positionSpring", 0x800);
    transfer.Transfer(positionDamper, "positionDamper", 0x800);
    transfer.Transfer(maximumForce, "maximumForce", 0x800);
    // Position drives stored before the force limit existed drive unlimited.
    if constexpr (TransferFunction::IsSafeRead())
    {
      if (transfer.StoredVersionIs(1) && mode == 1)
        maximumForce = 3.4028235e38f;
    }
  }
};
