#pragma once
// A root object that holds one curve as the field "curve", so curves can go
// through the transfer visitors (which start at a root) in tests and fuzzing.

#include "Runtime/Animation/AnimationCurve.h"

template<class T>
struct CurveHolder
{
  static const char* GetClassStringStatic() { return "CurveHolder"; }
  AnimationCurveTpl<T> curve;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(curve, "curve"); }
};
