#pragma once
// Under ThreadSanitizer, a signal that reaches a thread blocked in
// pthread_mutex_lock is held back until the lock returns. The runtime stops
// the world by signalling each attached thread and waiting for its answer, so
// a runtime thread waiting on a lock that the collecting thread holds would
// never answer. In that build the runtime library's lock calls are routed
// through a wait that lets held signals through; elsewhere this does nothing.

// library: the runtime library's dlopen handle. Returns false when the routing
// was needed and could not be installed (a library that takes no locks needs
// none).
bool RouteRuntimeLocksPastSignalHolds(void* library);

// Under ThreadSanitizer the runtime is asked to stop threads cooperatively
// only (unless the environment already names a policy). Its default also
// signals threads that wait in safe regions; when such a thread leaves its
// region while the sanitizer still holds that signal back, the thread never
// answers and the collection waits forever. Cooperatively, a thread in a
// safe region is left alone and one leaving it stops by itself. Must run
// before the runtime starts; elsewhere this does nothing.
void ChooseRuntimeSuspendPolicyForThreadSanitizer();

// The protection (PROT_READ, PROT_WRITE, PROT_EXEC bits) of the mapping that
// holds `address`, from the process's map; -1 when no mapping holds it.
int PageProtection(const void* address);

// Writes `target` into the pointer at `slot`, making its page writable for
// the write when it is not, and leaves the page with the protection it had.
// False when the page is not mapped or cannot be made writable.
bool PatchPointerKeepingProtection(void** slot, void* target);
