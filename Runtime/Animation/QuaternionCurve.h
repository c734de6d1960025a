#pragma once
// The curve records of an animation clip. Rotation, position and scale
// curves move the transform at a path relative to the animated root; float
// curves drive one property (attribute) of a component of a class, and for
// script behaviours (class 114) of one script. The binding hash is the
// animation component's cache: 0 until it binds the record, never stored.
//
// Stored in transfer order, which is not the declaration order: the curve
// first, then the strings (each padded to 4).

#include <cstdint>
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/LabeledString.h"

class MonoScript;

// A transform curve: one curve of Curve's value type and the path it moves.
template<class Curve>
struct TransformCurveRecord
{
  LabeledString path;
  Curve curve;
  int32_t hash = 0;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(curve, "curve");
    transfer.Transfer(path, "path");
    transfer.Align();
  }
};

struct QuaternionCurve : TransformCurveRecord<AnimationCurveQuat>
{
  BRIMO_DECLARE_SERIALIZE(QuaternionCurve)
};

struct Vector3Curve : TransformCurveRecord<AnimationCurveVec3>
{
  BRIMO_DECLARE_SERIALIZE(Vector3Curve)
};

struct FloatCurve
{
  LabeledString path;
  LabeledString attribute;
  int32_t classID = 0;
  PPtr<MonoScript> script;
  AnimationCurve curve;
  int32_t hash = 0;

  BRIMO_DECLARE_SERIALIZE(FloatCurve)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};
