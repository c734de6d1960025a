/*
 * Creates WGL rendering contexts in two stages. First a hidden 32x32 window gets the master
 * context; then a player window gets its own context, which shares the master's objects unless
 * cantFullscreenToggle is set. Both paths take a device context, set its pixel format through
 * SetupPixelFormat and only then create the rendering context, because WGL needs the format first.
 * The class name, the memo of windows already given a format, the set of contexts and the master
 * and main contexts are shared state, so the master must exist before a sharing player context is
 * made.
 */
#include "PlatformDependent/Win/GLContextWin.h"
#include <cstdlib>
#include <set>
#include <string>
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Built on first use, so nothing runs before entry.
std::u16string& MasterClassName()
{
  static std::u16string name;
  return name;
}
// Windows whose pixel format was set: a window takes one only once.
std::set<HWND>& PixelFormatMemo()
{
  static std::set<HWND> memo;
  return memo;
}

// The returned pointer stays good until the next call on the same thread, which overwrites the
// text. Call it before anything else can change the thread's last error.
const char* LastErrorText()
{
  static thread_local LabeledString text;
  text = GetWindowsErrorMessage(GetLastError());
  return text.c_str();
}

LRESULT MasterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  // Nonzero tells Windows the background is already erased, so nothing is painted for it.
  if (message == WM_ERASEBKGND)
    return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

// The formats of the ARB choice, or 0 when it fails or finds none.
int32_t ChooseMultisampleFormat(HDC dc, int32_t width, int32_t height, bool doubleBuffer, int32_t samples,
                                int32_t* sampleOutput)
{
  // Name and value pairs, ended by a zero. The sample count is not among the demands, so formats
  // with differing counts can come back and the loop below picks among them.
  const int32_t attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB,
                                WGL_DOUBLE_BUFFER_ARB, doubleBuffer ? 1 : 0, WGL_RED_BITS_ARB, 8,
                                WGL_GREEN_BITS_ARB, 8, WGL_BLUE_BITS_ARB, 8, WGL_ALPHA_BITS_ARB, 8,
                                WGL_DEPTH_BITS_ARB, 24, WGL_STENCIL_BITS_ARB, 8, 0};
  int32_t formats[256] = {};
  UINT count = 0;
  if (!gGLExt.wglChoosePixelFormatARB(dc, attributes, nullptr, 256, formats, &count) || count == 0)
    return 0;
  count = count > 256 ? 256 : count;
  const int32_t wanted = ClampSamplesToVideoMemory(width, height, 4, 4, 4, samples);
  int32_t chosen = 0;
  int32_t chosenSamples = 0;
  int32_t bestDistance = 0;
  for (UINT i = 0; i < count; ++i)
  {
    const int32_t attribute = WGL_SAMPLES_ARB;
    int32_t formatSamples = 0;
    gGLExt.wglGetPixelFormatAttribivARB(dc, formats[i], 0, 1, &attribute, &formatSamples);
    const int32_t distance = std::abs(formatSamples - wanted);
    // The first format is taken whatever its distance, then only a strictly closer one replaces
    // it, so a tie keeps the earlier. With 4 wanted and formats of 0, 2 and 8 samples the
    // distances are 4, 2 and 4, and the 2-sample format wins.
    if (chosen == 0 || distance < bestDistance)
    {
      chosen = formats[i];
      chosenSamples = formatSamples;
      bestDistance = distance;
    }
  }
  *sampleOutput = chosenSamples;
  return chosen;
}
}

void SetMasterWindowClassName(const WCHAR* name)
{
  MasterClassName() = name != nullptr ? name : u"";
}

const WCHAR* GetMasterWindowClassName()
{
  return MasterClassName().c_str();
}

void ClearPixelFormatMemoForTests()
{
  PixelFormatMemo().clear();
}

bool SetupPixelFormat(int32_t width, int32_t height, HWND window, HDC dc, bool doubleBuffer, bool plainChoice,
                      int32_t samples, int32_t* sampleOutput)
{
  if (PixelFormatMemo().count(window) != 0)
    return true;
  PIXELFORMATDESCRIPTOR descriptor{};
  descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  descriptor.nVersion = 1;
  descriptor.dwFlags = PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW | (doubleBuffer ? PFD_DOUBLEBUFFER : 0);
  descriptor.iPixelType = PFD_TYPE_RGBA;
  descriptor.cColorBits = 32;
  descriptor.cDepthBits = 24;
  descriptor.cStencilBits = 8;
  *sampleOutput = 0;

  int32_t format = 0;
  if (!plainChoice && GetGraphicsCaps().gl.hasWGLPixelFormat)
    format = ChooseMultisampleFormat(dc, width, height, doubleBuffer, samples, sampleOutput);
  // Reached with 0 for a plain choice, without the extension, or when the extension found nothing;
  // sampleOutput is then still 0, since ChooseMultisampleFormat writes it only on success.
  if (format == 0)
    format = gWGL.ChoosePixelFormat(dc, &descriptor);
  if (format == 0)
  {
    AppendErrorDetails("GL: failed to choose pixel format for dc %p", static_cast<void*>(dc));
    return false;
  }
  if (!gWGL.SetPixelFormat(dc, format, &descriptor))
  {
    AppendErrorDetails("GL: failed to set pixel format %i for dc %p", format, static_cast<void*>(dc));
    return false;
  }
  // Remembered only after success, so a window whose setup failed can be tried again.
  PixelFormatMemo().insert(window);
  return true;
}

