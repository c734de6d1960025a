#pragma once
// Curve operations that work on whole curves: tangents, time scaling, keys
// made on the curve at a time, merging a float curve into one component of a
// vector or quaternion curve, cutting a curve to a frame range and closing
// its loop. Animation clips call them when they build and cut their curves;
// scripts reach the tangent operations through the curve bindings.
//
// Each operation invalidates the caches of the curve it changes. Indices and
// frame rates that come from callers are checked: an index outside the keys
// changes nothing, a frame rate that is not finite and above 0 cuts nothing.

#include "Runtime/Animation/AnimationCurve.h"

// First key in [first, last) whose time is not less than t.
template<class Key>
const Key* KeyLowerBound(const Key* first, const Key* last, float t)
{
  size_t count = size_t(last - first);
  while (count > 0)
  {
    const size_t half = count / 2;
    if (first[half].time < t)
    {
      first += half + 1;
      count -= half + 1;
    }
    else
      count = half;
  }
  return first;
}

// Times multiplied by factor, slopes divided by it.
void ScaleCurveTime(AnimationCurve& curve, float factor);

// Key i's in and out slope from its neighbours' secants: bias 0 averages them,
// 1 takes the incoming one only, -1 the outgoing one only. An end key whose
// neighbour shares its time gets slope 0.
void RecalculateSplineSlope(AnimationCurve& curve, int i, float bias);
void RecalculateSplineSlope(AnimationCurveVec3& curve, int i, float bias);
void RecalculateSplineSlope(AnimationCurveQuat& curve, int i, float bias);

// Flips quaternions into the hemisphere of their predecessor (the first key's
// predecessor is the last key), then smooths every slope.
void EnsureQuaternionContinuityAndRecalculateSlope(AnimationCurveQuat& curve);

// A key at time t with the value and derivative of the segment lhs..rhs there,
// so inserting it leaves the curve's shape unchanged.
template<class T>
KeyframeTpl<T> SplitKeyframe(const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs, float t);

// SplitKeyframe of the segment holding t. Outside the open key range: the
// nearer end key, moved to t with zero slopes (a zero key for no keys).
template<class T>
KeyframeTpl<T> KeyframeAtTime(const AnimationCurveTpl<T>& curve, float t);

// The segment of keys (at least 2) holding t, searched from hint first;
// callers keep the result as their next hint.
template<class T>
int FindSegmentCached(const AnimationCurveTpl<T>& curve, int hint, float t);

// Writes source into component `component` of target, adding keys where
// either curve has one; the other components keep their old curve.
template<class T>
void MergeComponentCurve(const AnimationCurve& source, int component, AnimationCurveTpl<T>& target);

// Keeps frames [firstFrame, lastFrame] at rate and shifts them so that
// firstFrame lies at time 0. False (the curve emptied) when no range remains;
// false with the curve unchanged when rate is not finite and above 0.
template<class T>
bool CutCurveToFrameRange(AnimationCurveTpl<T>& curve, int firstFrame, int lastFrame, float rate);

// Appends a copy of the first key at frames / rate and smooths the seam.
template<class T>
void CloseCurveLoop(AnimationCurveTpl<T>& curve, int64_t frames, float rate);

// Flips the last quaternion next to its predecessor and smooths the seam.
void EnsureLoopEndContinuity(AnimationCurveQuat& curve);

// Key i's slopes from its neighbours, the ends wrapping round to each other.
template<class T>
void RecalculateLoopSlope(AnimationCurveTpl<T>& curve, int i, float bias);

// Index of the first key at or after (last key at or before) frame, -1 for none.
template<class T>
int FindFirstKeyAtOrAfterFrame(const AnimationCurveTpl<T>& curve, int frame, float rate);
template<class T>
int FindLastKeyAtOrBeforeFrame(const AnimationCurveTpl<T>& curve, int frame, float rate);
