#include "Runtime/Math/Random.h"

#include <ctime>

void Xorshift128::SetSeed(uint32_t seed)
{
  constexpr uint32_t kMultiplier = 1812433253u;
  x = seed;
  y = x * kMultiplier + 1u;
  z = y * kMultiplier + 1u;
  w = z * kMultiplier + 1u;
}

namespace
{
Xorshift128 MakeScriptingRandom()
{
  Xorshift128 state;
  state.SetSeed(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
  return state;
}

// Seeded here too so that code run without the player's start-up (tools,
// tests) never draws from an all-zero state.
Xorshift128 gScriptingRandom = MakeScriptingRandom();
}

void SeedScriptingRandomFromTime()
{
  gScriptingRandom = MakeScriptingRandom();
}

Xorshift128& GetScriptingRandom()
{
  return gScriptingRandom;
}
