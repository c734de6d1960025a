/*
 * Forwards script calls for clocks and random numbers to native code. The Time half goes through
 * two templates that take a TimeManager member function, so a missing manager is handled in one
 * place. The Random half draws from one shared generator, so a seed repeats its results only while
 * the order of calls stays the same.
 */
#include "Runtime/Export/TimeBindings.h"
#include "Runtime/Export/ManagerBindings.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Random.h"

#include <cmath>

namespace
{
  template<class Result>
  Result ReadTime(Result (TimeManager::*getter)() const) { return ReadManager(&GetTimeManagerPtr, getter); }

  // Value is deduced from the setter and from the argument, so the two types must match exactly or
  // the call does not compile.
  template<class Value>
  void WriteTime(void (TimeManager::*setter)(Value), Value value) { WriteManager(&GetTimeManagerPtr, setter, value); }
}

float Time_get_time() { return ReadTime(&TimeManager::GetTime); }
float Time_get_timeSinceLevelLoad() { return ReadTime(&TimeManager::GetTimeSinceLevelLoad); }
float Time_get_deltaTime() { return ReadTime(&TimeManager::GetDeltaTime); }
float Time_get_fixedTime() { return ReadTime(&TimeManager::GetFixedTime); }
float Time_get_fixedDeltaTime() { return ReadTime(&TimeManager::GetFixedDeltaTime); }
void Time_set_fixedDeltaTime(float value) { WriteTime(&TimeManager::SetFixedDeltaTime, value); }
float Time_get_maximumDeltaTime() { return ReadTime(&TimeManager::GetMaximumDeltaTime); }
void Time_set_maximumDeltaTime(float value) { WriteTime(&TimeManager::SetMaximumDeltaTime, value); }
float Time_get_smoothDeltaTime() { return ReadTime(&TimeManager::GetSmoothDeltaTime); }
float Time_get_timeScale() { return ReadTime(&TimeManager::GetTimeScale); }
void Time_set_timeScale(float value) { WriteTime(&TimeManager::SetTimeScale, value); }
int32_t Time_get_frameCount() { return ReadTime(&TimeManager::GetFrameCount); }
int32_t Time_get_renderedFrameCount() { return ReadTime(&TimeManager::GetRenderFrameCount); }
float Time_get_realtimeSinceStartup() { return ReadTime(&TimeManager::GetRealtimeSinceStartup); }
int32_t Time_get_captureFramerate() { return ReadTime(&TimeManager::GetCaptureFramerate); }
void Time_set_captureFramerate(int32_t value) { WriteTime(&TimeManager::SetCaptureFramerate, value); }

int32_t Random_get_seed()
{
  return static_cast<int32_t>(GetScriptingRandom().x);
}

void Random_set_seed(int32_t value)
{
  // The cast keeps the bits: a seed of -1 goes in as 4294967295, and the cast in get_seed turns
  // that back into -1.
  GetScriptingRandom().SetSeed(static_cast<uint32_t>(value));
}

float Random_Range(float min, float max)
{
  return GetScriptingRandom().RangedFloat(min, max);
}

int32_t Random_RandomRangeInt(int32_t min, int32_t max)
{
  return GetScriptingRandom().RangedInt(min, max);
}

float Random_get_value()
{
  return GetScriptingRandom().NextUnitFloat();
}

Vector3f Random_get_insideUnitSphere()
{
  return RandomInsideUnitSphere(GetScriptingRandom());
}

void Random_GetRandomUnitCircle(Vector2f* output)
{
  Xorshift128& random = GetScriptingRandom();
  const float angle = random.RangedFloat(0.0f, kTwoPI);
  // Area grows with the square of the radius, so the root spreads points evenly: a draw of 0.25
  // gives radius 0.5, which encloses a quarter of the disc.
  const float radius = std::pow(random.RangedFloat(0.0f, 1.0f), 0.5f);
  *output = Vector2f(radius * std::cos(angle), radius * std::sin(angle));
}

Vector3f Random_get_onUnitSphere()
{
  return RandomOnUnitSphere(GetScriptingRandom());
}

Quaternionf Random_get_rotation()
{
  Xorshift128& random = GetScriptingRandom();
  // One statement per draw fixes the order x, y, z, w; as arguments of a single call their order
  // would be the compiler's choice.
  const float x = random.RangedFloat(-1.0f, 1.0f);
  const float y = random.RangedFloat(-1.0f, 1.0f);
  const float z = random.RangedFloat(-1.0f, 1.0f);
  const float w = random.RangedFloat(-1.0f, 1.0f);
  const Quaternionf q = NormalizeSafeQuaternion(Quaternionf(x, y, z, w));
  // A quaternion and its negative are the same rotation, so (0.5, 0.5, 0.5, -0.5) leaves as (-0.5,
  // -0.5, -0.5, 0.5).
  return q.w < 0.0f ? Quaternionf(-q.x, -q.y, -q.z, -q.w) : q;
}
