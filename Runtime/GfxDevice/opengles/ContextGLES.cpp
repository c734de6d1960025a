/*
 * Sets up an OpenGL ES context through EGL for a window and tears it down again.
 * CreateEGLContextRecord gets a display, config, surface and context in that order, since the
 * later ones are made from the earlier, and writes each into the record as soon as it has it. A
 * failure part way therefore leaves a record that DestroyEGLContextRecord, or the next create, can
 * take down. The functions without a record argument work on the one record gRecordGLES, so they
 * share a single context.
 */
#include "Runtime/GfxDevice/opengles/ContextGLES.h"

#include <algorithm>
#include "Platform/Win32/Win32Backend.h"
#include "Platform/Win32/WinUser.h"
#include "Platform/WGL/WGL.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
EGLContextRecord gRecordGLES;

// The player's quitting flag, set for the scope and restored however it ends.
class QuitFlagHold
{
public:
  QuitFlagHold() : m_Remembered(gQuitRequested) { gQuitRequested = true; }
  ~QuitFlagHold() { gQuitRequested = m_Remembered; }
  QuitFlagHold(const QuitFlagHold&) = delete;
  QuitFlagHold& operator=(const QuitFlagHold&) = delete;

private:
  bool m_Remembered;
};

// A null x11Display means there is no X11 window to draw to, and a pbuffer is made instead. The
// size starts at 1 by 1 so that it is usable with no window.
struct NativeTarget
{
  void* x11Display = nullptr;
  uint64_t x11Window = 0;
  EGLint width = 1;
  EGLint height = 1;
};

NativeTarget NativeTargetOf(HWND window)
{
  NativeTarget target;
  if (window == nullptr)
    return target;
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  void* native = GetNativeWindow(window);
  if (backend != nullptr && native != nullptr && !backend->GetX11Handles(native, &target.x11Display, &target.x11Window))
  {
    // The backend may have written one handle before it failed; both are cleared because
    // CreateEGLContextRecord decides on x11Display alone.
    target.x11Display = nullptr;
    target.x11Window = 0;
  }
  RECT client{};
  if (GetClientRect(window, &client))
  {
    // A client area of 800 by 600 is taken as it is; an empty one becomes 1 by 1.
    target.width = std::max<EGLint>(client.right - client.left, 1);
    target.height = std::max<EGLint>(client.bottom - client.top, 1);
  }
  return target;
}

bool Fail(const char* text)
{
  LogPrintf("%s", text);
  LogPrintf("\n");
  return false;
}

EGLConfig ChooseConfig(EGLDisplay display, bool windowSurface, EGLClientVersion version, bool& chosen)
{
  const EGLint renderable = version == kEGLClientES1 ? EGL_OPENGL_ES_BIT : EGL_OPENGL_ES2_BIT;
  const EGLint windowList[] = {EGL_LEVEL,           0,
                               EGL_SURFACE_TYPE,    EGL_WINDOW_BIT,
                               EGL_RENDERABLE_TYPE, renderable,
                               EGL_NATIVE_RENDERABLE, EGL_FALSE,
                               EGL_DEPTH_SIZE,      16,
                               EGL_NONE};
  // Without colour sizes the smallest configuration (RGB565) would win.
  const EGLint pbufferList[] = {EGL_LEVEL,      0, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable,
                                EGL_RED_SIZE,   8, EGL_GREEN_SIZE,   8,               EGL_BLUE_SIZE,       8,
                                EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE,   16,              EGL_NONE};
  // eglChooseConfig can succeed with no match, so count is tested too. chosen carries the outcome,
  // and config stays null if nothing was written to it.
  EGLConfig config = nullptr;
  EGLint count = 0;
  chosen = GLES_CALL(eglChooseConfig)(display, windowSurface ? windowList : pbufferList, &config, 1, &count) &&
           count > 0;
  return config;
}
}

