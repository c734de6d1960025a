#pragma once
// The process's one monotonic clock: seconds since the first time anyone
// asked, and raw performance-counter readings with their exact conversion to
// nanoseconds for short measurements.
//
// The counter is the kernel's monotonic clock in nanoseconds. A millisecond
// timer stands in where no high-resolution counter exists. TimeSource takes
// both as functions so tests can drive it with a fake counter; the free
// functions below use the real clock.

#include <cstdint>

class TimeSource
{
public:
  typedef uint64_t (*ReadFunction)();

  // counterFrequency 0 means there is no high-resolution counter: the
  // millisecond timer is used instead.
  TimeSource(ReadFunction counter, uint64_t counterFrequency, ReadFunction millisecondTimer);

  // Seconds since this call was first made; the first call returns about 0.
  double GetTimeSinceStartup();
  uint64_t GetPerformanceCounter() const { return m_Counter(); }
  uint64_t GetPerformanceCounterElapsed(uint64_t start) const { return m_Counter() - start; }
  // ticks * 1e9 / frequency, exact for every tick count whose result fits 64 bits.
  uint64_t PerformanceCounterToNanoseconds(uint64_t ticks) const;
  uint64_t GetPerformanceCounterFrequency() const { return m_Frequency; }
  bool UsesPerformanceCounter() const { return m_Frequency != 0; }

private:
  uint64_t ReadStartClock() const;

  ReadFunction m_Counter;
  ReadFunction m_MillisecondTimer;
  uint64_t m_Frequency;
  uint64_t m_Start;
  double m_SecondsPerTick;
};

// Exact ticks * 1e9 / frequency (frequency > 0); wide arithmetic, so no
// overflow past 2^64 / 1e9 ticks.
uint64_t TicksToNanoseconds(uint64_t ticks, uint64_t frequency);

double GetTimeSinceStartup();
uint64_t GetPerformanceCounter();
uint64_t GetPerformanceCounterElapsed(uint64_t start);
uint64_t PerformanceCounterToNanoseconds(uint64_t ticks);
