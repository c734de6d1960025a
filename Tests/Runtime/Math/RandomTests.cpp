/*
 * Pins down the random generator by its exact output and state, because the same seed must keep
 * giving the same sequence. It then checks the helpers that draw from it: the range ends they
 * reach and how many draws they use.
 */
#include <gtest/gtest.h>
#include "Runtime/Math/Random.h"

TEST(Xorshift128, KnownSequence)
{
  Xorshift128 r(1, 2, 3, 4);
  // t = 1 ^ (1 << 11) = 2049, and w = 4 ^ 2049 ^ (2049 >> 8) = 2061.
  EXPECT_EQ(r.Next(), 2061u);
  EXPECT_EQ(r.x, 2u);
  EXPECT_EQ(r.y, 3u);
  EXPECT_EQ(r.z, 4u);
  EXPECT_EQ(r.w, 2061u);
  EXPECT_EQ(r.Next(), 6175u);
  EXPECT_EQ(r.Next(), 4u);
}

TEST(Xorshift128, SeedingFollowsTheMultiplier)
{
  Xorshift128 r;
  r.SetSeed(0);
  EXPECT_EQ(r.x, 0u);
  EXPECT_EQ(r.y, 1u);
  EXPECT_EQ(r.z, 1812433254u);
  EXPECT_EQ(r.w, 1900727103u);

  for (const uint32_t seed : {1u, 12345u, 0xFFFFFFFFu, 1700000000u})
  {
    r.SetSeed(seed);
    EXPECT_EQ(r.x, seed);
    EXPECT_EQ(r.y, seed * 1812433253u + 1u);
    EXPECT_EQ(r.z, seed * 88293849u + 1812433254u);
    EXPECT_EQ(r.w, seed * 1790253981u + 1900727103u);
  }
}

TEST(Xorshift128, RangedFloatEndsAreExact)
{
  // x = 0 makes the new w equal w ^ (w >> 19).
  Xorshift128 zeros(0, 1, 1, 0);
  EXPECT_EQ(zeros.RangedFloat(3.0f, -7.0f), -7.0f);
  // 0x7FFFF0 >> 19 is 0xF, so the new w is 0x7FFFFF. With the low 23 bits all set the first
  // argument is returned, with all clear the second.
  Xorshift128 ones(0, 1, 1, 0x7FFFF0u);
  EXPECT_EQ(ones.RangedFloat(3.0f, -7.0f), 3.0f);

  Xorshift128 r(9, 8, 7, 6);
  for (int i = 0; i < 10000; ++i)
  {
    const float v = r.RangedFloat(2.0f, -1.0f);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 2.0f);
  }
}

TEST(Xorshift128, RandomPointInsideBox)
{
  Xorshift128 r(1, 2, 3, 4);
  Xorshift128 stepped = r;
  // A zero extent still uses three draws, so the generator's later output does not depend on the
  // box size.
  EXPECT_EQ(RandomPointInsideBox(r, {0, 0, 0}), Vector3f(0, 0, 0));
  stepped.Next();
  stepped.Next();
  stepped.Next();
  EXPECT_EQ(r.w, stepped.w);
  EXPECT_EQ(r.x, stepped.x);

  Xorshift128 a(5, 6, 7, 8), b(5, 6, 7, 8);
  const Vector3f p = RandomPointInsideBox(a, {1, 2, 3});
  // Drawn in separate statements because C++ leaves the evaluation order of function arguments
  // open.
  const float x = b.RangedFloat(-1, 1);
  const float y = b.RangedFloat(-2, 2);
  const float z = b.RangedFloat(-3, 3);
  EXPECT_EQ(p, Vector3f(x, y, z));
}
