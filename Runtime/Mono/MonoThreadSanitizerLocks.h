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
