#pragma once
// Making OpenGL contexts for windows: pixel formats (with the multisample
// choice of the WGL pixel-format extension), the hidden master window and
// its context, and the context of each player window. Every failure is
// reported through the error details and leaves what existed before.

#include <cstdint>
#include "Runtime/GfxDevice/opengl/GLContext.h"

void SetMasterWindowClassName(const WCHAR* name);
const WCHAR* GetMasterWindowClassName();

// Chooses and sets a window's pixel format once; a window that already has
// one answers true at once, leaving sampleOutput as it was.
bool SetupPixelFormat(int32_t width, int32_t height, HWND window, HDC dc, bool doubleBuffer, bool plainChoice,
                      int32_t samples, int32_t* sampleOutput);
bool CreateMasterGraphicsContext();
// The player window's context: shared with the master, current and the main
// context; null on failure.
GraphicsContextHandle CreateGraphicsContext(HWND window, int32_t width, int32_t height, int32_t samples,
                                            int32_t* sampleOutput);
// Forgets the windows whose pixel format was set (tests run many windows).
void ClearPixelFormatMemoForTests();
