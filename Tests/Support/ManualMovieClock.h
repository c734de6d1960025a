#pragma once
// A movie clock the test or fuzz target moves by hand.

#include "Runtime/Video/MoviePlayback.h"

class ManualMovieClock final : public MovieTimeSource
{
public:
  double GetRealtime() const override { return realtime; }
  double GetFrameTime() const override { return frameTime; }
  int32_t GetCaptureFramerate() const override { return captureFramerate; }

  double realtime = 0.0;
  double frameTime = 0.0;
  int32_t captureFramerate = 0;
};
