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
