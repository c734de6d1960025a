#pragma once
// SIGINT and SIGTERM close the player the way closing its window does: the
// signal is noted, and the next pump of the message queue posts WM_CLOSE to
// the player's window (or the quit message when no window exists yet), so
// scripts and the engine shut down in order.

#include "Platform/Win32/Win32Backend.h"

void InstallCloseSignalHandlers();

class CloseSignalSource : public Win32EventSource
{
public:
  void PumpEvents() override;
  // A waiting queue looks for a noted signal this often.
  int32_t GetPollIntervalMs() const override { return 50; }
};

// Notes a close request as the signal handler does (for tests).
void RequestCloseFromSignal();
