#pragma once
// The EGL record of the OpenGL ES 2.0 device (see ContextGLES.h for what
// both ES kinds share), and its crash filter: creating the context installs
// a filter that writes "Crash!!!" and the faulting thread's stack to the log
// and then hands the crash to the filter installed before it (the player's
// crash reporter), so the crash folder is still written and the process
// still dies by its signal.

#include <cstdint>
#include "Platform/Win32/WinTypes.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"

struct CrashContext;

// False, with an error logged and no EGL call, while the player window does
// not exist; otherwise creates the context (its result is not the answer).
bool InitContextGLES20();
bool CreateContextGLES20(HWND window);
void DestroyContextGLES20();
void ShutdownContextGLES20();
bool PresentContextGLES20();
const EGLContextRecord& GetContextRecordGLES20();

// A lookup the stack walk cannot make is written as "ERROR: <function>,
// GetLastError: '<text>(Code: <code>)' (Address: <address>)".
int32_t GLES20CrashFilter(const CrashContext& crash);
