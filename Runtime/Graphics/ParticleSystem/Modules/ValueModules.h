#pragma once
// The bodies the look and turn modules share: one curve ("curve") or one
// gradient ("gradient") after the enabled flag, and for the by-speed
// modules a speed range ("range": lo, hi) after it.

#include <bit>
#include <cstddef>
#include "Runtime/Graphics/ParticleSystem/ParticleSystemCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGradients.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector2.h"

// How far particle i is through its life: 0 at birth, 1 at death. A start
// lifetime of 0 (the particle dies in this step) reads as the end of life
// rather than 0 / 0.
inline float ParticleNormalizedAge(const ParticleSystemParticles& p, size_t i)
{
  const float start = p.startLifetime[i];
  return start > 0.0f ? (start - p.lifetime[i]) / start : 1.0f;
}

// The particle's three randoms: its own random value, then the first two
// draws of a generator seeded with that value's bits, so that each axis of
// a module picks its own point between the minimum and the maximum, and the
// same particle picks the same points in every step.
inline void ParticleThreeRandoms(float randomSeed, float out[3])
{
  Xorshift128 random;
  random.SetSeed(std::bit_cast<uint32_t>(randomSeed));
  out[0] = randomSeed;
  out[1] = random.NextUnitFloat();
  out[2] = random.NextUnitFloat();
}

// The parameter of the over-lifetime modules: the normalized age.
struct ParticleAgeParameter
{
  float operator()(const ParticleSystemParticles& p, size_t i) const { return ParticleNormalizedAge(p, i); }
};

// The parameter of the by-speed modules: where the particle's total speed
// lies in the range (lo, hi), clamped to [0, 1] (the reciprocal of the
// width first). A range that a file could not give (no width) reads 0.
struct ParticleSpeedParameter
{
  explicit ParticleSpeedParameter(const Vector2f& range)
    : scale(1.0f / (range.y - range.x)), offset(-range.x * (1.0f / (range.y - range.x)))
  {
  }
  float operator()(const ParticleSystemParticles& p, size_t i) const
  {
    const float s = Magnitude(p.velocity[i] + p.animatedVelocity[i]) * scale + offset;
    return s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
  }
  float scale;
  float offset;
};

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

protected:
  // Each drawn size times the curve at the particle's parameter; a value that
  // is not above 0 (negative, NaN) gives size 0, never an inverted particle.
  template<class Parameter>
  void ScaleSizes(const ParticleSystemParticles& p, float* sizes, Parameter parameter)
  {
    const size_t count = p.array_size();
    for (size_t i = 0; i < count; ++i)
    {
      const float v = curve.Evaluate(parameter(p, i), p.randomSeed[i]);
      sizes[i] *= v > 0.0f ? v : 0.0f;
    }
  }
  // Adds the curve at the particle's parameter to the step's angular
  // velocity of particles [from, to).
  template<class Parameter>
  void AddAngularVelocity(ParticleSystemParticles& p, size_t from, size_t to, Parameter parameter)
  {
    for (size_t i = from; i < to; ++i)
      p.angularVelocity[i] += curve.Evaluate(parameter(p, i), p.randomSeed[i]);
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

protected:
  // Each drawn colour times the gradient at the particle's parameter, both
  // as bytes (a·b / 255 per channel).
  template<class Parameter>
  void TintColors(const ParticleSystemParticles& p, ColorRGBA32* colors, Parameter parameter) const
  {
    const size_t count = p.array_size();
    for (size_t i = 0; i < count; ++i)
      colors[i] = MultiplyColorRGBA32(colors[i], ColorRGBA32(gradient.Evaluate(parameter(p, i), p.randomSeed[i])));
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

  // The three curves at t, each with its own random.
  Vector3f EvaluateAxes(float t, const float r[3])
  {
    const float vx = x.Evaluate(t, r[0]);
    const float vy = y.Evaluate(t, r[1]);
    const float vz = z.Evaluate(t, r[2]);
    return Vector3f(vx, vy, vz);
  }

  template<class TransferFunction>
  void TransferAxes(TransferFunction& transfer)
  {
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
  }
};
