#pragma once
// The engine's vectors as the audio kit takes them: the same three floats,
// another type. Named apart from the physics kit's ToKit, which takes the
// same engine vector.

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Math/Vector3.h"

inline AudioKit::Vector ToAudioKit(const Vector3f& v) { return AudioKit::Vector{v.x, v.y, v.z}; }
