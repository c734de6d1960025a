#pragma once
// The bodies the look and turn modules share: one curve ("curve") or one
// gradient ("gradient") after the enabled flag, and for the by-speed
// modules a speed range ("range": lo, hi) after it.

#include "Runtime/Graphics/ParticleSystem/ParticleSystemCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGradients.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Math/Vector2.h"

class CurveModule : public ParticleSystemModule
{
public:
  CurveModule() : ParticleSystemModule(false) {}

  MinMaxCurve curve;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    ParticleSystemModule::Transfer(transfer);
    transfer.Transfer(curve, "curve");
  }
};

class GradientModule : public ParticleSystemModule
{
public:
  GradientModule() : ParticleSystemModule(false) {}

  MinMaxGradient gradient;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    ParticleSystemModule::Transfer(transfer);
    transfer.Transfer(gradient, "gradient");
  }
};

// A by-speed module: its body, then "range", (0, 1) at construction.
template<class Body>
class BySpeedModule : public Body
{
public:
  BySpeedModule() : range(0.0f, 1.0f) {}

  Vector2f range;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    Body::Transfer(transfer);
    transfer.Transfer(range, "range");
  }

protected:
  // Keeps the range 0.001 wide by moving its low end below the high one.
  void LowerLowEnd()
  {
    if (!(range.x <= range.y - 0.001f))
      range.x = range.y - 0.001f;
  }
  // Keeps it 0.001 wide by moving its high end above the low one.
  void RaiseHighEnd()
  {
    if (!(range.y > range.x + 0.001f))
      range.y = range.x + 0.001f;
  }
};

// The three per-axis curves of the velocity, force and velocity-limit
// modules: "x", "y", "z".
struct AxisCurves
{
  MinMaxCurve x, y, z;

  template<class TransferFunction>
  void TransferAxes(TransferFunction& transfer)
  {
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
  }
};
