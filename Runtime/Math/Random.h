#pragma once
// Xorshift128: the engine's one pseudo-random generator. The script API draws
// from one process-wide state; each particle system keeps a state of its own.
// A state is not locked: each is used by one thread.

#include <cstdint>
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Xorshift128
{
public:
  uint32_t x, y, z, w;

  constexpr Xorshift128() : x(0), y(0), z(0), w(0) { SetSeed(0); }
  constexpr Xorshift128(uint32_t inX, uint32_t inY, uint32_t inZ, uint32_t inW) : x(inX), y(inY), z(inZ), w(inW) {}

  // x = seed and each further word = previous · 1812433253 + 1 (mod 2³²), so no
  // seed gives the all-zero state.
  constexpr void SetSeed(uint32_t seed)
  {
    constexpr uint32_t kMultiplier = 1812433253u;
    x = seed;
    y = x * kMultiplier + 1u;
    z = y * kMultiplier + 1u;
    w = z * kMultiplier + 1u;
  }

  uint32_t Next()
  {
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }

  // One step: the low 23 bits of the new word over 2²³ − 1, so 0 and 1 are
  // both reachable.
  float NextUnitFloat()
  {
    return static_cast<float>(Next() & 0x7FFFFFu) * (1.0f / 8388607.0f);
  }

  // r·first + (1 − r)·second with r in [0, 1] on 2²³ evenly spaced steps,
  // both ends included; either bound may be the larger.
  float RangedFloat(float first, float second)
  {
    const float r = NextUnitFloat();
    return r * first + (1.0f - r) * second;
  }

  // min without a draw when the bounds are equal; otherwise one word, taken
  // modulo the distance between the bounds and stepped from min towards max,
  // so max itself is never returned. Unsigned arithmetic: the full int range
  // neither overflows nor divides by zero.
  int32_t RangedInt(int32_t min, int32_t max)
  {
    if (min == max)
      return min;
    const uint32_t from = static_cast<uint32_t>(min);
    const uint32_t to = static_cast<uint32_t>(max);
    if (min < max)
      return static_cast<int32_t>(from + Next() % (to - from));
    return static_cast<int32_t>(from - Next() % (from - to));
  }
};

// A uniform point on the unit sphere: z, then the angle around it.
Vector3f RandomUnitVector(Xorshift128& state);
// A uniform point in the unit ball: a point on the sphere, then its radius
// (the cube root of one draw).
Vector3f RandomPointInsideUnitSphere(Xorshift128& state);
// The script API's names for the same two draws.
inline Vector3f RandomOnUnitSphere(Xorshift128& state) { return RandomUnitVector(state); }
inline Vector3f RandomInsideUnitSphere(Xorshift128& state) { return RandomPointInsideUnitSphere(state); }
// A uniform point on the unit circle (x, y): one angle.
Vector2f RandomPointOnUnitCircle(Xorshift128& state);
// A uniform point in the unit disc: a point on the circle, then the square
// root of one draw as its radius.
Vector2f RandomPointInsideUnitCircle(Xorshift128& state);
// Uniform barycentric coordinates of a point in a triangle: two draws, folded
// back into the triangle when their sum passes 1; the three sum to 1.
Vector3f RandomBarycentricCoord(Xorshift128& state);
// An int in [min, max) (or (max, min] when max < min); min without a draw
// when the two are equal.
inline int32_t RandomRange(Xorshift128& state, int32_t min, int32_t max) { return state.RangedInt(min, max); }

// A uniform point in the box ±extents, drawn x, then y, then z.
inline Vector3f RandomPointInsideBox(Xorshift128& state, const Vector3f& extents)
{
  const float x = state.RangedFloat(-extents.x, extents.x);
  const float y = state.RangedFloat(-extents.y, extents.y);
  const float z = state.RangedFloat(-extents.z, extents.z);
  return Vector3f(x, y, z);
}

// The process-wide state of the script API, seeded before entry from the low
// 32 bits of the calendar time. Main thread only.
Xorshift128& GetScriptingRandom();
// Seeds the process-wide state from the calendar time (start-up).
void SeedScriptingRandomFromTime();

// The engine's five shared states: 1 drives the cloth simulation, 2 to 5 the
// legacy particle animator, the ellipsoid emitter, the mesh emitter and the
// emitter base. State k starts seeded with k; level loads put them back.
inline constexpr int32_t kSharedRandomStateCount = 5;
// k from 1 to 5.
Xorshift128& GetSharedRandomState(int32_t k);
void ResetSharedRandomStates();
