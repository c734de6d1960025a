#pragma once
// Thread: the one wrapper for every thread the engine starts itself (job
// workers, the preload thread, the graphics worker, downloads, ...). Each gets
// a temporary allocator of its own while its entry runs, an optional name and
// a best-effort priority.
//
// Names: the kernel keeps only 15 characters of a thread name, which is what a
// debugger or `top` shows; the engine keeps the full name (GetName,
// GetCurrentThreadName) for its own logs. Owners set name and priority before
// Run; an entry function that loops polls IsQuitSignaled.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include "Runtime/Threads/Mutex.h"

typedef pthread_t ThreadId;

// Engine priorities. Any other value is taken as a platform priority
// (-15 idle ... 15 time critical) and applied unchanged.
enum ThreadPriority : int32_t
{
  kLowPriority = 0,
  kBelowNormalPriority = 1,
  kNormalPriority = 2,
  kHighPriority = 4
};

class Thread
{
public:
  typedef void* (*EntryFunction)(void* userData);

  Thread();
  // Logs "Thread was not cleaned up!" when the thread was never joined.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread; stackSize 0 takes the default. The entry's result
  // becomes the thread's exit value.
  void Run(EntryFunction entry, void* userData, size_t stackSize = 0);
  // Waits without time limit for the thread to end, after asking it to quit
  // when signalQuit is set. Does nothing for a thread that was never started.
  void WaitForExit(bool signalQuit = true);

  bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
  void SignalQuit() { m_QuitRequested.store(true, std::memory_order_release); }
  bool IsQuitSignaled() const { return m_QuitRequested.load(std::memory_order_acquire); }

  // Applied at once to a running thread, otherwise when it starts.
  void SetPriority(int32_t priority);
  int32_t GetPriority() const { return m_Priority; }

  // The name is not copied: it must outlive the thread (names are literals).
  void SetName(const char* name) { m_Name = name; }
  const char* GetName() const { return m_Name; }

  // The OS thread, valid from Run until WaitForExit.
  ThreadId GetThreadId() const { return m_Thread; }
  void* GetUserData() const { return m_UserData; }
  // The exit value, once WaitForExit has returned.
  void* GetExitValue() const { return m_ExitValue; }

  // Sleeps for the seconds times 1000 milliseconds, truncated.
  static void Sleep(double seconds);
  static ThreadId GetCurrentThreadID();
  static bool EqualsCurrentThreadID(ThreadId id);
  // The full engine name of the calling thread, or null for a thread the engine did not name.
  static const char* GetCurrentThreadName();
  // The kernel's nice value a priority maps to, relative to the process's own.
  static int32_t PriorityToNiceOffset(int32_t priority);

  // The main thread's id, taken during static construction (on the main thread).
  static ThreadId mainThreadId;

private:
  static void* RunThreadWrapper(void* self);
  void ApplyPriority();

  pthread_t m_Thread;
  bool m_HasHandle;
  int32_t m_SystemThreadId;          // the kernel's id, for priorities; 0 until the thread runs
  void* m_UserData;
  void* m_ExitValue;
  EntryFunction m_Entry;
  std::atomic<bool> m_Running;
  std::atomic<bool> m_QuitRequested;
  int32_t m_Priority;
  const char* m_Name;
  Mutex m_PriorityLock;              // orders the start-up priority against SetPriority
};

// Whether the calling thread is the one with this id.
bool IsCurrentThread(ThreadId id);
bool CurrentThreadIsMainThread();

// The logical processors this process may run on (its CPU affinity, which a
// container or taskset narrows below the machine's count); at least 1.
int32_t GetProcessorCount();

// Names a thread for debuggers: the first 15 characters reach the kernel.
// Only the calling thread's engine name (GetCurrentThreadName) changes with it.
void SetThreadDebuggerName(ThreadId id, const char* name);
