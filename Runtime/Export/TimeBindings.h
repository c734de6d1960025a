#pragma once
// The native side of BrimoEngine.Time (the time manager's clocks, caps and
// counters) and BrimoEngine.Random (the scripts' process-wide generator).
// Before the time manager exists (or after it is gone) the Time getters
// answer zero and the setters do nothing.

#include <cstdint>
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

float Time_get_time();
float Time_get_timeSinceLevelLoad();
float Time_get_deltaTime();
float Time_get_fixedTime();
float Time_get_fixedDeltaTime();
// Clamped to 0.0001 .. 10; the maximum delta rises to at least the step.
void Time_set_fixedDeltaTime(float value);
float Time_get_maximumDeltaTime();
// Never below the fixed step.
void Time_set_maximumDeltaTime(float value);
float Time_get_smoothDeltaTime();
float Time_get_timeScale();
// 100 or more, and not a number, are refused with an error.
void Time_set_timeScale(float value);
int32_t Time_get_frameCount();
int32_t Time_get_renderedFrameCount();
float Time_get_realtimeSinceStartup();
int32_t Time_get_captureFramerate();
void Time_set_captureFramerate(int32_t value);

// The generator's x word: what was seeded only until the first draw.
int32_t Random_get_seed();
void Random_set_seed(int32_t value);
// Either bound may be the larger; both ends can come out.
float Random_Range(float min, float max);
// From min towards max, max itself excluded; min when they are equal.
int32_t Random_RandomRangeInt(int32_t min, int32_t max);
float Random_get_value();
Vector3f Random_get_insideUnitSphere();
void Random_GetRandomUnitCircle(Vector2f* output);
Vector3f Random_get_onUnitSphere();
// A unit quaternion with w never negative.
Quaternionf Random_get_rotation();
