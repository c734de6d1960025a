#pragma once
// Timer resolution requests. Sleeps and waits here are already precise to well
// under a millisecond, so a request only has to be balanced.

#include "Platform/Win32/WinTypes.h"

typedef UINT MMRESULT;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

MMRESULT timeBeginPeriod(UINT periodMs);
MMRESULT timeEndPeriod(UINT periodMs);
// Number of requests still open for that period (for checks and tests).
int32_t GetTimerPeriodRequestCount(UINT periodMs);
