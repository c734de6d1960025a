#include "Platform/Win32/TimeApi.h"

#include <map>
#include <mutex>

namespace
{
std::mutex gPeriodMutex;
std::map<UINT, int32_t> gPeriodRequests;
}

MMRESULT timeBeginPeriod(UINT periodMs)
{
  if (periodMs == 0)
    return TIMERR_NOCANDO;
  std::lock_guard<std::mutex> lock(gPeriodMutex);
  ++gPeriodRequests[periodMs];
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT periodMs)
{
  std::lock_guard<std::mutex> lock(gPeriodMutex);
  auto it = gPeriodRequests.find(periodMs);
  if (it == gPeriodRequests.end() || it->second == 0)
    return TIMERR_NOCANDO;
  --it->second;
  return TIMERR_NOERROR;
}

int32_t GetTimerPeriodRequestCount(UINT periodMs)
{
  std::lock_guard<std::mutex> lock(gPeriodMutex);
  auto it = gPeriodRequests.find(periodMs);
  return it == gPeriodRequests.end() ? 0 : it->second;
}
