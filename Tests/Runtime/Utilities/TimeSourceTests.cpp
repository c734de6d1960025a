/*
 * Checks how raw clock readings become seconds and nanoseconds. A TimeSource gets its readers and
 * its frequency from outside, so the tests feed it numbers they set by hand and elapsed time is
 * exact. Time counts from the reading at construction, so the fakes are set before the source is
 * built.
 */
#include <gtest/gtest.h>
#include "Runtime/Utilities/TimeSource.h"

namespace
{
// The readers take no arguments, so their values live here. They carry over from one test to the
// next.
uint64_t gFakeCounter = 0;
uint64_t gFakeMilliseconds = 0;
uint64_t ReadFakeCounter() { return gFakeCounter; }
uint64_t ReadFakeMilliseconds() { return gFakeMilliseconds; }
}

TEST(TimeSource, StartsAtZeroAndFollowsTheCounter)
{
  gFakeCounter = 5000000;
  TimeSource source(&ReadFakeCounter, 10000000, &ReadFakeMilliseconds);   // 10 MHz
  EXPECT_TRUE(source.UsesPerformanceCounter());
  EXPECT_EQ(0.0, source.GetTimeSinceStartup());
  gFakeCounter += 25000000;
  EXPECT_DOUBLE_EQ(2.5, source.GetTimeSinceStartup());
  EXPECT_DOUBLE_EQ(2.5, source.GetTimeSinceStartup());
  // The argument is an earlier reading and not a length: 30000000 - 5000000 = 25000000.
  EXPECT_EQ(25000000u, source.GetPerformanceCounterElapsed(5000000));
  EXPECT_EQ(1000000000u, source.PerformanceCounterToNanoseconds(10000000)) << "one second of ticks";
}

TEST(TimeSource, WithoutACounterUsesTheMillisecondTimer)
{
  gFakeMilliseconds = 123456;
  // A frequency of 0 selects the millisecond timer.
  TimeSource source(&ReadFakeCounter, 0, &ReadFakeMilliseconds);
  EXPECT_FALSE(source.UsesPerformanceCounter());
  EXPECT_EQ(0.0, source.GetTimeSinceStartup());
  gFakeMilliseconds += 1;
  EXPECT_DOUBLE_EQ(0.001, source.GetTimeSinceStartup());
}

TEST(TimeSource, NanosecondConversionIsExactPastTheNaiveOverflow)
{
  // ticks * 1e9 passes 2^64 at about 1.8e10 ticks.
  struct Case { uint64_t ticks, frequency, nanoseconds; };
  // UINT64_MAX at 1 GHz must come back unchanged, which a plain 64-bit product cannot do.
  // Fractions are cut off: 7 ticks at 3 Hz are 2333333333.33 ns.
  const Case cases[] = {
    {1000000000u, 1000000000u, 1000000000u},
    {18446744074u, 1000000000u, 18446744074u},                 // just past 2^64 / 1e9
    {UINT64_MAX, 1000000000u, UINT64_MAX},
    {1000000000000u, 10000000u, 100000000000000u},             // a day of 10 MHz ticks
    {uint64_t(3579545u) * 86400u * 30u, 3579545u, uint64_t(86400000000000u) * 30u},
    {UINT64_MAX / 3u, 3000000000u, 2049638230412172401u},      // floor((2^64-1)/3 * 1e9 / 3e9)
    {7u, 3u, 2333333333u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.nanoseconds, TicksToNanoseconds(c.ticks, c.frequency)) << c.ticks << " at " << c.frequency;
}

TEST(TimeSource, ProcessClockIsMonotonic)
{
  // Only ordering is checked: no test depends on how much time passes.
  double a = GetTimeSinceStartup();
  double b = GetTimeSinceStartup();
  // Two calls may fall on the same reading, so equality is allowed.
  EXPECT_LE(a, b);
  uint64_t start = GetPerformanceCounter();
  EXPECT_LE(start, GetPerformanceCounter());
  // Holds where the process counter ticks once per nanosecond.
  EXPECT_EQ(1000000000u, PerformanceCounterToNanoseconds(1000000000u));
}