// Uses the class name stored by SetMasterWindowClassName, so that call comes first. Failures of
// the window or the pixel format are only reported; whether wglCreateContext succeeds decides the
// result, and its failure branch undoes the device context, the window and the class.
bool CreateMasterGraphicsContext()
{
  gWGL.wglMakeCurrent(nullptr, nullptr);
  WNDCLASSW windowClass{};
  // CS_OWNDC gives the window one device context for its whole life, so the one stored in the
  // master record stays usable.
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
  windowClass.lpfnWndProc = &MasterWindowProc;
  windowClass.hInstance = GetInstanceHandle();
  windowClass.lpszClassName = GetMasterWindowClassName();
  if (RegisterClassW(&windowClass) == 0)
  {
    AppendErrorDetails("GLContext: failed to register master context class: %s", LastErrorText());
    return false;
  }
  HWND window = CreateWindowExW(0, GetMasterWindowClassName(), u"BrimoHiddenWindow",
                                WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW, 0, 0, 32, 32, nullptr,
                                nullptr, GetInstanceHandle(), nullptr);
  if (window == nullptr)
    AppendErrorDetails("GLContext: failed to create offscreen window: %s", LastErrorText());
  HDC dc = window != nullptr ? gWGL.GetDC(window) : nullptr;
  int32_t samples = 0;
  if (!SetupPixelFormat(32, 32, window, dc, false, true, 0, &samples))
    AppendErrorDetails("GLContext warn: failed to setup offscreen pixel format: %s", LastErrorText());
  HGLRC context = gWGL.wglCreateContext(dc);
  if (context == nullptr)
  {
    AppendErrorDetails("GLContext: failed to create offsceen context: %s", LastErrorText());
    if (dc != nullptr)
      gWGL.ReleaseDC(window, dc);
    if (window != nullptr)
      DestroyWindow(window);
    UnregisterWindowClass(GetMasterWindowClassName());
    return false;
  }
  GraphicsContextHandle master = BRIMO_NEW(GraphicsContextRecord, kMemRenderer)(GraphicsContextRecord{dc, context, window});
  SetMasterGraphicsContext(master);
  GetGLContexts().insert(master);
  return true;
}

// Acquires the device context, pixel format and rendering context in that order; a failure on the
// way gives back the device context and, once made, the rendering context.
GraphicsContextHandle CreateGraphicsContext(HWND window, int32_t width, int32_t height, int32_t samples,
                                            int32_t* sampleOutput)
{
  *sampleOutput = 0;
  HDC dc = gWGL.GetDC(window);
  if (dc == nullptr)
  {
    AppendErrorDetails("GLContext: failed to get DC for %p: %s", static_cast<void*>(window), LastErrorText());
    return nullptr;
  }
  int32_t chosenSamples = 0;
  if (!SetupPixelFormat(width, height, window, dc, true, false, samples, &chosenSamples))
  {
    AppendErrorDetails("GLContext: failed to setup pixel format for window %p: %s", static_cast<void*>(window),
                       LastErrorText());
    gWGL.ReleaseDC(window, dc);
    return nullptr;
  }
  HGLRC context = gWGL.wglCreateContext(dc);
  if (context == nullptr)
  {
    AppendErrorDetails("GLContext: failed to create context for %p: %s", static_cast<void*>(window),
                       LastErrorText());
    gWGL.ReleaseDC(window, dc);
    return nullptr;
  }
  // From here on a failure also deletes the rendering context it made.
  auto fail = [&](bool sharing) {
    if (sharing)
      AppendErrorDetails("GLContext: failed to share context %p: %s", static_cast<void*>(context), LastErrorText());
    else
      AppendErrorDetails("GLContext: failed to activate context %p: %s", static_cast<void*>(context), LastErrorText());
    gWGL.wglDeleteContext(context);
    gWGL.ReleaseDC(window, dc);
    return nullptr;
  };
  if (!gWGL.wglMakeCurrent(dc, context))
    return fail(false);
  const QualitySettings* quality = GetQualitySettingsPtr();
  // The swap interval applies to the current context, so this must follow wglMakeCurrent. Without
  // quality settings it is 0, which means no wait for vertical sync.
  if (GetGraphicsCaps().gl.hasWGLSwapControl && gGLExt.wglSwapIntervalEXT != nullptr)
    gGLExt.wglSwapIntervalEXT(quality != nullptr ? quality->GetCurrent().vSyncCount : 0);
  GraphicsContextHandle master = GetMasterGraphicsContext();
  // Sharing comes before any objects are created in the new context, since wglShareLists requires
  // the second context to have none of its own. A missing master counts as a failure here; with
  // cantFullscreenToggle set the whole step is skipped.
  if (!GetGraphicsCaps().gl.cantFullscreenToggle &&
      (master == nullptr || !gWGL.wglShareLists(master->context, context)))
  {
    // The master stays current and the main context, as before the attempt.
    GraphicsContextHandle result = fail(true);
    if (master != nullptr)
      gWGL.wglMakeCurrent(master->dc, master->context);
    return result;
  }
  GraphicsContextHandle record = BRIMO_NEW(GraphicsContextRecord, kMemRenderer)(
    GraphicsContextRecord{gWGL.wglGetCurrentDC(), gWGL.wglGetCurrentContext(), window});
  ActivateGraphicsContext(record, false);
  SetMainGraphicsContext(record);
  if (chosenSamples > 0 && gGL.glEnable != nullptr)
  {
    gGL.glEnable(GL_MULTISAMPLE_ARB);
    GLint actual = 0;
    // The caller is told what the driver reports for the live context, not the count read when the
    // format was chosen.
    gGL.glGetIntegerv(GL_SAMPLES_ARB, &actual);
    *sampleOutput = actual;
  }
  if (GetGLContexts().count(record) != 0)
    LogMessage("GetGLContexts().count(*ctx)", 0, "PlatformDependent/Win/GLContextWin.cpp", 290, kLogModeAssert);
  GetGLContexts().insert(record);
  return record;
}
