#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
  struct AttachEntry
  {
    uint32_t threadID;   // 0: free
    MonoThread* thread;
    uint32_t count;
  };

  // Lives for the whole process; the runtime's attach and detach run under it.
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
}

uint32_t AttachThreadToScriptDomain(MonoDomain* domain)
{
  const uint32_t self = CurrentThreadID();
  AttachLock lock;
  for (AttachEntry& entry : gAttachTable)
  {
    if (entry.threadID == self)
    {
      ++entry.count;
      return self;
    }
    if (entry.threadID == 0)
    {
      entry = AttachEntry{self, mono_thread_attach(domain), 1};
      return self;
    }
  }
  return 0;
}

bool DetachThreadFromScriptDomain()
{
  const uint32_t self = CurrentThreadID();
  AttachLock lock;
  for (AttachEntry& entry : gAttachTable)
  {
    if (entry.threadID != self)
      continue;
    if (--entry.count == 0)
    {
      mono_thread_detach(entry.thread);
      entry = AttachEntry{0, nullptr, 0};
    }
    return true;
  }
  return false;
}

bool IsThreadKnownToScriptRuntime()
{
  const uint32_t self = CurrentThreadID();
  if (gMainThreadID.load(std::memory_order_relaxed) == self)
    return true;
  AttachLock lock;
  for (const AttachEntry& entry : gAttachTable)
  {
    if (entry.threadID == self)
      return true;
  }
  return false;
}

void SetScriptRuntimeMainThread()
{
  gMainThreadID.store(CurrentThreadID(), std::memory_order_relaxed);
}

ScopedScriptThreadAttach::ScopedScriptThreadAttach(MonoDomain* domain) : m_Attached(false), m_CanCall(false)
{
  if (gMainThreadID.load(std::memory_order_relaxed) == CurrentThreadID())
  {
    m_CanCall = true;
    return;
  }
  m_Attached = domain != nullptr && AttachThreadToScriptDomain(domain) != 0;
  m_CanCall = m_Attached || IsThreadKnownToScriptRuntime();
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
