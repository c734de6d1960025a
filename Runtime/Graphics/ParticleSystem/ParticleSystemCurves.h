#pragma once
// The animatable numbers of the particle modules. A MinMaxCurve is a
// constant, a curve over the cycle, or random between two constants or two
// curves; it is evaluated at a normalised time t and a random factor r, both
// in [0, 1], r choosing between the minimum and the maximum.
//
// Short curves (up to three keys spanning exactly 0..1) also get a fast
// form of two cubic segments, rebuilt after every read and every change of
// the scalar; longer curves are evaluated through AnimationCurve, whose
// segment cache makes one curve unsafe to evaluate from two threads at once.
//
// Curves come from files and scripts: key times and values may be anything.
// Evaluation never reads outside the keys, and the constants of two
// scalars read 0 from a curve without keys.

#include <cstdint>
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Serialize/SerializeTraits.h"

// Two cubic segments a·u³ + b·u² + c·u + d, the second from the split time.
struct OptimizedPolynomialCurve
{
  float segments[2][4];
  float timeValue;  // the split

  OptimizedPolynomialCurve();
  // The fast form of curve × scale; false (and the form left as it is) for
  // curves it cannot represent.
  bool BuildFromCurve(const AnimationCurve& curve, float scale);
  float Evaluate(float t) const
  {
    const int s = t > timeValue ? 1 : 0;
    const float u = s == 1 ? t - timeValue : t;
    const float* c = segments[s];
    return ((c[0] * u + c[1]) * u + c[2]) * u + c[3];
  }
};

enum MinMaxCurveState : int16_t
{
  kMMCScalar = 0,
  kMMCCurve = 1,
  kMMCTwoCurves = 2,
  kMMCTwoScalars = 3
};

class MinMaxCurve
{
public:
  BRIMO_DECLARE_SERIALIZE(MinMaxCurve)

  // Scalar 1; the curves (0, 1)-(1, 1) and (0, 0)-(1, 0).
  MinMaxCurve();

  // Inline: the modules evaluate curves per particle, and the constant and
  // fast forms cost less than a call.
  float Evaluate(float t, float r)
  {
    if (minMaxState == kMMCScalar)
      return scalar;
    if (minMaxState == kMMCTwoScalars)
      return (scalar * FirstKeyValue(minCurve)) * (1.0f - r) + r * (scalar * FirstKeyValue(maxCurve));
    if (optimized)
      return maxPolyCurve.Evaluate(t) * r + minPolyCurve.Evaluate(t) * (1.0f - r);
    return EvaluateKeyed(t, r);
  }
  // Rebuilds both fast forms; the optimized flag holds only if both built.
  bool BuildOptimized();
  // The curve becomes (0, v)-(1, v) with flat tangents and poly its fast form.
  static void SetConstantCurve(AnimationCurve& curve, OptimizedPolynomialCurve& poly, float v);

  float GetScalar() const { return scalar; }
  // Scripts' writes: the fast forms follow the new scalar.
  void SetScalar(float value)
  {
    scalar = value;
    BuildOptimized();
  }
  bool IsOptimized() const { return optimized; }

  OptimizedPolynomialCurve maxPolyCurve;
  OptimizedPolynomialCurve minPolyCurve;
  float scalar;
  int16_t minMaxState;
  bool optimized;
  AnimationCurve maxCurve;
  AnimationCurve minCurve;

private:
  // The constant of a two-scalars curve: its first key, 0 without keys.
  static float FirstKeyValue(const AnimationCurve& curve)
  {
    return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
  }
  // Through the keyed curves, for curves without a fast form.
  float EvaluateKeyed(float t, float r);

public:

  // "scalar", "maxCurve", "minCurve", "minMaxState", align. Every read ends
  // with BuildOptimized, also a safe read that missed fields.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(scalar, "scalar");
    transfer.Transfer(maxCurve, "maxCurve");
    transfer.Transfer(minCurve, "minCurve");
    transfer.Transfer(minMaxState, "minMaxState");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
      BuildOptimized();
  }
};

// No references inside: the remap visitor skips it.
template<>
struct SerializeTraits<MinMaxCurve> : SerializeTraitsValueType<MinMaxCurve, MinMaxCurve::GetTypeString, 4 + 12 + 12 + 4, 0>
{};
