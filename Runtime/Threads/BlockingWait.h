#pragma once
// Native waits of a thread attached to the managed runtime.
//
// Under cooperative (and hybrid) suspension the collector stops a running
// attached thread only when that thread polls, which it does inside runtime
// calls. A thread that blocks in native code while it counts as running can
// therefore stall a collection for as long as it waits; if it waits for the
// thread that collects, neither moves again. Such a thread runs each wait
// that may last inside a collector-safe region, and stays in the normal
// state otherwise: the runtime forbids calls into it from a safe region (its
// own locks, when contended, enter one again and abort).
//
// A thread opts in with SetThreadSafeRegionFunctions after it attaches (the
// runtime's main thread when the runtime starts); on other threads a
// blocking wait is a plain call. The functions take the thread into the safe
// region from whichever state it is in and back to that state.

// Enter returns the cookie that leave takes; stackData lies in the calling frame.
using EnterSafeRegionFunction = void* (*)(void** stackData);
using LeaveSafeRegionFunction = void (*)(void* cookie, void** stackData);

// For the calling thread; null functions (the default) turn it off.
void SetThreadSafeRegionFunctions(EnterSafeRegionFunction enter, LeaveSafeRegionFunction leave);
// Whether the calling thread waits in a safe region just now.
bool IsThreadInBlockingWait();

// Runs wait(context) inside a safe region when the thread opted in and is not
// in one already (a wait nested in a wait changes nothing).
void RunBlockingWait(void (*wait)(void* context), void* context);

template <class Wait>
void BlockingWait(Wait&& wait)
{
  RunBlockingWait([](void* context) { (*static_cast<Wait*>(context))(); }, &wait);
}

class Mutex;
// Takes the lock; only a contended lock waits inside a safe region.
void LockAsBlockingWait(Mutex& mutex);
