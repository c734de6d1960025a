/*
 * Reads the kernel's monotonic clock and serves it as seconds since first use or as raw ticks. The
 * free functions forward to one process-wide TimeSource, built on first request with a nanosecond
 * counter and a millisecond fallback. Only m_Start changes after construction, set by the first
 * GetTimeSinceStartup call; raw tick readings do not depend on it.
 */
#include "Runtime/Utilities/TimeSource.h"
#include <ctime>

namespace
{
uint64_t ReadMonotonicNanoseconds()
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t ReadMillisecondTimer()
{
  return ReadMonotonicNanoseconds() / 1000000u;
}

constexpr uint64_t kAllOnes = ~uint64_t(0);

TimeSource& GetProcessTimeSource()
{
  static TimeSource source(&ReadMonotonicNanoseconds, 1000000000u, &ReadMillisecondTimer);
  return source;
}
}

uint64_t TicksToNanoseconds(uint64_t ticks, uint64_t frequency)
{
  // The product needs up to 94 bits before the division.
  __extension__ typedef unsigned __int128 uint128;
  return uint64_t(uint128(ticks) * 1000000000u / frequency);
}

TimeSource::TimeSource(ReadFunction counter, uint64_t counterFrequency, ReadFunction millisecondTimer)
  : m_Counter(counter),
    m_MillisecondTimer(millisecondTimer),
    m_Frequency(counterFrequency),
    m_Start(kAllOnes),
    m_SecondsPerTick(counterFrequency != 0 ? 1.0 / double(counterFrequency) : 0.001)
{
}

uint64_t TimeSource::ReadStartClock() const
{
  return m_Frequency != 0 ? m_Counter() : m_MillisecondTimer();
}

double TimeSource::GetTimeSinceStartup()
{
  uint64_t now = ReadStartClock();
  // kAllOnes marks a start not yet taken. The free GetTimeSinceStartup makes its first call inside
  // a static initializer, so this write is done before later calls through it read m_Start.
  if (m_Start == kAllOnes)
    m_Start = now;
  return double(int64_t(now - m_Start)) * m_SecondsPerTick;
}

uint64_t TimeSource::PerformanceCounterToNanoseconds(uint64_t ticks) const
{
  // Without a counter frequency, ticks count as milliseconds: 1 tick becomes 1,000,000 ns.
  return TicksToNanoseconds(ticks, m_Frequency != 0 ? m_Frequency : 1000u);
}

double GetTimeSinceStartup()
{
  // The process clock starts at its first use; C++ makes that first use
  // thread-safe, so no caller needs to be first.
  static const bool started = (GetProcessTimeSource().GetTimeSinceStartup(), true);
  (void)started;
  return GetProcessTimeSource().GetTimeSinceStartup();
}

uint64_t GetPerformanceCounter()
{
  return GetProcessTimeSource().GetPerformanceCounter();
}

uint64_t GetPerformanceCounterElapsed(uint64_t start)
{
  return GetProcessTimeSource().GetPerformanceCounterElapsed(start);
}

uint64_t PerformanceCounterToNanoseconds(uint64_t ticks)
{
  return GetProcessTimeSource().PerformanceCounterToNanoseconds(ticks);
}
