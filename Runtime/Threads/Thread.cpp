#include "Runtime/Threads/Thread.h"
#include <cerrno>
#include <cstring>
#include <ctime>
#include <csignal>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
thread_local const char* tCurrentThreadName = nullptr;

// Stack allocator of every engine thread's temporary labels.
constexpr size_t kThreadTempAllocatorSize = 128 * 1024;

// Platform priorities of the engine levels: lowest -2, below normal -1,
// normal 0, highest 2.
int32_t PlatformPriority(int32_t priority)
{
  switch (priority)
  {
    case kLowPriority: return -2;
    case kBelowNormalPriority: return -1;
    case kNormalPriority: return 0;
    case kHighPriority: return 2;
    default: return priority;
  }
}

int32_t CurrentSystemThreadId()
{
  return int32_t(syscall(SYS_gettid));
}

// Signals of a thread that ran out of stack can only be handled on another
// one: each engine thread gets an alternate signal stack of its own, with an
// unmapped guard page below it, for as long as its entry runs.
constexpr size_t kSignalStackSize = 64 * 1024;
constexpr size_t kSignalStackGuard = 4096;

class ThreadSignalStack
{
public:
  ThreadSignalStack()
  {
    void* mapping = mmap(nullptr, kSignalStackGuard + kSignalStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
      return;
    m_Mapping = mapping;
    mprotect(mapping, kSignalStackGuard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + kSignalStackGuard;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, &m_Previous) != 0)
    {
      munmap(m_Mapping, kSignalStackGuard + kSignalStackSize);
      m_Mapping = nullptr;
    }
  }

  ~ThreadSignalStack()
  {
    if (m_Mapping == nullptr)
      return;
    // The stack the thread had before (a sanitizer's) comes back, but only
    // while this one is still in place: code the thread ran may have put
    // another one there, which is then its owner's to take down.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(m_Mapping) + kSignalStackGuard)
    {
      stack_t restored = m_Previous;
      if ((restored.ss_flags & SS_DISABLE) != 0 || restored.ss_sp == nullptr)
        restored = stack_t{nullptr, SS_DISABLE, 0};
      restored.ss_flags &= SS_DISABLE;
      sigaltstack(&restored, nullptr);
    }
    munmap(m_Mapping, kSignalStackGuard + kSignalStackSize);
  }

  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
  void* m_Mapping = nullptr;
  stack_t m_Previous{};
};
}

ThreadId Thread::mainThreadId = pthread_self();

Thread::Thread()
  : m_Thread(),
    m_HasHandle(false),
    m_SystemThreadId(0),
    m_UserData(nullptr),
    m_ExitValue(nullptr),
    m_Entry(nullptr),
    m_Running(false),
    m_QuitRequested(false),
    m_Priority(kNormalPriority),
    m_Name(nullptr)
{
}

Thread::~Thread()
{
  if (IsRunning() || m_HasHandle)
    ErrorString("Thread was not cleaned up!");
}

void Thread::Run(EntryFunction entry, void* userData, size_t stackSize)
{
  m_UserData = userData;
  m_Entry = entry;
  m_ExitValue = nullptr;
  m_QuitRequested.store(false, std::memory_order_relaxed);
  m_Running.store(true, std::memory_order_release);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize != 0)
  {
    size_t minimum = size_t(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, stackSize < minimum ? minimum : stackSize);
  }
  m_HasHandle = pthread_create(&m_Thread, &attr, &Thread::RunThreadWrapper, this) == 0;
  pthread_attr_destroy(&attr);
  // A thread that could not be made never runs.
  if (!m_HasHandle)
    m_Running.store(false, std::memory_order_release);
}

void* Thread::RunThreadWrapper(void* self)
{
  Thread* thread = static_cast<Thread*>(self);
  ThreadSignalStack signalStack;
  MemoryManager::ThreadInitialize(kThreadTempAllocatorSize);
  if (thread->m_Name != nullptr)
    SetThreadDebuggerName(pthread_self(), thread->m_Name);
  {
    Mutex::AutoLock lock(thread->m_PriorityLock);
    thread->m_SystemThreadId = CurrentSystemThreadId();
    if (thread->m_Priority != kNormalPriority)
      thread->ApplyPriority();
  }
  void* result = thread->m_Entry(thread->m_UserData);
  thread->m_ExitValue = result;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  thread->m_Running.store(false, std::memory_order_seq_cst);
  MemoryManager::ThreadCleanup();
  tCurrentThreadName = nullptr;
  return result;
}

void Thread::WaitForExit(bool signalQuit)
{
  if (IsRunning() && signalQuit)
    SignalQuit();
  if (m_HasHandle)
  {
    pthread_join(m_Thread, nullptr);
    m_HasHandle = false;
  }
  if (IsRunning())
    ErrorString("Thread shouldn't be running anymore");
  m_Running.store(false, std::memory_order_release);
  Mutex::AutoLock lock(m_PriorityLock);
  m_SystemThreadId = 0;
}

void Thread::SetPriority(int32_t priority)
{
  Mutex::AutoLock lock(m_PriorityLock);
  bool changed = priority != m_Priority;
  m_Priority = priority;
  if (changed && m_SystemThreadId != 0 && IsRunning())
    ApplyPriority();
}

int32_t Thread::PriorityToNiceOffset(int32_t priority)
{
  // Five nice steps per platform level; the kernel clamps to -20..19.
  return -5 * PlatformPriority(priority);
}

void Thread::ApplyPriority()
{
  // Best effort: raising a priority needs a privilege most processes lack,
  // and then the thread simply keeps its current one.
  errno = 0;
  int32_t processNice = getpriority(PRIO_PROCESS, id_t(getpid()));
  if (errno != 0)
    return;
  int32_t nice = processNice + PriorityToNiceOffset(m_Priority);
  nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
  setpriority(PRIO_PROCESS, id_t(m_SystemThreadId), nice);
}

void Thread::Sleep(double seconds)
{
  int64_t milliseconds = int64_t(seconds * 1000.0);
  if (milliseconds <= 0)
  {
    sched_yield();
    return;
  }
  timespec request = {time_t(milliseconds / 1000), int64_t(milliseconds % 1000) * 1000000};
  while (nanosleep(&request, &request) != 0 && errno == EINTR)
  {
  }
}

ThreadId Thread::GetCurrentThreadID()
{
  return pthread_self();
}

bool Thread::EqualsCurrentThreadID(ThreadId id)
{
  return pthread_equal(id, pthread_self()) != 0;
}

const char* Thread::GetCurrentThreadName()
{
  return tCurrentThreadName;
}

bool IsCurrentThread(ThreadId id)
{
  return Thread::EqualsCurrentThreadID(id);
}

bool CurrentThreadIsMainThread()
{
  return Thread::EqualsCurrentThreadID(Thread::mainThreadId);
}

void SetThreadDebuggerName(ThreadId id, const char* name)
{
  if (name == nullptr)
    return;
  char truncated[16];
  strncpy(truncated, name, sizeof(truncated) - 1);
  truncated[sizeof(truncated) - 1] = '\0';
  pthread_setname_np(id, truncated);
  if (pthread_equal(id, pthread_self()))
    tCurrentThreadName = name;
}

int32_t GetProcessorCount()
{
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) != 0)
  {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int32_t(online) : 1;
  }
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}
