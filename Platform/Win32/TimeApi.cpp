/*
 * Counts the open timer resolution requests for each period under one lock and changes no real
 * timer. Each timeBeginPeriod needs a timeEndPeriod with the same value.
 */
#include "Platform/Win32/TimeApi.h"

#include <map>
#include <mutex>

namespace
{
constinit std::mutex gPeriodMutex;
// Built on first use (under the lock), so nothing runs before entry.
std::map<UINT, int32_t>& PeriodRequests()
{
  static std::map<UINT, int32_t> requests;
  return requests;
}
}

MMRESULT timeBeginPeriod(UINT periodMs)
{
  if (periodMs == 0)
    return TIMERR_NOCANDO;
  std::lock_guard<std::mutex> lock(gPeriodMutex);
  ++PeriodRequests()[periodMs];
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT periodMs)
{
  std::lock_guard<std::mutex> lock(gPeriodMutex);
  auto it = PeriodRequests().find(periodMs);
  // A count that drops to 0 stays in the map, so an ended period and one never begun must both be
  // refused.
  if (it == PeriodRequests().end() || it->second == 0)
    return TIMERR_NOCANDO;
  --it->second;
  return TIMERR_NOERROR;
}

int32_t GetTimerPeriodRequestCount(UINT periodMs)
{
  std::lock_guard<std::mutex> lock(gPeriodMutex);
  auto it = PeriodRequests().find(periodMs);
  return it == PeriodRequests().end() ? 0 : it->second;
}
