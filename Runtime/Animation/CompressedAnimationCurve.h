#pragma once
// The compressed form of a rotation curve, as a clip stores it: key times in
// hundredths of a second (each the step from the previous key), values as
// 32-bit quaternions, slopes at 6 bits a component (the out-slopes only where
// some key's differ from its in-slopes), and the path and wrap rules as they
// are.
//
// A record read from data may be inconsistent: DecompressQuatCurve refuses a
// packed array that is wider than 32 bits or shorter than its items (one
// error naming the path, the curve left without keys), makes as many keys as
// both times and values have, and reads a slope the record lacks as 0.

#include <cstdint>
#include "Runtime/Animation/QuaternionCurve.h"
#include "Runtime/Filters/Mesh/PackedBitVector.h"

struct CompressedAnimationCurve
{
  LabeledString m_Path;
  PackedBitVectorInt m_Times;
  PackedBitVectorQuat m_Values;
  PackedBitVectorFloat m_Slopes;
  int32_t m_PreInfinity = kCurveWrapClamp;
  int32_t m_PostInfinity = kCurveWrapClamp;

  // Fills this record from the curve. Key times come back at least 0: a
  // curve that starts before 0 is shifted to start at 0.
  void CompressQuatCurve(const QuaternionCurve& curve);
  // Replaces the curve's keys, wrap rules and path; false (the curve left
  // without keys) when the record is refused.
  bool DecompressQuatCurve(QuaternionCurve& curve) const;

  BRIMO_DECLARE_SERIALIZE(CompressedAnimationCurve)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Path, "m_Path");
    transfer.Align();
    transfer.Transfer(m_Times, "m_Times");
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Slopes, "m_Slopes");
    transfer.Transfer(m_PreInfinity, "m_PreInfinity");
    transfer.Transfer(m_PostInfinity, "m_PostInfinity");
  }
};
