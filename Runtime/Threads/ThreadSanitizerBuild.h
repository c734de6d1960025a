#pragma once
// BRIMO_THREAD_SANITIZER is 1 in a build with ThreadSanitizer (either
// compiler's way of saying so), for the few places that must tell the
// sanitizer what it cannot see.

#if defined(__SANITIZE_THREAD__)
#define BRIMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRIMO_THREAD_SANITIZER 1
#endif
#endif

#if BRIMO_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

// Native memory that travels through a managed object to another thread (the
// finalizer's, say) is handed over by the runtime, whose synchronisation the
// sanitizer does not see: the giving thread shows the hand-off on the
// memory's own address, which never moves, and the taking thread its take.
inline void ShowHandOffToThreadSanitizer(void* address)
{
#if BRIMO_THREAD_SANITIZER
  if (address != nullptr)
    __tsan_release(address);
#else
  (void)address;
#endif
}

inline void ShowTakeOverToThreadSanitizer(void* address)
{
#if BRIMO_THREAD_SANITIZER
  if (address != nullptr)
    __tsan_acquire(address);
#else
  (void)address;
#endif
}

#if BRIMO_THREAD_SANITIZER
extern "C" void AnnotateIgnoreSyncBegin(const char* file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char* file, int line);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

// Managed memory is reused by the runtime's collector, which the sanitizer
// does not see: an access another thread made to a collected object would
// race, in its eyes, with whatever the runtime puts there next. A finalizer's
// touch of its object is kept out of its sight (plain and atomic accesses);
// what the touch synchronises is shown separately, on native addresses.
class ManagedAccessUnseenByThreadSanitizer
{
public:
#if BRIMO_THREAD_SANITIZER
  ManagedAccessUnseenByThreadSanitizer()
  {
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    __tsan_ignore_thread_begin();
  }
  ~ManagedAccessUnseenByThreadSanitizer()
  {
    __tsan_ignore_thread_end();
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
  }
#else
  ManagedAccessUnseenByThreadSanitizer() = default;
#endif
  ManagedAccessUnseenByThreadSanitizer(const ManagedAccessUnseenByThreadSanitizer&) = delete;
  ManagedAccessUnseenByThreadSanitizer& operator=(const ManagedAccessUnseenByThreadSanitizer&) = delete;
};
