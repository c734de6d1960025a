#pragma once
// Test bindings of the binding conventions. Value types carry a pattern: the
// k-th float field is k + 1.5 + shift (Color32: byte k is k + 1 + shift; a
// layer mask 0x80000001 + shift); arguments must arrive with shift 0 (echo)
// or 3 (setter), results leave with shift 1 (echo) or 2 (getter). Every
// argument that arrives without its pattern counts as a mismatch.

#include <cstdint>
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Scripting/ScriptingValueTypes.h"

using FixtureKeyframe = KeyframeTpl<float>;

// The texts RecordAddress raises with, by index.
inline constexpr int32_t kFixtureRecordTextCount = 6;
const char* FixtureRecordText(int32_t index);
