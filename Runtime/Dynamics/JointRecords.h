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
