/*
 * Turns termination signals into ordinary window messages. The handler only adds to an atomic
 * counter, since little else is allowed in signal context; PumpEvents later drains that counter on
 * the pumping thread and does the logging and posting there.
 */
#include "PlatformDependent/WinPlayer/CloseSignal.h"
#include "PlatformDependent/WinPlayer/WinMain.h"
#include "PlatformDependent/Win/BatchModeWindow.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<int32_t> gPendingCloses{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the signal handler needs a lock-free counter");

void OnCloseSignal(int)
{
  gPendingCloses.fetch_add(1);
}

HWND CloseTarget()
{
  if (gMainWindow != nullptr)
    return gMainWindow;
  if (gBatchModeWindow != nullptr)
    return gBatchModeWindow->GetWindowHandle();
  return nullptr;
}
}

void InstallCloseSignalHandlers()
{
  struct sigaction action{};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void RequestCloseFromSignal()
{
  gPendingCloses.fetch_add(1);
}

void CloseSignalSource::PumpEvents()
{
  // The exchange takes the whole count at once, so a signal that arrives during the loop waits for
  // the next pump. Two noted signals give two close requests.
  for (int32_t n = gPendingCloses.exchange(0); n > 0; --n)
  {
    // The log tells why the player ended.
    LogString("Close requested by a signal");
    HWND target = CloseTarget();
    if (target != nullptr)
      PostMessageW(target, WM_CLOSE, 0, 0);
    else
      PostQuitMessage(0);
  }
}