bool CreateEGLContextRecord(EGLContextRecord& record, HWND window, EGLClientVersion version)
{
  DestroyEGLContextRecord(record);
  const NativeTarget target = NativeTargetOf(window);
  const bool windowSurface = target.x11Display != nullptr;
  EGLDisplay display = GLES_CALL(eglGetDisplay)(
    windowSurface ? reinterpret_cast<EGLNativeDisplayType>(target.x11Display) : EGL_DEFAULT_DISPLAY);
  record.display = display;
  if (display == EGL_NO_DISPLAY)
    return Fail("eglGetDisplay failed");

  // Held until the function returns, on the failing paths as well, so it covers the EGL calls from
  // eglInitialize to eglMakeCurrent.
  QuitFlagHold quitting;
  EGLint major = 0;
  EGLint minor = 0;
  if (!GLES_CALL(eglInitialize)(display, &major, &minor))
    return Fail("eglInitialize failed");
  // eglTerminate would unload the driver, whose process-long allocations
  // would then outlive its code.
  KeepLoadedModulesLoaded();
  bool chosen = false;
  const EGLConfig config = ChooseConfig(display, windowSurface, version, chosen);
  record.config = config;
  if (!chosen)
    return Fail("eglChooseConfig failed");

  EGLSurface surface = EGL_NO_SURFACE;
  if (windowSurface)
    surface = GLES_CALL(eglCreateWindowSurface)(display, config, EGLNativeWindowType(target.x11Window), nullptr);
  else
  {
    const EGLint size[] = {EGL_WIDTH, target.width, EGL_HEIGHT, target.height, EGL_NONE};
    surface = GLES_CALL(eglCreatePbufferSurface)(display, config, size);
  }
  record.surface = surface;
  if (surface == EGL_NO_SURFACE)
    return Fail("eglCreateWindowSurface failed");

  // The thread may have bound desktop OpenGL for another device.
  GLES_CALL(eglBindAPI)(EGL_OPENGL_ES_API);
  // The same version picked the renderable bit in ChooseConfig; EGL refuses a context whose
  // version the config does not support.
  const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
  EGLContext context = GLES_CALL(eglCreateContext)(display, config, EGL_NO_CONTEXT, contextList);
  record.context = context;
  if (context == EGL_NO_CONTEXT)
    return Fail("eglCreateContext failed");
  if (!GLES_CALL(eglMakeCurrent)(display, surface, surface, context))
    return Fail("eglMakeCurrent failed");
  return true;
}

void DestroyEGLContextRecord(EGLContextRecord& record)
{
  // A record that never got a display is only reset, so a second destroy makes no EGL calls.
  if (record.display != nullptr)
  {
    EGLDisplay display = record.display;
    // EGL puts off destroying a context or surface that is still current, so both are released
    // from this thread first.
    GLES_CALL(eglMakeCurrent)(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    GLES_CALL(eglDestroyContext)(display, record.context);
    GLES_CALL(eglDestroySurface)(display, record.surface);
    GLES_CALL(eglTerminate)(display);
  }
  record = EGLContextRecord();
}

void GetEGLSurfaceSize(const EGLContextRecord& record, int32_t& width, int32_t& height)
{
  EGLint w = 0, h = 0;
  // Without a surface, or before the function is loaded, the size comes out as 0 by 0.
  if (record.surface != nullptr && gGLES.functions[kGLES_eglQuerySurface] != nullptr)
  {
    GLES_CALL(eglQuerySurface)(record.display, record.surface, EGL_WIDTH, &w);
    GLES_CALL(eglQuerySurface)(record.display, record.surface, EGL_HEIGHT, &h);
  }
  width = w;
  height = h;
}

bool InitContextGLES()
{
  ScreenManager* screen = GetScreenManagerPtr();
  HWND window = screen != nullptr ? screen->GetWindow() : nullptr;
  if (window != nullptr)
    CreateContextGLES(window);
  return true;
}

bool CreateContextGLES(HWND window)
{
  return CreateEGLContextRecord(gRecordGLES, window, kEGLClientES1);
}

void DestroyContextGLES()
{
  DestroyEGLContextRecord(gRecordGLES);
}

void ShutdownContextGLES()
{
  DestroyContextGLES();
}

// Shows the window surface's back buffer; for a pbuffer eglSwapBuffers has no effect.
bool PresentContextGLES()
{
  return GLES_CALL(eglSwapBuffers)(gRecordGLES.display, gRecordGLES.surface);
}

// The reference stays valid, but what it shows changes with each create and destroy.
const EGLContextRecord& GetContextRecordGLES()
{
  return gRecordGLES;
}
