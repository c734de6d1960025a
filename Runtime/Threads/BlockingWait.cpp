#include "Runtime/Threads/BlockingWait.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
thread_local EnterSafeRegionFunction tEnter = nullptr;
thread_local LeaveSafeRegionFunction tLeave = nullptr;
thread_local bool tInSafeRegion = false;
}

void SetThreadSafeRegionFunctions(EnterSafeRegionFunction enter, LeaveSafeRegionFunction leave)
{
  tEnter = enter != nullptr && leave != nullptr ? enter : nullptr;
  tLeave = tEnter != nullptr ? leave : nullptr;
}

bool IsThreadInBlockingWait()
{
  return tInSafeRegion;
}

// The runtime copies the stack between its own frame and stackData when the
// region starts; with the address sanitizer that range must hold no poisoned
// guard zones, so this frame is not instrumented (the wait runs below it).
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address"), noinline))
#endif
void RunBlockingWait(void (*wait)(void* context), void* context)
{
  if (tEnter == nullptr || tInSafeRegion)
  {
    wait(context);
    return;
  }
  void* stackData = nullptr;
  void* cookie = tEnter(&stackData);
  tInSafeRegion = true;
  wait(context);
  tInSafeRegion = false;
  tLeave(cookie, &stackData);
}

void LockAsBlockingWait(Mutex& mutex)
{
  if (!mutex.TryLock())
    BlockingWait([&mutex] { mutex.Lock(); });
}
