#pragma once
// Foreign threads (audio callbacks, the preload thread, the threaded log
// forwarder) that call scripts attach to the script domain through a table of
// four entries; nested attaches on one thread cost one runtime attach, and the
// runtime detach comes with the last detach, so a thread never ends attached.
//
// A thread the runtime does not know never calls managed code: callers use
// ScopedScriptThreadAttach and call only when CanCall() says so. A refused
// call is logged once per thread.
//
// The table's lock is never held across the runtime's attach or detach: both
// may wait for a collection, which waits for every attached thread.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

inline constexpr int32_t kScriptThreadAttachEntries = 4;

// The calling thread's id, or 0 when the table is full (nothing attached).
uint32_t AttachThreadToScriptDomain(MonoDomain* domain);
// True when the calling thread had an entry.
bool DetachThreadFromScriptDomain();

// The thread that started the runtime, or one that holds an entry.
bool IsThreadKnownToScriptRuntime();
// Remembers the calling thread as the runtime's main thread.
void SetScriptRuntimeMainThread();

// Lets the preload thread into the script domain: it attaches through the
// table when it starts, detaches when it ends, and waits in the runtime's
// collector-safe regions while attached.
void InstallPreloadThreadScriptHooks();

class ScopedScriptThreadAttach
{
public:
  explicit ScopedScriptThreadAttach(MonoDomain* domain);
  ~ScopedScriptThreadAttach();
  ScopedScriptThreadAttach(const ScopedScriptThreadAttach&) = delete;
  ScopedScriptThreadAttach& operator=(const ScopedScriptThreadAttach&) = delete;

  // Whether managed code may run on this thread now. False logs (once per
  // thread) that the call is skipped.
  bool CanCall() const { return m_CanCall; }

private:
  bool m_Attached;
  bool m_CanCall;
};
