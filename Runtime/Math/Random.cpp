/*
 * Draws points on spheres, circles and triangles from a caller's Xorshift128, and holds the
 * process-wide generators. Each sampler takes a fixed number of draws, so a seed replays the same
 * points.
 */
#include "Runtime/Math/Random.h"
#include "Runtime/Math/FloatConversion.h"

#include <cmath>
#include <ctime>

namespace
{
Xorshift128 MakeScriptingRandom()
{
  Xorshift128 state;
  // Two starts within the same second get the same sequence.
  state.SetSeed(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
  return state;
}

// Holds the seed-0 state until start-up seeds it from the clock, so code run
// without the player's start-up (tools, tests) never draws from all zeros.
constinit Xorshift128 gScriptingRandom;
}

Vector3f RandomUnitVector(Xorshift128& state)
{
  // Equal bands of z cover equal areas of the sphere, so a uniform z does not crowd the poles.
  const float z = state.RangedFloat(-1.0f, 1.0f);
  const float angle = state.RangedFloat(0.0f, kTwoPI);
  const float r = std::sqrt(1.0f - z * z);
  return Vector3f(r * std::cos(angle), r * std::sin(angle), z);
}

Vector3f RandomPointInsideUnitSphere(Xorshift128& state)
{
  const Vector3f onSphere = RandomUnitVector(state);
  // Volume grows with the cube of the radius: a draw of 0.125 gives radius 0.5.
  return onSphere * std::pow(state.NextUnitFloat(), 0.33333334f);
}

Vector2f RandomPointOnUnitCircle(Xorshift128& state)
{
  const float angle = state.RangedFloat(0.0f, kTwoPI);
  return Vector2f(std::cos(angle), std::sin(angle));
}

Vector2f RandomPointInsideUnitCircle(Xorshift128& state)
{
  const Vector2f onCircle = RandomPointOnUnitCircle(state);
  return onCircle * std::pow(state.RangedFloat(0.0f, 1.0f), 0.5f);
}

Vector3f RandomBarycentricCoord(Xorshift128& state)
{
  float u = state.NextUnitFloat();
  float v = state.NextUnitFloat();
  // Draws 0.75 and 0.5 fold to 0.25 and 0.5, leaving 0.25.
  if (u + v > 1.0f)
  {
    u = 1.0f - u;
    v = 1.0f - v;
  }
  return Vector3f(u, v, 1.0f - u - v);
}

void SeedScriptingRandomFromTime()
{
  gScriptingRandom = MakeScriptingRandom();
}

Xorshift128& GetScriptingRandom()
{
  return gScriptingRandom;
}

namespace
{
struct SharedRandomStates
{
  Xorshift128 states[kSharedRandomStateCount];
  constexpr SharedRandomStates() { Reset(); }
  constexpr void Reset()
  {
    for (int32_t k = 0; k < kSharedRandomStateCount; ++k)
      states[k].SetSeed(static_cast<uint32_t>(k + 1));
  }
};

constinit SharedRandomStates gSharedRandomStates;
}

Xorshift128& GetSharedRandomState(int32_t k)
{
  // State k sits at index k − 1; a k outside 1 to 5 gets state 1.
  return gSharedRandomStates.states[k >= 1 && k <= kSharedRandomStateCount ? k - 1 : 0];
}

void ResetSharedRandomStates()
{
  gSharedRandomStates.Reset();
}
