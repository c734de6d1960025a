#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
  struct AttachEntry
  {
    uint32_t threadID;   // 0: free
    MonoThread* thread;  // null while the runtime attach of a claimed entry runs
    uint32_t count;
    // The thread's own alternate signal stack: the runtime puts its own in
    // place while the thread is attached and removes it at the detach.
    stack_t signalStack;
  };

  // Guards the table only. The runtime's attach and detach run outside it:
  // either may wait for a collection, and a collection waits for every
  // attached thread, including one blocked here on the lock.
  Mutex gAttachMutex;
  AttachEntry gAttachTable[kScriptThreadAttachEntries] = {};
  std::atomic<uint32_t> gMainThreadID{0};
  thread_local bool tRefusalLogged = false;

  // The kernel's id: 32 bits, never 0, unique among live threads.
  uint32_t CurrentThreadID()
  {
    static thread_local const uint32_t id = uint32_t(syscall(SYS_gettid));
    return id;
  }

  struct AttachLock
  {
    AttachLock() { gAttachMutex.Lock(); }
    ~AttachLock() { gAttachMutex.Unlock(); }
  };

  // Under the lock. An entry a thread already holds comes first, wherever it
  // lies: a free entry before it must not give the thread a second one.
  AttachEntry* FindEntry(uint32_t threadID)
  {
    for (AttachEntry& entry : gAttachTable)
    {
      if (entry.threadID == threadID)
        return &entry;
    }
    return nullptr;
  }
}

uint32_t AttachThreadToScriptDomain(MonoDomain* domain)
{
  const uint32_t self = CurrentThreadID();
  AttachEntry* claimed = nullptr;
  {
    AttachLock lock;
    if (AttachEntry* own = FindEntry(self))
    {
      ++own->count;
      return self;
    }
    claimed = FindEntry(0);
    if (claimed == nullptr)
      return 0;
    *claimed = AttachEntry{self, nullptr, 1, {}};
  }
  // The entry is this thread's now: no other thread writes it.
  stack_t signalStack{};
  sigaltstack(nullptr, &signalStack);
  MonoThread* thread = mono_thread_attach(domain);
  AttachLock lock;
  claimed->thread = thread;
  claimed->signalStack = signalStack;
  return self;
}

bool DetachThreadFromScriptDomain()
{
  const uint32_t self = CurrentThreadID();
  MonoThread* thread = nullptr;
  stack_t signalStack{};
  {
    AttachLock lock;
    AttachEntry* own = FindEntry(self);
    if (own == nullptr)
      return false;
    if (--own->count != 0)
      return true;
    thread = own->thread;
    signalStack = own->signalStack;
    *own = AttachEntry{0, nullptr, 0, {}};
  }
  mono_thread_detach(thread);
  if ((signalStack.ss_flags & SS_DISABLE) == 0 && signalStack.ss_sp != nullptr)
  {
    signalStack.ss_flags = 0;
    sigaltstack(&signalStack, nullptr);
  }
  return true;
}

bool IsThreadKnownToScriptRuntime()
{
  const uint32_t self = CurrentThreadID();
  if (gMainThreadID.load(std::memory_order_relaxed) == self)
    return true;
  AttachLock lock;
  return FindEntry(self) != nullptr;
}

void SetScriptRuntimeMainThread()
{
  gMainThreadID.store(CurrentThreadID(), std::memory_order_relaxed);
}

void InstallPreloadThreadScriptHooks()
{
  SetPreloadScriptingHooks(PreloadScriptingHooks{
    [] { return mono_domain_get(); },
    [](MonoDomain* domain) { return AttachThreadToScriptDomain(domain) != 0; },
    [] { DetachThreadFromScriptDomain(); },
    &EnterRuntimeSafeRegion, &LeaveRuntimeSafeRegion});
}

ScopedScriptThreadAttach::ScopedScriptThreadAttach(MonoDomain* domain) : m_Attached(false), m_CanCall(false)
{
  // The runtime's main thread, and a thread the runtime made or attached
  // itself (its finalizer and pool threads), call as they are: a detach here
  // would cut such a thread off the runtime that owns it.
  if (gMainThreadID.load(std::memory_order_relaxed) == CurrentThreadID() ||
      (mono_domain_get != nullptr && mono_domain_get() != nullptr))
  {
    m_CanCall = true;
    return;
  }
  m_Attached = domain != nullptr && AttachThreadToScriptDomain(domain) != 0;
  m_CanCall = m_Attached;
  if (!m_CanCall && !tRefusalLogged)
  {
    tRefusalLogged = true;
    ErrorString("A script call was skipped: this thread could not attach to the script domain (all attach entries are taken).");
  }
}

ScopedScriptThreadAttach::~ScopedScriptThreadAttach()
{
  if (m_Attached)
    DetachThreadFromScriptDomain();
}
