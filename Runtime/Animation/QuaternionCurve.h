#pragma once
// A rotation curve of an animation clip: the path of the transform it moves
// and its quaternion keys with their wrap rules.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Utilities/LabeledString.h"

struct QuaternionCurve
{
  AnimationCurveQuat curve;
  LabeledString path;
};
